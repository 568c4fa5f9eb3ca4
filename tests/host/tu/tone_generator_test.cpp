/*
 * Checks that timed on and off events become sound at the right samples. push() queues a state
 * with its time in nanoseconds, and fill() renders a buffer whose first sample lies at the given
 * start time. An event later than the buffer waits for a following fill(), whose start the caller
 * moves on by the samples already rendered.
 */
#include "host/tu/buzzer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 8 kHz keeps the numbers small: one sample every 125 microseconds.
constexpr double kRate = 8000.0;
constexpr int64_t kSample = 125'000;

int first_sounding(const std::vector<float>& samples) {
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i] != 0.0f) return static_cast<int>(i);
  return -1;
}

TEST(ToneGenerator, SwitchesAtTheSampleOfTheEventTime) {
  host::ToneGenerator tone(kRate);
  int64_t start = 1'000'000'000;
  tone.push(true, start + 10 * kSample);
  tone.push(false, start + 50 * kSample);
  std::vector<float> samples(100);
  tone.fill(samples.data(), 100, start);
  EXPECT_EQ(first_sounding(samples), 10);
  for (int i = 10; i < 50; ++i) EXPECT_NE(samples[i], 0.0f) << i;
  for (int i = 50; i < 100; ++i) EXPECT_EQ(samples[i], 0.0f) << i;
  EXPECT_FALSE(tone.sounding());
}

TEST(ToneGenerator, ASquareWaveOfAbout2kHz) {
  host::ToneGenerator tone(kRate);
  tone.push(true, 0);
  std::vector<float> samples(80);   // 10 ms
  tone.fill(samples.data(), 80, 0);
  int changes = 0;
  for (size_t i = 1; i < samples.size(); ++i)
    if ((samples[i] > 0) != (samples[i - 1] > 0)) ++changes;
  // The 80 samples hold 40 half waves, and only the 39 borders between them are counted.
  EXPECT_EQ(changes, 39);   // 20 periods in 10 ms, two changes each
  for (float s : samples) EXPECT_EQ(std::abs(s), host::ToneGenerator::kAmplitude);
}

TEST(ToneGenerator, EventsCarryOverBuffersAndAFullQueueDropsTheNewest) {
  host::ToneGenerator tone(kRate);
  tone.push(true, 150 * kSample);   // after the first buffer
  std::vector<float> samples(100);
  tone.fill(samples.data(), 100, 0);
  EXPECT_EQ(first_sounding(samples), -1);
  tone.fill(samples.data(), 100, 100 * kSample);
  // The event is at sample 150 and this buffer starts at sample 100, hence index 50.
  EXPECT_EQ(first_sounding(samples), 50);
  EXPECT_TRUE(tone.sounding());

  host::ToneGenerator full(kRate);
  // Nothing calls fill() here, so no event leaves the queue and the next push() must be refused.
  for (int i = 0; i < host::ToneGenerator::kQueue; ++i) EXPECT_TRUE(full.push(i % 2 == 0, i));
  EXPECT_FALSE(full.push(true, 99999));
}

}  // namespace
