/*
 * Opens the two ends of the station's audio, a source to read samples from and a sink to play
 * tones to, each on a file, a named pipe or a PortAudio device. The open functions at the end pick
 * the class, and an object is handed out only once its begin or open has succeeded. File and pipe
 * ends work inside the caller's read and pump calls, paced by the now_ns passed in; device ends
 * are paced by PortAudio, whose callbacks fill a ring or render tones directly. A sink needs start
 * before it has anything to play.
 */
#include "host/audio/audio_io.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/real_clock.h"
#include "host/spsc_ring.h"
#include "host/audio/quiet_stderr.h"
#include "modem/wav_format.h"

#if KENBEY_HAVE_PORTAUDIO
#include <portaudio.h>
#endif

namespace host {

namespace {

// Also the scale of the sample credit in FileSource: reading one frame costs this many units.
constexpr int64_t kSecondNs = 1'000'000'000;
// Samples converted at a time.
constexpr size_t kBlock = 4096;

// A text shorter than the suffix fails the size test first, so the pointer is never moved to
// before its start.
bool ends_with_nocase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// ---- input from a file or a named pipe ---------------------------------------------

class FileSource : public AudioSource {
 public:
  // Takes ownership of the descriptor; the destructor closes it, also when begin has failed.
  // raw_rate matters only for input that does not start with RIFF, since a WAV header brings its
  // own rate.
  FileSource(int fd, std::string path, bool fifo, int raw_rate)
      : fd_(fd), path_(std::move(path)), fifo_(fifo), raw_rate_(raw_rate) {}
  ~FileSource() override { ::close(fd_); }

  // A regular file's header is read at once, so that a bad one is reported
  // at start; a pipe's comes when its writer sends it.
  bool begin(std::string& error) {
    // For a file the loop ends when samples start, at the end of the file, or at a bad header,
    // which sets input_ended_ as well. bad_header_ then tells the parser's complaint from a file
    // that simply ran out.
    if (fifo_) return true;
    while (head_ != Head::kSamples && !input_ended_) take_header_bytes();
    if (head_ == Head::kSamples) return true;
    error = path_ + ": " + (bad_header_ ? header_.error() : "not an audio file (too short)");
    return false;
  }

  // Zero means the rate is not known yet: a pipe's writer has not sent enough for the format to be
  // settled.
  int sample_rate() const override { return head_ == Head::kSamples ? format_.rate : 0; }

  void set_listening(bool on, int64_t now_ns) override {
    // Settles first, so that the time up to now is counted under the old state. A file therefore
    // stands still while nobody listens and goes on from the same place, whereas a pipe earns
    // credit all the time.
    settle(now_ns);
    listening_ = on;
  }

  bool ended() const override { return ended_; }

  std::string take_notice() override {
    std::string n;
    n.swap(notice_);
    return n;
  }

  size_t read(float* out, size_t max, int64_t now_ns) override {
    // Returns at most max frames, and never more than the time passed has earned. Zero means
    // nothing is due or nothing has come; only ended() tells that no more will follow.
    if (ended_) return 0;
    if (head_ != Head::kSamples) {
      take_header_bytes();
      if (head_ != Head::kSamples) {
        if (bad_header_) end_with(path_ + ": " + header_.error());
        return 0;
      }
      // The clock for the credit starts with the samples, so the time spent waiting for a pipe's
      // header earns nothing.
      credit_at_ns_ = now_ns;
    }
    settle(now_ns);
    const size_t frame = format_.frame_bytes();
    // The whole part of the credit is the number of frames due; a credit of 44,100,000,000 gives
    // 44 and the rest stays for the next call. kBlock keeps the request within the size of bytes_.
    size_t want = std::min<size_t>({max, kBlock, static_cast<size_t>(credit_ / kSecondNs)});
    // Stops at the end of the WAV data, so that chunks stored after it are not played as sound.
    if (remaining_ >= 0) want = std::min<size_t>(want, static_cast<size_t>(remaining_) / frame);
    if (want == 0) {
      // Less than one whole frame left counts as the end: with 2-byte frames and 3 bytes of data,
      // one frame is played and the odd byte dropped. A want of zero for lack of credit does not
      // end the input.
      if (remaining_ >= 0 && static_cast<size_t>(remaining_) < frame) end_with("audio input ended: " + path_);
      return 0;
    }
    const size_t need = want * frame;
    // Bytes left over from the header or from a split frame are used first, and only what is
    // missing is read.
    if (have_ < need) {
      const ssize_t got = ::read(fd_, bytes_.data() + have_, need - have_);
      if (got > 0) {
        have_ += static_cast<size_t>(got);
      } else if (got == 0 && !fifo_) {
        // A pipe without a writer reads as empty; a file has ended.
        end_with("audio input ended: " + path_);
      } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
        end_with("audio input failed: " + path_ + ": " + std::strerror(errno));
      }
    }
    // Also reached after an end or a failure above, so whole frames already in bytes_ are still
    // delivered by that last call.
    const size_t frames = std::min(want, have_ / frame);
    modem::convert_frames(bytes_.data(), frames, format_, out);
    const size_t used = frames * frame;
    // A read may stop in the middle of a frame. With 5 bytes and 2-byte frames, two frames are
    // converted and the fifth byte moves to the front, where the next read continues it.
    std::memmove(bytes_.data(), bytes_.data() + used, have_ - used);
    have_ -= used;
    if (remaining_ >= 0) remaining_ -= static_cast<int64_t>(used);
    // Only frames delivered are paid for. What a late writer did not supply stays as credit, up to
    // the burst limit, and lets it catch up.
    credit_ -= static_cast<int64_t>(frames) * kSecondNs;
    return frames;
  }

 private:
  enum class Head : uint8_t { kSniff, kWav, kSamples };
  // Reading may run ahead of real time by this much (a pipe's writer that
  // is late catches up, a station busy for a moment loses nothing).
  static constexpr int64_t kBurstSeconds = 1;

  void end_with(const std::string& why) {
    // The first reason stands; a later one does not replace a notice that may not have been
    // fetched yet.
    if (ended_) return;
    ended_ = true;
    notice_ = why;
  }

  // Time passed while playing becomes samples that may be read.
  void settle(int64_t now_ns) {
    // Credit is nanoseconds times rate. At 48000 Hz, 10 ms add 10,000,000 * 48000 =
    // 480,000,000,000 units, which is 480 frames; keeping the product undivided means that no
    // fraction of a frame is lost between calls.
    if (head_ == Head::kSamples && (fifo_ || listening_) && now_ns > credit_at_ns_) {
      // A long gap is cut to two seconds before the multiplication, which keeps the product small;
      // the cap in the next line then leaves one second's worth at most.
      const int64_t dt = std::min(now_ns - credit_at_ns_, 2 * kSecondNs);
      credit_ = std::min(credit_ + dt * format_.rate, kBurstSeconds * format_.rate * kSecondNs);
    }
    // Moves on even when nothing was earned, otherwise a pause would be credited in one go once
    // listening starts again.
    credit_at_ns_ = now_ns;
  }

  // Reads what there is of the header: the first four bytes tell WAV from
  // raw; a WAV header goes through the parser, whatever follows it (or the
  // raw file's first bytes) waits in bytes_ as samples.
  void take_header_bytes() {
    uint8_t chunk[256];
    // While sniffing, only the missing ones of the four bytes are asked for, since a pipe may
    // deliver them singly. have_ counts sniffed bytes here and sample bytes later.
    const size_t room = head_ == Head::kSniff ? 4 - have_ : sizeof chunk;
    const ssize_t got = ::read(fd_, head_ == Head::kSniff ? sniff_ + have_ : chunk, room);
    if (got == 0 && !fifo_) input_ended_ = true;
    // Nothing there yet on a pipe, or a failed read: the state stays as it is and the next call
    // tries again.
    if (got <= 0) return;
    if (head_ == Head::kSniff) {
      have_ += static_cast<size_t>(got);
      if (have_ < 4) return;
      have_ = 0;
      if (std::memcmp(sniff_, "RIFF", 4) == 0) {
        head_ = Head::kWav;
        header_.feed(sniff_, 4);
      } else {
        // The four sniffed bytes of a raw file are sound already, so they go back in front.
        // start_samples must run first because it gives bytes_ its size. The -1 means that the
        // length is unknown and the end of the input decides.
        start_samples(modem::SampleFormat::raw16(raw_rate_), -1);
        std::memcpy(bytes_.data(), sniff_, 4);
        have_ = 4;
      }
      return;
    }
    const size_t used = header_.feed(chunk, static_cast<size_t>(got));
    if (header_.state() == modem::WavHeaderParser::State::kBad) {
      bad_header_ = true;
      // Ends the loop in begin; without it a file with a bad header would be read on.
      input_ended_ = true;
      return;
    }
    if (header_.state() == modem::WavHeaderParser::State::kDone) {
      start_samples(header_.format(), header_.data_bytes());
      // The chunk may reach past the header. With a plain 44-byte header, 4 bytes were sniffed and
      // 40 of a 256-byte chunk are used, so 216 bytes of samples are kept for the first read.
      have_ = static_cast<size_t>(got) - used;
      std::memcpy(bytes_.data(), chunk + used, have_);
    }
  }

  void start_samples(const modem::SampleFormat& format, int64_t data_bytes) {
    format_ = format;
    remaining_ = data_bytes;
    // Room for a full block of frames, and at least for the 256-byte chunk whose remainder
    // take_header_bytes copies in.
    bytes_.assign(std::max<size_t>(kBlock * format_.frame_bytes(), 256), 0);
    head_ = Head::kSamples;
  }

  int fd_;
  std::string path_;
  bool fifo_;
  int raw_rate_;
  Head head_ = Head::kSniff;
  uint8_t sniff_[4] = {};
  modem::WavHeaderParser header_;
  bool bad_header_ = false;
  bool input_ended_ = false;  // while reading the header
  modem::SampleFormat format_;
  int64_t remaining_ = -1;     // bytes of samples left, -1 up to the end
  std::vector<uint8_t> bytes_;
  size_t have_ = 0;            // bytes read and not yet converted
  bool listening_ = false;
  bool ended_ = false;
  // Samples that may be read, times 1e9 (time played times the rate).
  int64_t credit_ = 0;
  int64_t credit_at_ns_ = 0;
  std::string notice_;
};

// ---- output to a file or a named pipe ----------------------------------------------

class FileSink : public AudioSink {
 public:
  // Owns the descriptor from here on. With wav false the output is bare 16-bit samples without a
  // header.
  FileSink(int fd, std::string path, int rate, bool wav, bool fifo)
      : fd_(fd), path_(std::move(path)), rate_(rate), wav_(wav), fifo_(fifo) {}

  ~FileSink() override {
    if (wav_ && !fifo_) {
      // The lengths, now that they are known.
      uint8_t header[modem::kWavHeaderBytes];
      // The RIFF size field holds the data length plus 36 and has 32 bits, so a longer recording
      // is entered with the largest length that still fits.
      const uint64_t max = 0xFFFFFFFFull - 36;
      modem::wav_header_16bit_mono(header, rate_,
                                   static_cast<uint32_t>(std::min<uint64_t>(data_bytes_, max)));
      if (pwrite(fd_, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        // Nothing more can be done: the file keeps its streaming header.
      }
    }
    ::close(fd_);
  }

  bool begin(std::string& error) {
    if (!wav_) return true;
    uint8_t header[modem::kWavHeaderBytes];
    // The length is not known yet, so the largest value stands in for it. The destructor
    // overwrites it in a file; a pipe cannot be rewound and keeps it.
    modem::wav_header_16bit_mono(header, rate_, 0xFFFFFFFFu);
    if (!write_all(header, sizeof header)) {
      error = path_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  int sample_rate() const override { return rate_; }

  bool start(TransmitAudio& tx, std::string&) override {
    tx_ = &tx;
    return true;
  }

  void pump(int64_t now_ns) override {
    // Before start there is no source of tones, and nothing is written.
    if (!tx_) return;
    float samples[kBlock];
    uint8_t bytes[2 * kBlock];
    for (;;) {
      // Renders block after block until the tones have caught up with now_ns, so a late call makes
      // up for the time missed.
      const size_t n = tx_->render_until(now_ns, samples, kBlock);
      if (n == 0) return;
      for (size_t i = 0; i < n; ++i) {
        // Samples go out low byte first, as WAV wants, whatever the byte order of the machine: -2
        // is 0xFFFE and is written as FE FF.
        const uint16_t v = static_cast<uint16_t>(modem::to_int16(samples[i]));
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      if (write_all(bytes, 2 * n)) {
        data_bytes_ += 2 * n;
      } else if (!failed_) {
        // Reported once only. The loop goes on rendering and trying to write, so the transmit side
        // keeps its timing even when nobody takes the tones.
        failed_ = true;
        notice_ = errno == EAGAIN ? "audio output: nobody reads " + path_ + "; tones dropped"
                                  : "audio output failed: " + path_ + ": " + std::strerror(errno);
      }
    }
  }

  std::string take_notice() override {
    std::string n;
    n.swap(notice_);
    return n;
  }

 private:
  bool write_all(const uint8_t* p, size_t n) {
    while (n > 0) {
      // One write may take only part of the block; the loop continues with the rest. On failure
      // errno is left for the caller, who words the message from it.
      const ssize_t k = ::write(fd_, p, n);
      if (k < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }

  int fd_;
  std::string path_;
  int rate_;
  bool wav_;
  bool fifo_;
  TransmitAudio* tx_ = nullptr;
  uint64_t data_bytes_ = 0;
  bool failed_ = false;
  std::string notice_;
};

// ---- sound devices ------------------------------------------------------------------

#if KENBEY_HAVE_PORTAUDIO

// PortAudio initialized for as long as one of these lives.
class PortAudioUse {
 public:
  // PortAudio counts its initializations, so each device end can hold its own. Only one that
  // succeeded may be matched by Pa_Terminate, hence ok_; a copy would terminate twice, hence the
  // deleted copying.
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

std::string device_list(bool input) {
  std::string list;
  int shown = 0;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || channels_of(info, input) < 1) continue;
    // Eight devices are named; a ninth suitable one only adds the dots.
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
  // Taken as a number only when strtol used up the whole text: "2" is device 2, while "2i2" stops
  // at the i and is looked up as a name.
  if (!name.empty() && *stop == '\0') {
    const PaDeviceInfo* info = number >= 0 && number < Pa_GetDeviceCount()
                                   ? Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(number))
                                   : nullptr;
    // The number must also belong to a device with channels in the wanted direction; an
    // output-only device is refused as an input.
    if (info && channels_of(info, input) > 0) return static_cast<PaDeviceIndex>(number);
    error = std::string("there is no ") + what + " number " + name + " (there are: " +
            device_list(input) + ")";
    return paNoDevice;
  }
  PaDeviceIndex found = paNoDevice;
  int matches = 0;
  std::string lower_name = name;
  for (char& c : lower_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || channels_of(info, input) < 1) continue;
    // An exact name wins at once, even when several other devices contain the same text.
    if (strcasecmp(info->name, name.c_str()) == 0) return i;
    std::string lower = info->name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find(lower_name) != std::string::npos) {
      found = i;
      ++matches;
    }
  }
  // A part of a name must fit exactly one device. None or several is an error that lists the
  // choices, rather than a guess.
  if (matches == 1) return found;
  error = std::string(matches == 0 ? "no " : "more than one ") + what + " is named '" + name +
          "' (there are: " + device_list(input) + ")";
  return paNoDevice;
}

// Opens a mono stream on the device (two channels when it takes no fewer).
bool open_stream(PaDeviceIndex device, bool input, int rate, PaStreamCallback* callback,
                 void* user, PaStream*& stream, int& channels, std::string& error) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  PaStreamParameters p{};
  p.device = device;
  p.sampleFormat = paFloat32;
  p.suggestedLatency = input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
  // channels is the caller's own field and keeps the count that was opened, which the callbacks
  // need to step through interleaved frames. An unsupported count moves on to the next; a failure
  // to open a supported one is final.
  for (channels = 1; channels <= 2; ++channels) {
    p.channelCount = channels;
    const PaStreamParameters* in = input ? &p : nullptr;
    const PaStreamParameters* out = input ? nullptr : &p;
    if (Pa_IsFormatSupported(in, out, rate) != paFormatIsSupported) continue;
    const PaError e = Pa_OpenStream(&stream, in, out, rate, paFramesPerBufferUnspecified,
                                    paNoFlag, callback, user);
    if (e == paNoError) return true;
    error = std::string("sound device '") + info->name + "': " + Pa_GetErrorText(e);
    return false;
  }
  error = std::string("sound device '") + info->name + "' does not take " +
          std::to_string(rate) + " Hz (set audio_rate=)";
  return false;
}

// The device an end names, opened as a stream of one direction.
bool open_device_stream(const PortAudioUse& portaudio, const AudioEnd& end, bool input, int rate,
                        PaStreamCallback* callback, void* user, PaStream*& stream, int& channels,
                        std::string& error) {
  if (!portaudio.ok()) {
    error = "the sound system did not start";
    return false;
  }
  const PaDeviceIndex device = find_device(end, input, error);
  if (device == paNoDevice) return false;
  return open_stream(device, input, rate, callback, user, stream, channels, error);
}

// Sound input through a ring: PortAudio's callback is its one writer and read its one reader, so
// neither side waits for the other. The device sets the pace, and the time passed to read is not
// used.
class DeviceSource : public AudioSource {
 public:
  explicit DeviceSource(int rate) : rate_(rate) {}
  ~DeviceSource() override {
    // Set once the stream was opened, even if starting it failed. The stream is stopped and closed
    // here, before the ring and the PortAudio use that the callback depends on are destroyed.
    if (!stream_) return;
    QuietStandardError quiet;
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }

  bool open(const AudioEnd& end, std::string& error) {
    QuietStandardError quiet;
    if (!open_device_stream(portaudio_, end, true, rate_, &DeviceSource::callback, this, stream_,
                            channels_, error))
      return false;
    if (const PaError e = Pa_StartStream(stream_); e != paNoError) {
      error = std::string("sound input: ") + Pa_GetErrorText(e);
      return false;
    }
    return true;
  }

  int sample_rate() const override { return rate_; }
  size_t read(float* out, size_t max, int64_t) override { return ring_.pop(out, max); }
  std::string take_notice() override {
    const uint64_t lost = lost_.load(std::memory_order_relaxed);
    // lost_ only grows, so comparing it with the count last reported gives one notice for all
    // losses since then.
    if (lost == reported_lost_) return {};
    reported_lost_ = lost;
    return "sound input overrun: samples lost";
  }

 private:
  static int callback(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<DeviceSource*>(user);
    const auto* in = static_cast<const float*>(input);
    // PortAudio may call without input data; there is nothing to queue then.
    if (!in) return paContinue;
    size_t pushed = 0;
    if (self->channels_ == 1) {
      pushed = self->ring_.push(in, frames);
    } else {
      // Only the first channel of each frame is taken; with two channels these are the samples 0,
      // 2, 4 and so on.
      for (unsigned long i = 0; i < frames; ++i)
        if (self->ring_.push(in[i * static_cast<size_t>(self->channels_)])) ++pushed;
    }
    // When the ring is full, the newest samples are the ones dropped. They are only counted here,
    // and take_notice words the message outside the callback.
    if (pushed < frames) self->lost_.fetch_add(frames - pushed, std::memory_order_relaxed);
    return paContinue;
  }

  PortAudioUse portaudio_;
  int rate_;
  int channels_ = 1;
  PaStream* stream_ = nullptr;
  // About five seconds at 48 kHz: the station may be busy for a moment
  // (a Morse prompt) without a yield point.
  SpscRing<float, 1u << 18> ring_;
  std::atomic<uint64_t> lost_{0};
  uint64_t reported_lost_ = 0;
};

// Sound output rendered inside PortAudio's callback, each buffer for the moment it will be heard.
// open prepares the stream and leaves it stopped until start.
class DeviceSink : public AudioSink {
 public:
  explicit DeviceSink(int rate) : rate_(rate) {}
  ~DeviceSink() override {
    if (!stream_) return;
    QuietStandardError quiet;
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }

  bool open(const AudioEnd& end, std::string& error) {
    QuietStandardError quiet;
    if (!open_device_stream(portaudio_, end, false, rate_, &DeviceSink::callback, this, stream_,
                            channels_, error))
      return false;
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    // Used by the callback when PortAudio gives no usable time for a buffer.
    latency_ns_ = info ? static_cast<int64_t>(info->outputLatency * 1e9) : 0;
    return true;
  }

  int sample_rate() const override { return rate_; }

  bool start(TransmitAudio& tx, std::string& error) override {
    // Set before the stream starts, because the callback uses tx_ without a test and may run at
    // once.
    tx_ = &tx;
    QuietStandardError quiet;
    if (const PaError e = Pa_StartStream(stream_); e != paNoError) {
      error = std::string("sound output: ") + Pa_GetErrorText(e);
      return false;
    }
    return true;
  }

 private:
  static int callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<DeviceSink*>(user);
    auto* out = static_cast<float*>(output);
    // When the first sample of this buffer reaches the converter.
    int64_t delay_ns = self->latency_ns_;
    // Both times are on the stream's own clock, so only their difference is used: 12.050 against
    // 12.030 means 20 ms from now, which is added to the monotonic time that render is given.
    if (time && time->outputBufferDacTime > 0.0 && time->outputBufferDacTime >= time->currentTime)
      delay_ns = static_cast<int64_t>((time->outputBufferDacTime - time->currentTime) * 1e9);
    const int64_t plays_at = monotonic_ns() + delay_ns;
    if (self->channels_ == 1) {
      self->tx_->render(out, frames, plays_at);
      return paContinue;
    }
    // Both channels get the tones.
    float mono[512];
    for (unsigned long done = 0; done < frames;) {
      const unsigned long n = std::min<unsigned long>(frames - done, 512);
      // Each part gets its own start time. At 48000 Hz the second part begins 512 frames in, 512 *
      // 1,000,000,000 / 48000 = 10,666,666 ns after the first.
      self->tx_->render(mono, n, plays_at + static_cast<int64_t>(done) * kSecondNs / self->rate_);
      for (unsigned long i = 0; i < n; ++i)
        for (int c = 0; c < self->channels_; ++c)
          out[(done + i) * static_cast<size_t>(self->channels_) + static_cast<size_t>(c)] = mono[i];
      done += n;
    }
    return paContinue;
  }

  PortAudioUse portaudio_;
  int rate_;
  int channels_ = 1;
  PaStream* stream_ = nullptr;
  int64_t latency_ns_ = 0;
  TransmitAudio* tx_ = nullptr;
};

#endif  // KENBEY_HAVE_PORTAUDIO

const char kNoDevices[] =
    "this build has no sound devices (it was built without PortAudio)";

}  // namespace

// Tells what the build can do, not whether a device is present.
bool have_sound_devices() {
#if KENBEY_HAVE_PORTAUDIO
  return true;
#else
  return false;
#endif
}

std::unique_ptr<AudioSource> open_file_source(const std::string& path, int raw_rate,
                                              std::string& error) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  const bool fifo = S_ISFIFO(st.st_mode);
  if (!fifo && !S_ISREG(st.st_mode)) {
    error = path + " is neither a file nor a named pipe";
    return nullptr;
  }
  // Non-blocking: a pipe whose writer has not come yet must not hold up the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // The source owns fd from here, so the early return below closes it too.
  auto source = std::make_unique<FileSource>(fd, path, fifo, raw_rate);
  if (!source->begin(error)) return nullptr;
  return source;
}

std::unique_ptr<AudioSink> open_file_sink(const std::string& path, int rate, std::string& error) {
  struct stat st{};
  // A path that does not exist yet fails stat and counts as an ordinary file, which the open below
  // creates; an existing file is emptied.
  const bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  // A pipe is opened for reading too, so that opening it needs no reader yet
  // and a reader that goes away raises no SIGPIPE.
  const int fd = fifo ? ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)
                      : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto sink = std::make_unique<FileSink>(fd, path, rate, ends_with_nocase(path, ".wav"), fifo);
  if (!sink->begin(error)) return nullptr;
  return sink;
}

// For a file, rate is only the rate of raw samples; a WAV may have another, so sample_rate() of
// the source tells the true one. A device is opened at exactly this rate or refused.
std::unique_ptr<AudioSource> open_audio_source(const AudioEnd& end, int rate, std::string& error) {
  if (end.kind == AudioEnd::Kind::kFile) return open_file_source(end.name, rate, error);
#if KENBEY_HAVE_PORTAUDIO
  auto source = std::make_unique<DeviceSource>(rate);
  if (!source->open(end, error)) return nullptr;
  return source;
#else
  error = kNoDevices;
  return nullptr;
#endif
}

std::unique_ptr<AudioSink> open_audio_sink(const AudioEnd& end, int rate, std::string& error) {
  if (end.kind == AudioEnd::Kind::kFile) return open_file_sink(end.name, rate, error);
#if KENBEY_HAVE_PORTAUDIO
  auto sink = std::make_unique<DeviceSink>(rate);
  if (!sink->open(end, error)) return nullptr;
  return sink;
#else
  error = kNoDevices;
  return nullptr;
#endif
}

}  // namespace host
