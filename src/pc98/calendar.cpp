/*
 * Converts a count of seconds to calendar fields and packs them into a 6-byte reading. read() adds
 * the machine's time and the chosen zone and leaves the rest to the static functions, so a given
 * time and the live clock take the same path.
 */
#include "pc98/calendar.h"

#include <ctime>

namespace pc98 {

namespace {
// Tens in the upper nibble, units in the lower: 47 gives 47h.
uint8_t bcd(int value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }
}  // namespace

bool Calendar::civil_time(int64_t epoch_seconds, bool utc, struct tm& out) {
  time_t t = static_cast<time_t>(epoch_seconds);
  return (utc ? gmtime_r(&t, &out) : localtime_r(&t, &out)) != nullptr;
}

bool Calendar::civil_time(int64_t epoch_seconds, struct tm& out) const {
  return civil_time(epoch_seconds, utc_, out);
}

void Calendar::reading_for(int64_t epoch_seconds, uint8_t out[6], bool utc) {
  // Zeroed first, so that a failed conversion does not pack leftover stack contents.
  struct tm local{};
  civil_time(epoch_seconds, utc, local);
  out[0] = bcd(local.tm_year % 100);
  // tm_mon counts from 0, hence the + 1: a Wednesday in December gives C3h.
  out[1] = static_cast<uint8_t>((local.tm_mon + 1) << 4 | local.tm_wday);
  out[2] = bcd(local.tm_mday);
  out[3] = bcd(local.tm_hour);
  out[4] = bcd(local.tm_min);
  out[5] = bcd(local.tm_sec);
}

void Calendar::read(uint8_t out[6]) const { reading_for(clock_.epoch_seconds(), out, utc_); }

}  // namespace pc98
