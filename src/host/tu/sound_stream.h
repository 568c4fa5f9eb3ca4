// A sound device's stream of one direction, as the audio ends use it: the
// PortAudio stream in the program, a fake in the tests (a stream that stops
// calling back, one that the library gives up).
//
// The stream calls its client on the sound library's own thread; the client
// only moves samples through lock-free rings and counts its calls, so that
// the machine's thread can tell a stream that has stopped from one that runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/host_settings.h"

namespace host {

// Called on the sound library's thread: never blocks, never allocates.
class SoundClient {
 public:
  virtual ~SoundClient() = default;
  // Output: `frames` mono samples, the first of which plays at monotonic
  // time first_plays_at_ns.
  virtual void play(float* out, size_t frames, int64_t first_plays_at_ns);
  // Input: `frames` mono samples as they were recorded.
  virtual void record(const float* in, size_t frames) {
    (void)in;
    (void)frames;
  }
};

class SoundStream {
 public:
  virtual ~SoundStream() = default;  // stopped and closed: no more calls to the client
  virtual bool start(std::string& error) = 0;
  // False once the sound library has given the stream up (its sound server
  // gone, the device unplugged).
  virtual bool running() const = 0;
  // How long a sample takes from the client to the converter.
  virtual int64_t latency_ns() const = 0;
  virtual const std::string& device_name() const = 0;
  // For a stream whose closing can block (a stalled sound server): stops the
  // calls to the client at once, so that the stream can be closed off the
  // machine's thread.  False when closing is quick anyway.
  virtual bool detach_client() { return false; }
};

enum class SoundDirection { kInput, kOutput };

// Opens a stream on the device an end names, for `client`; nullptr with the
// reason.  Called at start and again each time a lost device is retried.
using SoundStreamOpener =
    std::function<std::unique_ptr<SoundStream>(SoundClient& client, std::string& error)>;

// PortAudio's streams (an opener that always fails in a build without it).
SoundStreamOpener portaudio_opener(const AudioEnd& end, SoundDirection direction, int rate);

// The sound devices, one a line: "NUMBER  NAME  (inputs, outputs)", the
// defaults marked; then a sound server's sources and sinks by name; false
// with the reason when there is no sound system.
bool list_sound_devices(std::string& text, std::string& error);

// Whether a sound server took the connection and did not answer within a
// second (stopped or hung), with why.  Asked before a stream is opened:
// ALSA's PulseAudio plugin, behind PortAudio's start and its "default"
// devices, waits for such a server without end.  False when none is
// running or it answers.  Once it has not answered, true at once until a
// thread of its own hears it answer again.
bool sound_server_hung(std::string& why);

}  // namespace host
