#include "host/tu/sound_stream.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "host/tu/quiet_stderr.h"
#include "host/real_clock.h"

#if KENBEY_HAVE_PORTAUDIO
#include <portaudio.h>
#endif

namespace host {

void SoundClient::play(float* out, size_t frames, int64_t) { std::fill(out, out + frames, 0.0f); }

#if KENBEY_HAVE_PORTAUDIO

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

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

int channels_of(const PaDeviceInfo* info, bool input) {
  return input ? info->maxInputChannels : info->maxOutputChannels;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string device_list(bool input) {
  std::string list;
  int shown = 0;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || channels_of(info, input) < 1) continue;
    if (shown++ == 8) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + std::to_string(i) + " '" + info->name + "'";
  }
  return list.empty() ? "none" : list;
}

// The device an audio end names: the default, a number, the exact name, or
// the one device whose name contains the text (letter case aside).
PaDeviceIndex find_device(const AudioEnd& end, bool input, std::string& error) {
  const char* what = input ? "sound input device" : "sound output device";
  if (end.kind == AudioEnd::Kind::kDefaultDevice) {
    const PaDeviceIndex d = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (d == paNoDevice) error = std::string("no ") + what + " was found";
    return d;
  }
  const std::string& name = end.name;
  char* stop = nullptr;
  const long number = std::strtol(name.c_str(), &stop, 10);
  if (!name.empty() && *stop == '\0') {
    const PaDeviceInfo* info = number >= 0 && number < Pa_GetDeviceCount()
                                   ? Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(number))
                                   : nullptr;
    if (info && channels_of(info, input) > 0) return static_cast<PaDeviceIndex>(number);
    error = std::string("there is no ") + what + " number " + name + " (there are: " +
            device_list(input) + ")";
    return paNoDevice;
  }
  PaDeviceIndex found = paNoDevice;
  int matches = 0;
  const std::string wanted = lower(name);
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || channels_of(info, input) < 1) continue;
    if (strcasecmp(info->name, name.c_str()) == 0) return i;
    if (lower(info->name).find(wanted) != std::string::npos) {
      found = i;
      ++matches;
    }
  }
  if (matches == 1) return found;
  error = std::string(matches == 0 ? "no " : "more than one ") + what + " is named '" + name +
          "' (there are: " + device_list(input) + ")";
  return paNoDevice;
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
    const PaDeviceIndex device = find_device(end, input_, error);
    if (device == paNoDevice) return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    name_ = info->name;
    PaStreamParameters p{};
    p.device = device;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = input_ ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    for (channels_ = 1; channels_ <= 2; ++channels_) {
      p.channelCount = channels_;
      const PaStreamParameters* in = input_ ? &p : nullptr;
      const PaStreamParameters* out = input_ ? nullptr : &p;
      if (Pa_IsFormatSupported(in, out, rate_) != paFormatIsSupported) continue;
      const PaError e = Pa_OpenStream(&stream_, in, out, rate_, paFramesPerBufferUnspecified,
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
    error = "sound device '" + name_ + "' does not take " + std::to_string(rate_) +
            " Hz (set audio_rate=)";
    return false;
  }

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
    auto stream = std::make_unique<PortAudioStream>(client, direction == SoundDirection::kInput, rate);
    if (!stream->open(end, error)) return nullptr;
    return stream;
  };
}

bool list_sound_devices(std::string& text, std::string& error) {
  PortAudioUse portaudio;
  if (!portaudio.ok()) {
    error = "the sound system did not start";
    return false;
  }
  QuietStandardError quiet;
  const PaDeviceIndex default_in = Pa_GetDefaultInputDevice();
  const PaDeviceIndex default_out = Pa_GetDefaultOutputDevice();
  text.clear();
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
    text += line + ")\n";
  }
  if (text.empty()) {
    error = "no sound devices were found";
    return false;
  }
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

#endif  // KENBEY_HAVE_PORTAUDIO

}  // namespace host
