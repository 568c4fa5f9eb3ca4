// The two ends of the software terminal unit's audio: where the received
// audio comes from and where the transmitted audio goes.
//
// Sound devices (PortAudio, when the build has it) run on their own clock:
// their callbacks hand samples over through lock-free rings and never call
// into the machine; a device that goes away is told and opened again.  Files and named pipes run on the machine's clock:
//
// - An input file plays in real time (machine time), mono (a WAV file's
//   channels mixed).  A regular file plays while the receiver is enabled and
//   stands still while it is not, so that nothing of a recording is lost to
//   a transmission; at its end line 25 says so.  A named pipe is read at the
//   sample rate whatever the receiver does, as a radio runs on; a writer
//   that is faster waits, as it would for a sound card.  WAV is recognized
//   by its header, anything else is raw signed 16-bit little-endian mono at
//   audio_rate.
// - An output file gets the transmitter's audio while it is keyed, one
//   transmission after the other (nothing while it is off): WAV when the
//   name ends in .wav, raw signed 16-bit little-endian mono when it ends in
//   .raw; no other file is written (audio_output_allowed).  A
//   named pipe that nobody reads drops the samples and says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host_settings.h"
#include "host/tu/sound_stream.h"
#include "host/tu/transmit_audio.h"
#include "pc98/host_interfaces.h"

namespace host {

// Where the receiver's audio comes from.  Used on the machine's thread.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // 0 while not known yet (a WAV header still to come through a pipe).
  virtual int sample_rate() const = 0;
  // The samples that have arrived by machine time now_ns, at most max, full
  // scale 1.0; returns how many.
  virtual size_t read(float* out, size_t max, int64_t now_ns) = 0;
  // The receiver is enabled (a recording plays) or not.
  virtual void set_listening(bool on, int64_t now_ns) {
    (void)on;
    (void)now_ns;
  }
  // Whether samples come while the receiver is off (a sound device, a
  // pipe's writer), to be taken all the same; a recording stands still.
  virtual bool delivers_while_off() const { return true; }
  // No more samples will ever come (the end of a file).
  virtual bool ended() const { return false; }
  // False while the samples cannot come (a sound device lost and not back).
  virtual bool has_input() const { return true; }
  // Something for line 25 ("audio input ended: ..."), empty when none.
  virtual std::string take_notice() { return {}; }
};

// Where the transmitter's audio goes.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual int sample_rate() const = 0;
  // Takes its samples from `tx` from now on (once, before any keying).
  virtual bool start(TransmitAudio& tx, std::string& error) = 0;
  // At yield points and whenever keying or codes change: a sink on the
  // machine's clock (a file) writes what machine time now_ns makes due.
  virtual void pump(int64_t now_ns) { (void)now_ns; }
  virtual std::string take_notice() { return {}; }
  // False while the samples cannot go out (a sound device lost and not back).
  virtual bool has_output() const { return true; }
  // How long a sample takes from render() to the converter.
  virtual int64_t latency_ns() const { return 0; }
  // When pump() must run again for the sink's own sake (watching a device).
  virtual int64_t wake_by_ns(int64_t now_ns) const {
    (void)now_ns;
    return pc98::kNever;
  }
};

// Opens an input or output as the settings name it; `rate` is the sound
// device's rate and a raw file's.  nullptr and the reason when it cannot be
// used (no such file, no sound device, a bad WAV header).
std::unique_ptr<AudioSource> open_audio_source(const AudioEnd& end, int rate, std::string& error);
std::unique_ptr<AudioSink> open_audio_sink(const AudioEnd& end, int rate, std::string& error);

// The audio input from a file or named pipe (open_audio_source's choice for
// a file; tests use it directly).
std::unique_ptr<AudioSource> open_file_source(const std::string& path, int raw_rate,
                                              std::string& error);
std::unique_ptr<AudioSink> open_file_sink(const std::string& path, int rate, std::string& error);
// Transmitted audio goes only where it can damage nothing: a named pipe, a
// device, or a file whose name ends in .wav or .raw (a new one, an existing
// WAV file, an empty one, or a raw one).  False with the reason otherwise.
bool audio_output_allowed(const std::string& path, std::string& why);

// A sound device's end, on streams that `opener` makes (PortAudio's in the
// program, fakes in the tests).  The stream is watched from the machine's
// thread: one that the library gives up, or whose callbacks stop for more
// than kStreamStallNs, is lost ("sound output lost: ..." on line 25) and
// opened again every kStreamRetryNs until it is back.  Its silence counts
// only from kStreamStartNs after it starts: a stream may fill a large buffer
// at once and call back again only when that has played out (ALSA's
// PulseAudio plugin does).
std::unique_ptr<AudioSource> open_device_source(SoundStreamOpener opener, int rate,
                                                std::string& error);
std::unique_ptr<AudioSink> open_device_sink(SoundStreamOpener opener, int rate,
                                            std::string& error);
constexpr int64_t kStreamStallNs = 1'500'000'000;
constexpr int64_t kStreamRetryNs = 3'000'000'000;
constexpr int64_t kStreamStartNs = 4'000'000'000;

// Whether this build can use sound devices at all.
bool have_sound_devices();

}  // namespace host
