#include "host/tu/sound_stream.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/real_clock.h"
#include "host/tu/quiet_stderr.h"
#include "host/tu/sound_device_names.h"
#include "host/tu/sound_server.h"

#if KENBEY_HAVE_PORTAUDIO
#include <pa_linux_alsa.h>
#include <portaudio.h>
#endif

namespace host {

void SoundClient::play(float* out, size_t frames, int64_t) { std::fill(out, out + frames, 0.0f); }

#if KENBEY_HAVE_PORTAUDIO

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
// The latency asked of a sound server's stream: what PortAudio's own
// devices on the server ("pulse", "default") ask for.
constexpr double kServerLatencySeconds = 0.1;

// PortAudio initialized for as long as one of these lives.  PortAudio counts
// its initializations: the devices are looked for again once every stream
// has gone (a sound server that has come back is found then).
class PortAudioUse {
 public:
  PortAudioUse() {
    QuietStandardError quiet;
    ok_ = Pa_Initialize() == paNoError;
  }
  ~PortAudioUse() {
    if (!ok_) return;
    QuietStandardError quiet;
    Pa_Terminate();
  }

  PortAudioUse(const PortAudioUse&) = delete;
  PortAudioUse& operator=(const PortAudioUse&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// How long opening a stream or listing the devices waits for a sound
// server to say what it has.
constexpr int kServerAnswerMs = 1000;

}  // namespace

namespace {
std::string server_hung_text() {
  return "the sound server did not answer within " + std::to_string(kServerAnswerMs) + " ms (is it stopped or hung?)";
}
}  // namespace

namespace {

// What the server last said.  Once it has not answered, the next openings
// are refused at once while a thread of its own asks it again, so that
// the machine's thread waits for a stopped server once, not at every try.
class ServerWatch {
 public:
  bool hung() {
    {
      std::lock_guard lock(mutex_);
      if (hung_) {
        if (!asking_) {
          asking_ = true;
          std::thread([this] {
            const bool hung = ask_sound_server(kServerAnswerMs, false).hung;
            std::lock_guard lock(mutex_);
            hung_ = hung;
            asking_ = false;
          }).detach();
        }
        return true;
      }
    }
    const bool hung = ask_sound_server(kServerAnswerMs).hung;
    std::lock_guard lock(mutex_);
    hung_ = hung;
    return hung;
  }

 private:
  std::mutex mutex_;
  bool hung_ = false;
  bool asking_ = false;
};

}  // namespace

bool sound_server_hung(std::string& why) {
  // Never destroyed: a thread asking may outlive the program's end.
  static ServerWatch* const watch = new ServerWatch;
  if (!watch->hung()) return false;
  why = server_hung_text();
  return true;
}

namespace {

std::vector<LibraryDevice> library_devices() {
  std::vector<LibraryDevice> devices;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info) devices.push_back({i, info->name, info->maxInputChannels, info->maxOutputChannels});
  }
  return devices;
}

// Where a stream goes: one of PortAudio's devices, or a sound server's
// source or sink through ALSA's PulseAudio plugin (PortAudio here has no
// host API of the server's own).
struct StreamTarget {
  PaDeviceIndex device = paNoDevice;
  std::string server_name;
};

bool find_target(const AudioEnd& end, bool input, StreamTarget& target, std::string& error) {
  if (end.kind == AudioEnd::Kind::kDefaultDevice) {
    target.device = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (target.device == paNoDevice)
      error = std::string("no ") + (input ? "sound input device" : "sound output device") + " was found";
    return target.device != paNoDevice;
  }
  const SoundChoice choice = choose_sound_device(
      end.name, input, library_devices(), [] { return ask_sound_server(kServerAnswerMs); }, error);
  if (choice.kind == SoundChoice::Kind::kLibrary) target.device = choice.number;
  if (choice.kind == SoundChoice::Kind::kServer) target.server_name = choice.server_name;
  return choice.kind != SoundChoice::Kind::kNone;
}

// A mono stream on the device (two channels when it takes no fewer, both
// carrying the tones on output, the first one read on input).
class PortAudioStream : public SoundStream {
 public:
  PortAudioStream(SoundClient& client, bool input, int rate)
      : client_(client), input_(input), rate_(rate) {}
  ~PortAudioStream() override {
    if (!stream_) return;
    // Off the machine's thread (detached) standard error is left alone: the
    // machine's thread may be quieting it at the same time.
    std::optional<QuietStandardError> quiet;
    if (!detached_) quiet.emplace();
    // Abort, not stop: a stream whose server is gone would not drain.
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }
  bool detach_client() override {
    detached_ = true;
    // A callback under way finishes first (it never blocks).
    while (in_callback_ != 0) std::this_thread::yield();
    return true;
  }

  bool open(const AudioEnd& end, std::string& error) {
    QuietStandardError quiet;
    if (!portaudio_.ok()) {
      error = "the sound system did not start";
      return false;
    }
    StreamTarget target;
    if (!find_target(end, input_, target, error)) return false;
    PaStreamParameters p{};
    p.sampleFormat = paFloat32;
    PaAlsaStreamInfo alsa{};
    std::string alsa_device;
    if (target.server_name.empty()) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(target.device);
      name_ = info->name;
      p.device = target.device;
      p.suggestedLatency = input_ ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    } else {
      if (Pa_HostApiTypeIdToHostApiIndex(paALSA) < 0) {
        error = "sound server device '" + target.server_name + "': this PortAudio has no ALSA to reach it";
        return false;
      }
      name_ = target.server_name;
      alsa_device = server_alsa_device(target.server_name);
      PaAlsa_InitializeStreamInfo(&alsa);
      alsa.deviceString = alsa_device.c_str();
      p.device = paUseHostApiSpecificDeviceSpecification;
      p.hostApiSpecificStreamInfo = &alsa;
      p.suggestedLatency = kServerLatencySeconds;
    }
    for (channels_ = 1; channels_ <= 2; ++channels_) {
      p.channelCount = channels_;
      const PaStreamParameters* in = input_ ? &p : nullptr;
      const PaStreamParameters* out = input_ ? nullptr : &p;
      if (Pa_IsFormatSupported(in, out, rate_) != paFormatIsSupported) continue;
      const PaError e = Pa_OpenStream(&stream_, in, out, rate_, frames_per_buffer(),
                                      paNoFlag, &PortAudioStream::callback, this);
      if (e != paNoError) {
        stream_ = nullptr;
        error = "sound device '" + name_ + "': " + Pa_GetErrorText(e);
        return false;
      }
      const PaStreamInfo* stream_info = Pa_GetStreamInfo(stream_);
      if (stream_info)
        latency_ns_ = static_cast<int64_t>(
            (input_ ? stream_info->inputLatency : stream_info->outputLatency) * 1e9);
      return true;
    }
    if (!target.server_name.empty()) {
      error = "sound server device '" + name_ + "' cannot be opened (is it still there?)";
      return false;
    }
    error = "sound device '" + name_ + "' does not take " + std::to_string(rate_) +
            " Hz (set audio_rate=)";
    return false;
  }

  // Received audio is taken in blocks of a tenth of a second: the
  // demodulator needs no lower latency (a character lasts 165 ms), and
  // every callback wakes this program and the sound server.  Transmitted
  // audio keeps the library's choice for its latency: PTT and tones must
  // meet.
  unsigned long frames_per_buffer() const {
    return input_ ? static_cast<unsigned long>(rate_ / kInputBlocksPerSecond)
                  : paFramesPerBufferUnspecified;
  }
  static constexpr int kInputBlocksPerSecond = 10;

  bool start(std::string& error) override {
    QuietStandardError quiet;
    if (const PaError e = Pa_StartStream(stream_); e != paNoError) {
      error = "sound device '" + name_ + "': " + Pa_GetErrorText(e);
      return false;
    }
    return true;
  }
  bool running() const override { return Pa_IsStreamActive(stream_) == 1; }
  int64_t latency_ns() const override { return latency_ns_; }
  const std::string& device_name() const override { return name_; }

 private:
  static int callback(const void* input, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    // Counted before the flag is read, the flag set before the count is
    // read (both sequentially consistent): a detached client is never called.
    ++self->in_callback_;
    int result = paContinue;
    if (!self->detached_) {
      result = serve(input, output, frames, time, flags, self);
    } else if (output) {
      std::fill_n(static_cast<float*>(output), frames * static_cast<size_t>(self->channels_), 0.0f);
    }
    --self->in_callback_;
    return result;
  }

  static int serve(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, PortAudioStream* self) {
    const size_t channels = static_cast<size_t>(self->channels_);
    if (self->input_) {
      const auto* in = static_cast<const float*>(input);
      if (!in) return paContinue;
      if (channels == 1) {
        self->client_.record(in, frames);
        return paContinue;
      }
      float mono[512];
      for (unsigned long done = 0; done < frames;) {
        const unsigned long n = std::min<unsigned long>(frames - done, 512);
        for (unsigned long i = 0; i < n; ++i) mono[i] = in[(done + i) * channels];
        self->client_.record(mono, n);
        done += n;
      }
      return paContinue;
    }
    auto* out = static_cast<float*>(output);
    // When the first sample of this buffer reaches the converter.
    int64_t delay_ns = self->latency_ns_;
    if (time && time->outputBufferDacTime > 0.0 && time->outputBufferDacTime >= time->currentTime)
      delay_ns = static_cast<int64_t>((time->outputBufferDacTime - time->currentTime) * 1e9);
    const int64_t plays_at = monotonic_ns() + delay_ns;
    if (channels == 1) {
      self->client_.play(out, frames, plays_at);
      return paContinue;
    }
    float mono[512];
    for (unsigned long done = 0; done < frames;) {
      const unsigned long n = std::min<unsigned long>(frames - done, 512);
      self->client_.play(mono, n, plays_at + static_cast<int64_t>(done) * kSecondNs / self->rate_);
      for (unsigned long i = 0; i < n; ++i)
        for (size_t c = 0; c < channels; ++c) out[(done + i) * channels + c] = mono[i];
      done += n;
    }
    return paContinue;
  }

  PortAudioUse portaudio_;
  SoundClient& client_;
  bool input_;
  int rate_;
  int channels_ = 1;
  PaStream* stream_ = nullptr;
  std::atomic<bool> detached_{false};
  std::atomic<int> in_callback_{0};
  int64_t latency_ns_ = 0;
  std::string name_;
};

}  // namespace

SoundStreamOpener portaudio_opener(const AudioEnd& end, SoundDirection direction, int rate) {
  return [end, direction, rate](SoundClient& client, std::string& error) -> std::unique_ptr<SoundStream> {
    if (sound_server_hung(error)) return nullptr;
    auto stream = std::make_unique<PortAudioStream>(client, direction == SoundDirection::kInput, rate);
    if (!stream->open(end, error)) return nullptr;
    return stream;
  };
}

bool list_sound_devices(std::string& text, std::string& error) {
  // The server first, within a bound: one that is stopped or hung would
  // hold PortAudio's start (its ALSA devices reach the server) for ever.
  const ServerDevices server = ask_sound_server(kServerAnswerMs);
  if (server.hung) {
    error = server_hung_text() + ": the sound devices, which reach it too, cannot be listed";
    return false;
  }
  PortAudioUse portaudio;
  if (!portaudio.ok()) {
    error = "the sound system did not start";
    return false;
  }
  QuietStandardError quiet;
  const PaDeviceIndex default_in = Pa_GetDefaultInputDevice();
  const PaDeviceIndex default_out = Pa_GetDefaultOutputDevice();
  text.clear();
  std::string devices;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info) continue;
    std::string line = std::to_string(i);
    line.resize(std::max<size_t>(line.size() + 1, 4), ' ');
    line += info->name;
    line += "  (" + std::to_string(info->maxInputChannels) + " in, " +
            std::to_string(info->maxOutputChannels) + " out";
    if (i == default_in) line += ", default input";
    if (i == default_out) line += ", default output";
    devices += line + ")\n";
  }
  if (!devices.empty()) text = "Sound devices, for audio_in= and audio_out= by number or name:\n" + devices;
  if (devices.empty() && !server.answered) {
    error = "no sound devices were found, and no sound server answered: " + server.why;
    return false;
  }
  text += server_device_list(server);
  return true;
}

#else  // KENBEY_HAVE_PORTAUDIO

namespace {
const char kNoDevices[] = "this build has no sound devices (it was built without PortAudio)";
}

SoundStreamOpener portaudio_opener(const AudioEnd&, SoundDirection, int) {
  return [](SoundClient&, std::string& error) -> std::unique_ptr<SoundStream> {
    error = kNoDevices;
    return nullptr;
  };
}

bool list_sound_devices(std::string&, std::string& error) {
  error = kNoDevices;
  return false;
}

bool sound_server_hung(std::string&) { return false; }

#endif  // KENBEY_HAVE_PORTAUDIO

}  // namespace host
