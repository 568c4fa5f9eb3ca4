#include "host/tu/buzzer.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/real_clock.h"
#include "host/tu/quiet_stderr.h"
#include "host/tu/sound_stream.h"

#if KENBEY_HAVE_PORTAUDIO
#include <portaudio.h>
#endif

namespace host {

// ---- the tone ------------------------------------------------------------------------

bool ToneGenerator::push(bool on, int64_t at_ns) { return events_.push(Event{on, at_ns}); }

void ToneGenerator::fill(float* out, int frames, int64_t start_ns) {
  const double ns_per_frame = 1e9 / sample_rate_;
  const double step = kToneHz / sample_rate_;
  Event next;
  for (int i = 0; i < frames; ++i) {
    int64_t t = start_ns + static_cast<int64_t>(i * ns_per_frame);
    while (events_.peek(next) && next.at_ns <= t) {
      on_ = next.on;
      events_.drop();
    }
    if (on_) {
      // A square wave, as the PC-98's speaker makes it.
      out[i] = phase_ < 0.5 ? kAmplitude : -kAmplitude;
      phase_ += step;
      if (phase_ >= 1.0) phase_ -= 1.0;
    } else {
      out[i] = 0.0f;
    }
  }
}

// ---- the sound output -------------------------------------------------------------------

#if KENBEY_HAVE_PORTAUDIO

struct SoundBuzzer::Playback {
  static constexpr double kSampleRate = 48000.0;
  ToneGenerator tone{kSampleRate};
  PaStream* stream = nullptr;
  // Machine time of the next sample to play; -1 until the first callback.
  int64_t next_sample_ns = -1;
};

namespace {

// Streams being closed on a thread of their own: a sound server that has
// stopped holds a close, and the machine's thread must not wait for it.
// No stream is opened meanwhile (the library takes one call at a time).
std::atomic<int> closing{0};

int play(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
         PaStreamCallbackFlags, void* user) {
  auto* playback = static_cast<SoundBuzzer::Playback*>(user);
  // The samples follow each other without gaps; only when the sound system
  // has drifted far from the lag does the time jump back into place.
  int64_t wanted = monotonic_ns() - SoundBuzzer::kLagNs;
  if (playback->next_sample_ns < 0 ||
      std::llabs(playback->next_sample_ns - wanted) > SoundBuzzer::kLagNs / 2)
    playback->next_sample_ns = wanted;
  playback->tone.fill(static_cast<float*>(output), static_cast<int>(frames),
                      playback->next_sample_ns);
  playback->next_sample_ns +=
      static_cast<int64_t>(static_cast<double>(frames) * 1e9 / SoundBuzzer::Playback::kSampleRate);
  return paContinue;
}

}  // namespace

SoundBuzzer::SoundBuzzer() = default;

SoundBuzzer::~SoundBuzzer() { close(); }

bool SoundBuzzer::open() {
  if (playback_) return true;
  // PortAudio's start would wait on a stopped server: a silent speaker.
  if (std::string why; sound_server_hung(why)) return false;
  QuietStandardError quiet;
  if (Pa_Initialize() != paNoError) return false;
  if (Pa_GetDefaultOutputDevice() == paNoDevice) {
    Pa_Terminate();
    return false;
  }
  playback_ = new Playback;
  return true;
}

void SoundBuzzer::close() {
  if (!playback_) return;
  stop_stream();
  // The callback's state outlives a close under way; one that never ends
  // (its server stopped for good) keeps it, and the library, to the end.
  for (int i = 0; i < 100 && closing > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (closing > 0) {
    playback_ = nullptr;
    return;
  }
  QuietStandardError quiet;
  Pa_Terminate();
  delete playback_;
  playback_ = nullptr;
}

bool SoundBuzzer::streaming() const { return playback_ && playback_->stream; }

bool SoundBuzzer::start_stream() {
  if (closing > 0) return false;
  // The default output may be the sound server's: one that is stopped
  // would hold the opening (and the machine's thread) without end.
  if (std::string why; sound_server_hung(why)) return false;
  QuietStandardError quiet;
  playback_->next_sample_ns = -1;
  if (Pa_OpenDefaultStream(&playback_->stream, 0, 1, paFloat32, Playback::kSampleRate,
                           paFramesPerBufferUnspecified, play, playback_) == paNoError &&
      Pa_StartStream(playback_->stream) == paNoError)
    return true;
  if (playback_->stream) Pa_CloseStream(playback_->stream);
  playback_->stream = nullptr;
  return false;
}

void SoundBuzzer::stop_stream() {
  if (!playback_ || !playback_->stream) return;
  PaStream* stream = playback_->stream;
  playback_->stream = nullptr;
  ++closing;
  // Silence is all there is left to play: dropped, not drained.  Standard
  // error is left alone off the machine's thread (it may be quieting it).
  std::thread([stream] {
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
    --closing;
  }).detach();
}

void SoundBuzzer::set(bool on, int64_t at_ns) {
  if (!playback_) return;
  const int64_t now = monotonic_ns();
  last_on_ = on;
  last_switch_ns_ = now;
  if (!playback_->stream) {
    // Switching off a silent speaker needs no stream.
    if (!on || now < retry_at_ns_) return;
    if (!start_stream()) {
      retry_at_ns_ = now + kRetryNs;
      return;
    }
    // The tone starts when the stream is there, not before it: the time
    // the opening took would lengthen the first element.
    at_ns = std::max(at_ns, monotonic_ns());
  }
  playback_->tone.push(on, at_ns);
}

int64_t SoundBuzzer::wake_by_ns() {
  return streaming() && !last_on_ ? last_switch_ns_ + kIdleCloseNs : pc98::kNever;
}

void SoundBuzzer::due() {
  if (streaming() && !last_on_ && monotonic_ns() >= last_switch_ns_ + kIdleCloseNs) stop_stream();
}

#else  // no PortAudio: a silent speaker

struct SoundBuzzer::Playback {};
SoundBuzzer::SoundBuzzer() = default;
SoundBuzzer::~SoundBuzzer() = default;
bool SoundBuzzer::open() { return false; }
void SoundBuzzer::close() {}
void SoundBuzzer::set(bool, int64_t) {}
bool SoundBuzzer::streaming() const { return false; }
int64_t SoundBuzzer::wake_by_ns() { return pc98::kNever; }
void SoundBuzzer::due() {}

#endif

}  // namespace host
