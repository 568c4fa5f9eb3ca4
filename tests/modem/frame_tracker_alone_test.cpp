// The frame tracker on its own, with no demodulator above it: it hands out
// what it finds one thing at a time, and calls nothing back.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "modem/frame_detector.h"
#include "modem/frame_tracker.h"
#include "modem/soft_bits.h"

namespace {

// Ideal tone filters at 1000 samples a second, 22 samples a bit (45.45
// baud): each tone's correlation is the share of the last bit it was on,
// over a little noise-like floor.
struct IdealFilters {
  static constexpr int kBit = 22;
  std::vector<bool> mark_history = std::vector<bool>(kBit, true);
  size_t at = 0;
  int marks = kBit;
  void push(modem::SoftBits& bits, bool mark, int64_t k) {
    marks += (mark ? 1 : 0) - (mark_history[at] ? 1 : 0);
    mark_history[at] = mark;
    at = (at + 1) % kBit;
    const float floor = 0.01f * static_cast<float>((k * 7919) % 13) / 13.0f;
    const float m = static_cast<float>(marks) / kBit, s = 1.0f - m;
    bits.push({m + floor, 0.0f}, {s + floor, 0.0f});
  }
};

TEST(FrameTracker, HandsOutEachCharacterInOrderWithItsStartAndStop) {
  modem::SoftBits bits(IdealFilters::kBit, modem::LevelsTuning{});
  modem::FrameDetector detector(170.0, 1000.0, modem::FrameDecision::per_bit, modem::DetectorTuning{});
  modem::FrameTracker tracker(bits, IdealFilters::kBit * modem::SoftBits::kOne, detector, modem::TrackerTuning{});
  IdealFilters filters;
  const std::vector<uint8_t> sent = {0x03, 0x19, 0x0E, 0x10, 0x05, 0x1F, 0x12, 0x01, 0x1E, 0x0C};
  // A second of mark, the characters back to back with 1.5 stop bits, a
  // second of mark after them.
  std::vector<bool> line(1000, true);
  for (uint8_t code : sent) {
    line.insert(line.end(), 22, false);
    for (int i = 0; i < 5; ++i) line.insert(line.end(), 22, ((code >> i) & 1u) != 0);
    line.insert(line.end(), 33, true);
  }
  line.insert(line.end(), 1000, true);

  std::vector<modem::Tracked> found;
  for (size_t k = 0; k < line.size(); ++k) {
    filters.push(bits, line[k], static_cast<int64_t>(k));
    for (modem::Tracked t; tracker.next(t);) found.push_back(t);
  }
  bits.end();
  for (modem::Tracked t; tracker.next(t);) found.push_back(t);

  ASSERT_EQ(found.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].withdrawn, 0);
    EXPECT_EQ(found[i].code, sent[i]);
    EXPECT_FALSE(found[i].framing_error);
    // The filter covers the start bit a bit after it begins; the stop bit
    // six bits after that; characters 165 samples apart.
    EXPECT_NEAR(static_cast<double>(found[i].start_sample), 1000 + 165.0 * i + 22, 2);
    EXPECT_NEAR(static_cast<double>(found[i].stop_sample - found[i].start_sample), 6 * 22, 2);
  }
}

}  // namespace
