// The speaker behind 8255 port 37h: a tone of about 2 kHz on the default
// sound output, switched on and off at the machine times of the port writes.
//
// The audio callback plays the switching a fixed lag behind the machine's
// clock, so that every on and off keeps its place relative to the others
// (a Morse dot stays a dot) whatever the sound system's buffer sizes.  The
// events reach the callback through a lock-free queue.  The sound stream is
// open only while the speaker is in use: from the first switching on, until
// a few seconds after the last switching off (a stream left open keeps the
// sound system at work for silence); both on the machine's thread, as the
// sound library wants all its calls on one.  Without a sound device (or
// without PortAudio) the buzzer is silent and nothing else changes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "host/spsc_ring.h"
#include "host/wait_source.h"
#include "pc98/host_interfaces.h"

namespace host {

// The tone itself, independent of any sound system: fills sample buffers
// from the switching events, one producer (the machine) and one consumer
// (the audio thread).
class ToneGenerator {
 public:
  static constexpr double kToneHz = 2000.0;
  static constexpr float kAmplitude = 0.2f;
  static constexpr int kQueue = 1024;

  explicit ToneGenerator(double sample_rate) : sample_rate_(sample_rate) {}

  // Producer: the speaker switches at machine time at_ns.  A full queue drops
  // the event (1024 switchings that have not been played yet).
  bool push(bool on, int64_t at_ns);
  // Consumer: `frames` samples, the first at machine time start_ns.
  void fill(float* out, int frames, int64_t start_ns);
  bool sounding() const { return on_; }

 private:
  struct Event {
    bool on;
    int64_t at_ns;
  };
  double sample_rate_;
  SpscRing<Event, kQueue> events_;
  bool on_ = false;
  double phase_ = 0.0;
};

class SoundBuzzer : public pc98::Buzzer, public WaitSource {
 public:
  SoundBuzzer();
  ~SoundBuzzer() override;
  SoundBuzzer(const SoundBuzzer&) = delete;
  SoundBuzzer& operator=(const SoundBuzzer&) = delete;

  // Takes up the sound library and its default output; false (and a silent
  // buzzer) when there is none.  The stream itself opens at the first sound.
  bool open();
  void close();
  void set(bool on, int64_t at_ns) override;
  bool streaming() const;

  // WaitSource: no descriptor; the time to close an idle stream.
  int wait_fd() override { return -1; }
  int64_t wake_by_ns() override;
  void due() override;

  // How far behind the machine clock the tone plays.
  static constexpr int64_t kLagNs = 80'000'000;
  // How long the stream stays open after the speaker's last switching off
  // (the gaps of a Morse prompt, or two prompts in a row, keep it open).
  static constexpr int64_t kIdleCloseNs = 3'000'000'000;
  // After a stream that would not open, the next try waits this long.
  static constexpr int64_t kRetryNs = 2'000'000'000;

  // The callback's state; public for the C callback only.
  struct Playback;

 private:
  bool start_stream();
  void stop_stream();

  Playback* playback_ = nullptr;
  bool last_on_ = false;
  int64_t last_switch_ns_ = 0;
  int64_t retry_at_ns_ = 0;
};

}  // namespace host
