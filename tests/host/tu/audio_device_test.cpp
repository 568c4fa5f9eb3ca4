// The software terminal unit on sound devices that fail: fake streams that
// stop calling back or that the sound library gives up, on a virtual clock.
// The transmitter must unkey whatever the device does, and a lost device is
// told, retried and taken up again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <memory>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "host/keying_watchdog.h"
#include "host/real_clock.h"
#include "host/signals.h"
#include "host/tu/audio_io.h"
#include "host/tu/audio_line.h"
#include "host/tu/sound_stream.h"
#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "pc98/virtual_clock.h"
#include "support/harness.h"

namespace {

using kenbey_test::kMillisecond;
using kenbey_test::kSecond;

constexpr int kRate = 8000;
constexpr size_t kBlock = 80;  // 10 ms

// What the test controls of a fake device: whether it calls back, whether
// the library still runs it, whether it can be opened.
struct FakeDevice {
  host::SoundClient* client = nullptr;  // of the stream now open
  bool calls_back = true;
  bool running = true;
  bool opens = true;
  int open_count = 0;
  // A stalled sound server: closing the stream waits until it is released
  // (bounded, so that a close on the test's thread fails the test, not hangs it).
  bool close_blocks = false;
  std::atomic<bool> released{false};
  std::atomic<bool> closed{false};
  std::thread::id closed_on;
  int64_t latency_ns = 100 * kMillisecond;
  // What the input records; silence when none is set.
  std::optional<modem::Modulator> signal;
  // What the output played, block after block.
  std::vector<float> played;

  host::SoundStreamOpener opener() {
    return [this](host::SoundClient& c, std::string& error) -> std::unique_ptr<host::SoundStream> {
      ++open_count;
      if (!opens) {
        error = "no such device";
        return nullptr;
      }
      client = &c;
      running = true;
      return std::make_unique<Stream>(*this);
    };
  }

  struct Stream : host::SoundStream {
    explicit Stream(FakeDevice& d) : device(d) {}
    ~Stream() override {
      if (!device.close_blocks) {
        device.client = nullptr;
        return;
      }
      device.closed_on = std::this_thread::get_id();
      for (int i = 0; i < 200 && !device.released; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      device.closed = true;
    }
    bool detach_client() override {
      if (!device.close_blocks) return false;
      device.client = nullptr;
      return true;
    }
    bool start(std::string&) override { return true; }
    bool running() const override { return device.running; }
    int64_t latency_ns() const override { return device.latency_ns; }
    const std::string& device_name() const override { return name; }
    FakeDevice& device;
    std::string name = "Fake Card";
  };

  // One buffer's worth of callback, if the device calls back at all.
  void tick(int64_t now_ns) {
    if (!client || !calls_back) return;
    float buffer[kBlock] = {};
    client->play(buffer, kBlock, now_ns + latency_ns);
    played.insert(played.end(), buffer, buffer + kBlock);
    if (signal) {
      while (signal->queued() < 4) signal->send(0x0A), signal->send(0x15);   // RYRY...
      signal->generate(buffer, kBlock);
    }
    client->record(buffer, kBlock);
  }
};

class RecordingPtt : public host::Ptt {
 public:
  explicit RecordingPtt(std::vector<bool>& events) : events_(events) {}
  bool set(bool on, std::string&) override {
    events_.push_back(on);
    return true;
  }

 private:
  std::vector<bool>& events_;
};

class SilentSource : public host::AudioSource {
 public:
  int sample_rate() const override { return kRate; }
  size_t read(float*, size_t, int64_t) override { return 0; }
};

modem::ModemSettings tones() {
  modem::ModemSettings s;
  s.sample_rate = kRate;
  return s;
}

// The line on a fake output device (and, when asked, a fake input device).
struct Station {
  explicit Station(bool device_input = false) {
    std::string error;
    auto sink = host::open_device_sink(output.opener(), kRate, error);
    EXPECT_TRUE(sink) << error;
    std::unique_ptr<host::AudioSource> source;
    if (device_input) {
      source = host::open_device_source(input.opener(), kRate, error);
      EXPECT_TRUE(source) << error;
    } else {
      source = std::make_unique<SilentSource>();
    }
    line = std::make_unique<host::AudioLine>(clock, tones(), std::move(source), std::move(sink),
                                             std::make_unique<RecordingPtt>(ptt));
    EXPECT_TRUE(line->start(error)) << error;
  }
  // Machine time passes in 10 ms steps, the devices calling back as they do;
  // notices are collected.
  void run_for(int64_t ns) {
    for (const int64_t end = clock.now_ns() + ns; clock.now_ns() < end;) {
      clock.advance(10 * kMillisecond);
      output.tick(clock.now_ns());
      input.tick(clock.now_ns());
      line->poll();
      if (std::string n = line->take_notice(); !n.empty()) notices.push_back(n);
    }
  }
  // Past the time in which a stream just started may be silent.
  void settle() { run_for(host::kStreamStartNs + 200 * kMillisecond); }
  bool noticed(const std::string& start) const {
    for (const std::string& n : notices)
      if (n.rfind(start, 0) == 0) return true;
    return false;
  }
  void key() {
    line->set_controls(true, true, false, false);
    line->poll();
  }
  void unkey() { line->set_controls(true, false, false, false); }

  FakeDevice output, input;
  pc98::VirtualClock clock;
  std::vector<bool> ptt;
  std::vector<std::string> notices;
  std::unique_ptr<host::AudioLine> line;
};

TEST(AudioDevice, PttDropsByTheWatchdogWhenTheCallbacksStop) {
  // The end mark (or ESC) while the device has gone silent: the tones never
  // report their end, PTT drops at the expected end plus the margin.
  Station s;
  s.settle();
  s.key();
  s.run_for(500 * kMillisecond);
  s.output.calls_back = false;  // the sound server stalls
  for (int i = 0; i < 3; ++i) {
    s.line->send(0x1F);
    s.run_for(165 * kMillisecond);
  }
  const int64_t unkeyed_at = s.clock.now_ns();
  s.unkey();
  int64_t off_at = -1;
  for (int i = 0; i < 500 && off_at < 0; ++i) {
    s.run_for(10 * kMillisecond);
    if (!s.line->ptt_on()) off_at = s.clock.now_ns();
  }
  ASSERT_GE(off_at, 0) << "PTT stayed on";
  EXPECT_LE(off_at - unkeyed_at, 2 * kSecond);
  EXPECT_GE(off_at - unkeyed_at, 500 * kMillisecond) << "not before the margin";
  EXPECT_EQ(s.ptt, (std::vector<bool>{true, false}));
  EXPECT_TRUE(s.noticed("sound output did not finish the tones")) << testing::PrintToString(s.notices);
}

TEST(AudioDevice, LostOutputIsToldUnkeysAndIsOpenedAgain) {
  // Both ways a device goes: its callbacks stop (a stalled server), or the
  // library gives the stream up (the server killed).
  for (const bool library_gives_up : {false, true}) {
    SCOPED_TRACE(library_gives_up ? "the library gives up" : "the callbacks stop");
    Station s;
    s.settle();
    s.key();
    s.run_for(300 * kMillisecond);
    s.output.opens = false;
    if (library_gives_up)
      s.output.running = false;
    else
      s.output.calls_back = false;
    s.run_for(2 * kSecond);
    EXPECT_TRUE(s.noticed("sound output lost: Fake Card: ")) << testing::PrintToString(s.notices);
    EXPECT_FALSE(s.line->ptt_on()) << "keyed with no tones going out";
    EXPECT_EQ(s.output.client, nullptr) << "the lost stream is closed";
    const int opens = s.output.open_count;
    s.run_for(7 * kSecond);
    EXPECT_GE(s.output.open_count - opens, 2) << "retried every few seconds";
    EXPECT_LE(s.output.open_count - opens, 3);
    // The device is back: the next transmission keys and ends as usual.
    s.output.opens = true;
    s.output.calls_back = true;
    s.run_for(3500 * kMillisecond);
    EXPECT_TRUE(s.noticed("sound output back: Fake Card")) << testing::PrintToString(s.notices);
    s.unkey();
    s.run_for(1 * kSecond);
    s.ptt.clear();
    s.key();
    s.line->send(0x1F);
    s.run_for(300 * kMillisecond);
    s.unkey();
    s.run_for(400 * kMillisecond);
    EXPECT_EQ(s.ptt, (std::vector<bool>{true, false})) << "the tones' end reported by the device";
  }
}

TEST(AudioDevice, BothDevicesLostTogetherAreToldTheTransmittersFirst) {
  // The sound server gone under a transmission: the output's loss, which
  // unkeys the radio, is read first, and the input's after it.
  Station s(true);
  s.settle();
  s.key();
  s.line->send(0x1F);
  s.run_for(300 * kMillisecond);
  for (FakeDevice* d : {&s.output, &s.input}) {
    d->calls_back = false;
    d->opens = false;
  }
  s.run_for(2500 * kMillisecond);
  ASSERT_GE(s.notices.size(), 2u) << testing::PrintToString(s.notices);
  EXPECT_EQ(s.notices[0].rfind("sound output lost: Fake Card: ", 0), 0u) << testing::PrintToString(s.notices);
  EXPECT_EQ(s.notices[1].rfind("sound input lost: Fake Card: ", 0), 0u) << testing::PrintToString(s.notices);
}

TEST(AudioDevice, AStreamWhoseCloseBlocksIsClosedOffTheMachinesThread) {
  // The sound server stopped (not killed): closing its stream waits for it.
  // The station goes on, PTT drops, and nothing is opened until the close is done.
  Station s;
  s.settle();
  s.key();
  s.line->send(0x1F);
  s.run_for(300 * kMillisecond);
  s.output.close_blocks = true;
  s.output.calls_back = false;
  const auto started = std::chrono::steady_clock::now();
  s.run_for(2 * kSecond);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
      << "the machine's thread waited for the close";
  EXPECT_TRUE(s.noticed("sound output lost: Fake Card: ")) << testing::PrintToString(s.notices);
  EXPECT_FALSE(s.line->ptt_on());
  const int opens = s.output.open_count;
  s.run_for(7 * kSecond);
  EXPECT_EQ(s.output.open_count, opens) << "opened again while the old stream was closing";
  s.output.released = true;
  for (int i = 0; i < 500 && !s.output.closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(s.output.closed);
  EXPECT_NE(s.output.closed_on, std::this_thread::get_id());
  // The closing thread may still be finishing: the next tries take it up.
  s.output.close_blocks = false;
  s.output.calls_back = true;
  for (int i = 0; i < 100 && !s.noticed("sound output back: Fake Card"); ++i) {
    s.run_for(500 * kMillisecond);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(s.noticed("sound output back: Fake Card")) << testing::PrintToString(s.notices);
}

TEST(AudioDevice, LostInputShowsNoInputInTheTuningField) {
  // Locked on: ●, or ◉ while deciding by whole characters.
  auto locked = [](const std::string& field) {
    return field.find("\u25cf") != std::string::npos || field.find("\u25c9") != std::string::npos;
  };
  Station s(true);
  s.input.signal.emplace(tones());
  s.line->set_controls(false, false, true, true);
  s.run_for(3 * kSecond);
  EXPECT_TRUE(locked(host::tuning_field(s.line->tuning_reading()))) << "locked on the signal: " << host::tuning_field(s.line->tuning_reading());
  EXPECT_NE(host::tuning_field(s.line->tuning_reading()), host::kNoInputText);
  s.input.calls_back = false;
  s.input.opens = false;
  s.run_for(2500 * kMillisecond);
  EXPECT_TRUE(s.noticed("sound input lost: Fake Card: ")) << testing::PrintToString(s.notices);
  EXPECT_EQ(host::tuning_field(s.line->tuning_reading()), host::kNoInputText);
  // Back, and silent: the receiver starts anew, not locked on what it heard
  // before the gap.
  s.input.signal.reset();
  s.input.calls_back = true;
  s.input.opens = true;
  s.run_for(3500 * kMillisecond);
  EXPECT_TRUE(s.noticed("sound input back: Fake Card"));
  EXPECT_NE(host::tuning_field(s.line->tuning_reading()), host::kNoInputText);
  EXPECT_FALSE(locked(host::tuning_field(s.line->tuning_reading()))) << "locked on the silence after the gap: " << host::tuning_field(s.line->tuning_reading());
}


// ---- a returning output, the keying's watchdog -------------------------------------

constexpr int64_t kCharacterNs = 165 * kMillisecond;
// A text long enough for the receiver to lock on.
const std::vector<uint8_t> kOwnText = {0x1F, 0x0E, 0x11, 0x04, 0x1D, 0x18, 0x13, 0x04, 0x0A, 0x15};

bool silent(const std::vector<float>& samples) {
  for (float v : samples)
    if (std::fabs(v) > 1e-6f) return false;
  return true;
}

std::vector<uint8_t> decode(const std::vector<float>& samples) {
  modem::Demodulator demod(tones());
  demod.process(samples.data(), samples.size());
  demod.finish();
  std::vector<uint8_t> codes;
  modem::DecodedCode d;
  while (demod.take(d)) codes.push_back(d.code);
  return codes;
}

// One transmission of `codes` at the line's pace, keyed and unkeyed; what
// the output played meanwhile, with every block played while PTT was off
// checked to be silent.
std::vector<float> transmit(Station& s, const std::vector<uint8_t>& codes) {
  s.output.played.clear();
  std::vector<float> heard;
  auto step = [&](int64_t ns) {
    for (const int64_t end = s.clock.now_ns() + ns; s.clock.now_ns() < end;) {
      const size_t before = s.output.played.size();
      s.run_for(10 * kMillisecond);
      std::vector<float> block(s.output.played.begin() + static_cast<ptrdiff_t>(before), s.output.played.end());
      if (!s.line->ptt_on()) {
        EXPECT_TRUE(silent(block)) << "tones while unkeyed";
      }
      heard.insert(heard.end(), block.begin(), block.end());
    }
  };
  s.key();
  step(200 * kMillisecond);
  for (uint8_t code : codes) {
    s.line->send(code);
    step(kCharacterNs);
  }
  s.unkey();
  step(1500 * kMillisecond);
  return heard;
}

TEST(AudioDevice, AReturningOutputPlaysNothingOfTheLostTransmission) {
  // Both ways a sound server goes and comes back: stalled and let go on, or
  // killed and started again.
  const std::vector<uint8_t> lost = {0x1F, 0x0A, 0x15, 0x0A, 0x15, 0x0A, 0x15, 0x0A, 0x15, 0x04, 0x13};
  const std::vector<uint8_t>& own = kOwnText;
  for (const bool library_gives_up : {false, true}) {
    SCOPED_TRACE(library_gives_up ? "the library gives up" : "the callbacks stop");
    Station s;
    s.settle();
    s.key();
    s.line->send(lost[0]);
    s.run_for(kCharacterNs);
    if (library_gives_up)
      s.output.running = false;
    else
      s.output.calls_back = false;
    s.output.opens = false;
    // The station goes on handing over its text while the output is gone.
    for (size_t i = 1; i < lost.size(); ++i) {
      s.line->send(lost[i]);
      s.run_for(kCharacterNs);
    }
    EXPECT_TRUE(s.noticed("sound output lost: Fake Card: ")) << testing::PrintToString(s.notices);
    EXPECT_FALSE(s.line->ptt_on());
    s.unkey();
    s.run_for(kSecond);
    // Back: nothing of the lost transmission plays.
    s.output.opens = true;
    s.output.calls_back = true;
    s.output.played.clear();
    s.notices.clear();
    s.run_for(4 * kSecond);
    ASSERT_TRUE(s.noticed("sound output back: Fake Card")) << testing::PrintToString(s.notices);
    EXPECT_GT(s.output.played.size(), 0u);
    EXPECT_TRUE(silent(s.output.played)) << "the old transmission played after the output came back";
    // The next transmission is its own, whole, keyed, on time.
    s.ptt.clear();
    s.notices.clear();
    const std::vector<float> heard = transmit(s, own);
    EXPECT_EQ(decode(heard), own);
    EXPECT_EQ(s.ptt, (std::vector<bool>{true, false}));
    EXPECT_FALSE(s.noticed("sound output did not finish")) << testing::PrintToString(s.notices);
  }
}

TEST(AudioDevice, CodesWhileTheOutputIsLostGoNowhereAndKeyNothing) {
  Station s;
  s.settle();
  s.output.running = false;
  s.output.opens = false;
  s.run_for(kSecond);
  ASSERT_TRUE(s.noticed("sound output lost: Fake Card: "));
  s.key();
  for (int i = 0; i < 4; ++i) {
    s.line->send(0x0A);
    s.run_for(kCharacterNs);
  }
  EXPECT_TRUE(s.ptt.empty()) << "keyed with no output";
  s.output.opens = true;
  s.output.running = true;
  s.output.played.clear();
  s.run_for(4 * kSecond);   // back while RTS is still on: the transmission stays silent
  EXPECT_TRUE(s.noticed("sound output back: Fake Card"));
  EXPECT_TRUE(silent(s.output.played));
  EXPECT_TRUE(s.ptt.empty());
  s.unkey();
  s.run_for(500 * kMillisecond);
  EXPECT_EQ(decode(transmit(s, kOwnText)), kOwnText);
  EXPECT_EQ(s.ptt, (std::vector<bool>{true, false}));
}

TEST(KeyingWatchdog, UnkeysALineThatTheMachinesThreadNoLongerServes) {
  // The machine's thread stops (a terminal that does not read, a file that
  // does not take its bytes): keyed, or after the unkey.  The watchdog's
  // passes are run here at chosen times; nothing else serves the line.
  for (const bool unkeyed : {false, true}) {
    SCOPED_TRACE(unkeyed ? "after the unkey" : "keyed");
    Station s;
    host::KeyingWatchdog watchdog;
    s.line->watch_with(watchdog);
    s.run_for(200 * kMillisecond);
    s.key();
    s.run_for(200 * kMillisecond);
    for (int i = 0; i < 3; ++i) {
      s.line->send(0x0A);
      s.run_for(kCharacterNs);
    }
    if (unkeyed) s.unkey();
    const int64_t stalled_at = s.clock.now_ns();
    // The margin: the output's latency and half a second.
    const int64_t deadline = stalled_at + (unkeyed ? 600 * kMillisecond : host::Transmitter::kStationStallNs);
    watchdog.check_now(deadline - 10 * kMillisecond);
    EXPECT_EQ(s.ptt, (std::vector<bool>{true})) << "unkeyed before its time";
    watchdog.check_now(deadline);
    EXPECT_EQ(s.ptt, (std::vector<bool>{true, false}));
    // The tones stop too (a VOX radio keys on them).
    s.output.played.clear();
    s.output.tick(deadline);
    EXPECT_TRUE(silent(s.output.played));
    // The machine's thread comes back: it says so, and the transmission
    // stays unkeyed until the next one.
    s.run_for(500 * kMillisecond);
    EXPECT_FALSE(s.line->ptt_on());
    EXPECT_TRUE(s.noticed(unkeyed ? "sound output did not finish the tones: PTT dropped"
                                  : "the station stalled: PTT dropped"))
        << testing::PrintToString(s.notices);
    s.line->send(0x0A);
    s.run_for(500 * kMillisecond);
    EXPECT_EQ(s.ptt, (std::vector<bool>{true, false}));
    if (!unkeyed) s.unkey();
    s.run_for(500 * kMillisecond);
    s.ptt.clear();
    EXPECT_EQ(decode(transmit(s, kOwnText)), kOwnText);
    EXPECT_EQ(s.ptt, (std::vector<bool>{true, false}));
  }
}

// A keying that counts what the watchdog's thread does with it.
struct CountingKeying : host::WatchedKeying {
  void watchdog_check(int64_t now_ns) override {
    checks.fetch_add(1);
    last_check_ns.store(now_ns);
  }
  void watchdog_unkey() override { unkeys.fetch_add(1); }
  bool watchdog_armed() const override { return true; }
  std::atomic<int> checks{0}, unkeys{0};
  std::atomic<int64_t> last_check_ns{0};
};

// Until `done` holds; a guard against a hang, not a measure of time.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(KeyingWatchdog, ItsThreadChecksOnItsOwnUnkeysOnceAtAStopAndLetsGo) {
  host::reset_signals_for_test();
  CountingKeying keying;
  host::KeyingWatchdog watchdog;
  ASSERT_TRUE(watchdog.watch(&keying));
  watchdog.start();
  const int64_t started = host::monotonic_ns();
  ASSERT_TRUE(eventually([&] { return keying.checks.load() >= 3; }));
  EXPECT_GE(keying.last_check_ns.load(), started) << "checks on the monotonic clock";
  EXPECT_EQ(keying.unkeys.load(), 0);
  // A stop signal: unkeyed once, whatever the test's thread does.
  host::simulate_signal(SIGTERM);
  ASSERT_TRUE(eventually([&] { return keying.unkeys.load() == 1; }));
  const uint64_t passes = watchdog.passes();
  ASSERT_TRUE(eventually([&] { return watchdog.passes() >= passes + 3; }));
  EXPECT_EQ(keying.unkeys.load(), 1);
  host::reset_signals_for_test();
  // Let go: no check after unwatch() has returned.
  watchdog.unwatch(&keying);
  const int checks = keying.checks.load();
  const uint64_t after = watchdog.passes();
  ASSERT_TRUE(eventually([&] { return watchdog.passes() >= after + 3; }));
  EXPECT_EQ(keying.checks.load(), checks);
}

}  // namespace
