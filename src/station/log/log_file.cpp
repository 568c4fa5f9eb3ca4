// The free-space check, the day's log file name and the banner lines.
#include <cstring>

#include "log/station_log.h"
#include "platform/platform.h"

namespace kenbey {

platform::File* StationLog = nullptr;

namespace {

constexpr uint32_t kMinimumFree = 100000;
constexpr int kBannerLength = 79;
constexpr int kDateColumn = 48;
constexpr int kDateLength = 24;

const char kMonthDigits[12][3] = {"01", "02", "03", "04", "05", "06",
                                  "07", "08", "09", "10", "11", "12"};

// "*", 77 rule characters, "*"; the date-time text framed by spaces at 47-72.
void build_banner(char line[kBannerLength + 1], char rule, const char* text, int text_column) {
  line[0] = '*';
  std::memset(line + 1, rule, kBannerLength - 2);
  line[kBannerLength - 1] = '*';
  line[kBannerLength] = 0;
  std::memcpy(line + text_column, text, std::strlen(text));
  char date[26];
  platform::dos_date_time_text(platform::dos_time(), date);
  line[kDateColumn - 1] = ' ';
  std::memcpy(line + kDateColumn, date, kDateLength);
  line[kDateColumn + kDateLength] = ' ';
}

}  // namespace

int disk_is_short() {
  uint16_t clusters = 0, sectors_per_cluster = 0, bytes_per_sector = 0;
  platform::dos_free_space(&clusters, &sectors_per_cluster, &bytes_per_sector);
  // Three 16-bit factors can pass 32 bits (32768 x 256 x 512 is 2^32): a
  // large disk must not wrap round to "short".
  uint64_t free_bytes = static_cast<uint64_t>(bytes_per_sector) * sectors_per_cluster * clusters;
  return free_bytes < kMinimumFree ? 1 : 0;
}

void log_file_name(char out[11]) {
  int64_t now = platform::dos_time();
  platform::DateTime local;
  platform::dos_local_time(now, &local);
  char text[26];
  platform::dos_date_time_text(now, text);
  out[0] = text[22];   // the year's last two digits end the 24-character text
  out[1] = text[23];
  const char* month = (local.month >= 0 && local.month <= 11) ? kMonthDigits[local.month] : "00";
  out[2] = month[0];
  out[3] = month[1];
  out[4] = text[8];    // the day, with its leading zero
  out[5] = text[9];
  std::memcpy(out + 6, ".log", 5);
}

void log_run_banner(int16_t which, platform::File* log) {
  if (log == nullptr) return;
  char line[kBannerLength + 1];
  build_banner(line, '=', which == kStartBanner ? " KENBEY START  " : " KENBEY STOP   ", 3);
  // The start line ends without a line break: the receive banner's two
  // breaks follow it.  The text stream writes each \n as CR LF.
  platform::file_printf(log, which == kStartBanner ? "\n\n%s" : "\n\n%s\n\n", line);
  platform::file_flush(log);   // on disk before the capture writes to the handle
}

void log_mode_banner(int16_t which, platform::File* log) {
  if (log == nullptr) return;
  char line[kBannerLength + 1];
  build_banner(line, '-', which == kReceiveBanner ? " RX MODE " : " TX MODE ", 4);
  platform::file_printf(log, "\n\n%s\n", line);
  platform::file_flush(log);
}

}  // namespace kenbey
