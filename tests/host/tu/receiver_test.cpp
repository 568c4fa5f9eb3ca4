// The terminal unit's receiver against inputs that misbehave: a pipe's
// writer at a rate it cannot take, a file that cannot be read.
#include "host/tu/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "host/tu/audio_io.h"
#include "modem/modem_settings.h"

namespace {

// One block of a tone at `rate`, then nothing until served again: a pipe's
// writers one after another.
struct WriterAfterWriter : host::AudioSource {
  int rate = 1000;
  bool served = false;
  int sample_rate() const override { return rate; }
  size_t read(float* out, size_t max, int64_t) override {
    if (served) return 0;
    served = true;
    const size_t n = std::min<size_t>(max, 960);
    for (size_t i = 0; i < n; ++i) out[i] = 0.1f * std::sin(0.3f * static_cast<float>(i));
    return n;
  }
};

TEST(Receiver, APipesWriterAtARateItCannotTakeDoesNotRefuseTheNext) {
  auto input = std::make_unique<WriterAfterWriter>();
  WriterAfterWriter* writer = input.get();
  host::Receiver rx(modem::ModemSettings{}, std::move(input));
  rx.set_listening(true, 0);
  rx.serve(1'000'000);
  EXPECT_EQ(rx.demodulator(), nullptr);
  EXPECT_NE(rx.take_notice().find("1000 Hz"), std::string::npos);
  writer->rate = 48000;   // the next writer, at a rate it takes
  writer->served = false;
  rx.serve(50'000'000);
  EXPECT_NE(rx.demodulator(), nullptr);
}

TEST(Receiver, AFileThatCannotBeReadIsRefusedAtOnceWithWhy) {
  // A regular file whose reads fail (EIO at offset 0), as on a failing disk.
  std::string error;
  EXPECT_EQ(host::open_file_source("/proc/self/mem", 8000, error), nullptr);
  EXPECT_NE(error.find("cannot read /proc/self/mem"), std::string::npos) << error;
}

}  // namespace
