#include "host/tu/audio_io.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modem/wav_format.h"

namespace host {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
// Samples converted at a time.
constexpr size_t kBlock = 4096;

bool ends_with_nocase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// ---- input from a file or a named pipe ---------------------------------------------

class FileSource : public AudioSource {
 public:
  FileSource(int fd, std::string path, bool fifo, int raw_rate)
      : fd_(fd), path_(std::move(path)), fifo_(fifo), raw_rate_(raw_rate) {}
  ~FileSource() override { ::close(fd_); }

  // A regular file's header is read at once, so that a bad one is reported
  // at start; a pipe's comes when its writer sends it.
  bool begin(std::string& error) {
    if (fifo_) return true;
    while (head_ != Head::kSamples && !input_ended_) take_header_bytes();
    if (head_ == Head::kSamples) return true;
    if (read_errno_ != 0) {
      error = "cannot read " + path_ + ": " + std::strerror(read_errno_);
      return false;
    }
    error = path_ + ": " + (bad_header_ ? header_.error() : "not an audio file (too short)");
    return false;
  }

  int sample_rate() const override { return head_ == Head::kSamples ? format_.rate : 0; }

  void set_listening(bool on, int64_t now_ns) override {
    settle(now_ns);
    listening_ = on;
  }

  bool ended() const override { return ended_; }
  bool delivers_while_off() const override { return fifo_; }
  // A pipe between streams (no writer yet, or a new one's header to come).
  bool has_input() const override { return head_ == Head::kSamples || !fifo_; }

  std::string take_notice() override {
    std::string n;
    n.swap(notice_);
    return n;
  }

  size_t read(float* out, size_t max, int64_t now_ns) override {
    if (ended_) return 0;
    if (restart_pending_) restart_from_buffer();
    if (head_ == Head::kSkip) skip_to_writers_end();
    if (head_ == Head::kTrailer) pass_over_trailer();
    if (head_ == Head::kWav && have_pending_header_bytes()) feed_pending_header();
    if (head_ == Head::kSniff || head_ == Head::kWav) take_header_bytes();
    if (head_ != Head::kSamples) {
      if (bad_header_) bad_stream();
      return 0;
    }
    if (!credit_started_) {
      credit_started_ = true;
      credit_at_ns_ = now_ns;
    }
    settle(now_ns);
    const size_t frame = format_.frame_bytes();
    size_t want = std::min<size_t>({max, kBlock, static_cast<size_t>(credit_ / kSecondNs)});
    if (remaining_ >= 0) want = std::min<size_t>(want, static_cast<size_t>(remaining_) / frame);
    if (want == 0) {
      if (remaining_ >= 0 && static_cast<size_t>(remaining_) < frame && !samples_go_on()) {
        trailer_skip_ = static_cast<uint64_t>(remaining_);   // the data's last part frame
        stream_ended(StreamEnd::kData);
      }
      return 0;
    }
    const size_t need = want * frame;
    if (have_ < need) {
      // A regular file is read a buffer ahead (a system call each half
      // second, not each tick); a pipe's bytes as they are asked for.
      size_t ask = need - have_;
      if (!fifo_) {
        ask = bytes_.size() - have_;
        if (remaining_ >= 0) ask = std::min(ask, static_cast<size_t>(remaining_) - have_);
      }
      const ssize_t got = ::read(fd_, bytes_.data() + have_, ask);
      if (got > 0) {
        have_ += static_cast<size_t>(got);
      } else if (got == 0) {
        // A file has ended; a pipe's writer has gone (what was read of it
        // plays out first), and the next one's bytes begin a new stream.
        if (!fifo_ || have_ < frame) stream_ended(StreamEnd::kWriter);
        if (head_ != Head::kSamples) return 0;
      } else if (errno != EAGAIN && errno != EINTR) {
        end_with("audio input failed: " + path_ + ": " + std::strerror(errno));
      }
    }
    // A new writer's WAV header in a pipe ends the stream before it.
    size_t usable = have_;
    const size_t header_at = fifo_ ? wav_header_in_buffer() : std::string::npos;
    if (header_at != std::string::npos) usable = header_at;
    const size_t frames = std::min(want, usable / frame);
    modem::convert_frames(bytes_.data(), frames, format_, out);
    const size_t used = frames * frame;
    std::memmove(bytes_.data(), bytes_.data() + used, have_ - used);
    have_ -= used;
    if (remaining_ >= 0) remaining_ -= static_cast<int64_t>(used);
    credit_ -= static_cast<int64_t>(frames) * kSecondNs;
    if (header_at != std::string::npos && header_at - used < frame) {
      // Looked at in the next read, so that these samples go out in their
      // own stream's rate.
      restart_at_ = header_at - used;
      restart_pending_ = true;
    }
    return frames;
  }

 private:
  // kTrailer: a WAV's data chunk has ended in a pipe; the chunks after it
  // (a LIST chunk of tags) are no samples.
  enum class Head : uint8_t { kSniff, kWav, kSamples, kSkip, kTrailer };
  // Reading may run ahead of real time by this much (a pipe's writer that
  // is late catches up, a station busy for a moment loses nothing).
  static constexpr int64_t kBurstSeconds = 1;

  // Where "RIFF" begins a WAV header ("RIFF", four bytes, "WAVE") among the
  // bytes read, or where one may begin in the last few; npos where none can.
  size_t wav_header_in_buffer() const {
    for (size_t i = 0; i + 4 <= have_; ++i) {
      if (std::memcmp(bytes_.data() + i, "RIFF", 4) != 0) continue;
      if (i + 12 > have_) return i;   // the rest to come
      if (std::memcmp(bytes_.data() + i + 8, "WAVE", 4) == 0) return i;
    }
    for (size_t tail = std::min<size_t>(3, have_); tail > 0; --tail)
      if (std::memcmp(bytes_.data() + have_ - tail, "RIFF", tail) == 0) return have_ - tail;
    return std::string::npos;
  }

  // The header found in the buffer: a stray part frame before it goes, the
  // header is parsed from the buffer and then, if need be, from the pipe.
  void restart_from_buffer() {
    restart_pending_ = false;
    if (have_ < restart_at_ + 12) {
      // Not yet a whole "RIFF....WAVE": the pipe's next bytes decide.
      return;
    }
    if (std::memcmp(bytes_.data() + restart_at_ + 8, "WAVE", 4) != 0) return;
    std::memmove(bytes_.data(), bytes_.data() + restart_at_, have_ - restart_at_);
    have_ -= restart_at_;
    start_stream();
    head_ = Head::kWav;
  }

  bool have_pending_header_bytes() const { return head_ == Head::kWav && have_ > 0; }

  void feed_pending_header() {
    std::vector<uint8_t> pending(bytes_.begin(), bytes_.begin() + static_cast<long>(have_));
    have_ = 0;
    header_fed(pending.data(), pending.size());
  }

  // At the end of the samples a file's header states: a chunk after them
  // ends the samples, anything else (a length never written back) is more
  // of them, played to the end of the file.
  bool samples_go_on() {
    if (fifo_ || end_looked_at_) return false;
    end_looked_at_ = true;
    const size_t need = static_cast<size_t>(remaining_) - have_ + (pad_ ? 1 : 0) + 8;
    if (bytes_.size() < have_ + need) bytes_.resize(have_ + need);
    size_t got = 0;
    while (got < need) {
      const ssize_t k = ::read(fd_, bytes_.data() + have_ + got, need - got);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      got += static_cast<size_t>(k);
    }
    if (got < need) return false;
    struct stat st {};
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    const int64_t after = fstat(fd_, &st) == 0 && at >= 0 ? static_cast<int64_t>(st.st_size - at) : -1;
    if (modem::chunk_follows(bytes_.data() + have_ + need - 8, after)) return false;
    have_ += got;
    remaining_ = -1;
    notice_ = path_ + ": the samples run on past the length in its header";
    return true;
  }

  // The end of a file, or of one stream through a pipe: a new writer's
  // bytes are looked at afresh, a WAV header or raw samples; after the data
  // chunk of a WAV what follows it is looked at first (pass_over_trailer).
  enum class StreamEnd : uint8_t { kData, kWriter };
  void stream_ended(StreamEnd why) {
    if (!fifo_) {
      end_with("audio input ended: " + path_);
      return;
    }
    start_stream();
    if (why == StreamEnd::kData) {
      // What was read past the data (have_ bytes) is looked at with what
      // comes after it.
      head_ = Head::kTrailer;
      return;
    }
    have_ = 0;
  }

  // Bytes after a WAV's data in a pipe: the same file's further chunks
  // (LIST, id3 and the like: an id of four printable characters and a
  // length, each perhaps a pad byte on) are passed over.  Where neither a
  // chunk nor a WAV header comes just past the stated data, the header's
  // length was never written back and the samples go on; where neither
  // comes after the chunks, a new stream begins, raw samples (a next writer
  // that opened the pipe before the last one's bytes were read leaves no end
  // between them).  Bounded at each read, so that a fast writer cannot hold
  // the machine.
  void pass_over_trailer() {
    for (int i = 0; i < 64; ++i) {
      const size_t skipped = static_cast<size_t>(std::min<uint64_t>(trailer_skip_, have_));
      std::memmove(bytes_.data(), bytes_.data() + skipped, have_ - skipped);
      have_ -= skipped;
      trailer_skip_ -= skipped;
      if (trailer_skip_ == 0 && have_ >= 9) {
        bool chunk = false;
        for (size_t at = 0; at <= 1 && !chunk; ++at) {   // a byte on: past a pad byte
          const uint8_t* next = bytes_.data() + at;
          if (modem::is_wav_magic(next)) {
            std::memmove(bytes_.data(), bytes_.data() + at, have_ - at);
            have_ -= at;
            chunks_passed_ = false;
            head_ = Head::kWav;   // the header is read from what is here
            return;
          }
          const uint32_t size = static_cast<uint32_t>(next[4]) | static_cast<uint32_t>(next[5]) << 8 |
                                static_cast<uint32_t>(next[6]) << 16 | static_cast<uint32_t>(next[7]) << 24;
          if (modem::chunk_follows(next, -1) && size <= kLargestChunk) {
            trailer_skip_ = at + 8 + uint64_t{size};
            chunks_passed_ = true;
            chunk = true;
          }
        }
        if (chunk) continue;
        if (!chunks_passed_) {
          head_ = Head::kSamples;
          notice_ = path_ + ": the samples run on past the length in its header";
          return;
        }
        chunks_passed_ = false;
        const std::vector<uint8_t> first(bytes_.begin(), bytes_.begin() + static_cast<long>(have_));
        start_samples(modem::SampleFormat::raw16(raw_rate_), -1, first.data(), first.size());
        return;
      }
      const ssize_t got = ::read(fd_, bytes_.data() + have_, bytes_.size() - have_);
      if (got > 0) {
        have_ += static_cast<size_t>(got);
        continue;
      }
      if (got == 0) {   // the writer has gone: the next one starts afresh
        trailer_skip_ = 0;
        chunks_passed_ = false;
        have_ = 0;
        start_stream();
      }
      return;
    }
  }
  // A chunk longer than this is taken for samples, not skipped: tags with
  // a cover picture at most.
  static constexpr uint32_t kLargestChunk = 16u << 20;

  void start_stream() {
    head_ = Head::kSniff;
    header_ = modem::WavHeaderParser();
    remaining_ = -1;
    credit_ = 0;
    credit_started_ = false;
  }

  // A bad header: a file is refused; through a pipe the rest of that
  // writer's bytes are passed over, and the next writer starts afresh.
  void bad_stream() {
    bad_header_ = false;
    if (!fifo_) {
      end_with(path_ + ": " + header_.error());
      return;
    }
    notice_ = path_ + ": " + header_.error() + "; passed over to the writer's end";
    have_ = 0;
    head_ = Head::kSkip;
  }

  void skip_to_writers_end() {
    uint8_t chunk[4096];
    for (int i = 0; i < 64; ++i) {   // bounded: a fast writer cannot hold the machine
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got > 0) continue;
      if (got == 0) start_stream();
      return;
    }
  }

  void end_with(const std::string& why) {
    if (ended_) return;
    ended_ = true;
    notice_ = why;
  }

  // Time passed while playing becomes samples that may be read.
  void settle(int64_t now_ns) {
    if (head_ == Head::kSamples && (fifo_ || listening_) && now_ns > credit_at_ns_) {
      const int64_t dt = std::min(now_ns - credit_at_ns_, 2 * kSecondNs);
      credit_ = std::min(credit_ + dt * format_.rate, kBurstSeconds * format_.rate * kSecondNs);
    }
    credit_at_ns_ = now_ns;
  }

  // Reads what there is of the header: the first four bytes tell WAV from
  // raw; a WAV header goes through the parser, whatever follows it (or the
  // raw file's first bytes) waits in bytes_ as samples.
  void take_header_bytes() {
    uint8_t chunk[256];
    const size_t room = head_ == Head::kSniff ? 4 - have_ : sizeof chunk;
    const ssize_t got = ::read(fd_, head_ == Head::kSniff ? sniff_ + have_ : chunk, room);
    if (got == 0 && !fifo_) input_ended_ = true;
    if (got < 0 && !fifo_ && errno != EINTR && errno != EAGAIN) {
      // A file that cannot be read (a failing disk or mount) has ended.
      read_errno_ = errno;
      input_ended_ = true;
    }
    if (got == 0 && fifo_ && (head_ == Head::kWav || have_ > 0)) {
      // The writer went in the middle of a header: the next one starts anew.
      have_ = 0;
      start_stream();
    }
    if (got <= 0) return;
    if (head_ == Head::kSniff) {
      have_ += static_cast<size_t>(got);
      if (have_ < 4) return;
      have_ = 0;
      if (modem::is_wav_magic(sniff_)) {
        head_ = Head::kWav;
        header_.feed(sniff_, 4);
      } else {
        start_samples(modem::SampleFormat::raw16(raw_rate_), -1, sniff_, 4);
      }
      return;
    }
    header_fed(chunk, static_cast<size_t>(got));
  }

  void header_fed(const uint8_t* data, size_t n) {
    const size_t used = header_.feed(data, n);
    if (header_.state() == modem::WavHeaderParser::State::kBad) {
      bad_header_ = true;
      input_ended_ = true;
      return;
    }
    if (header_.state() == modem::WavHeaderParser::State::kDone)
      start_samples(header_.format(), header_.data_bytes(), data + used, n - used);
  }

  // The samples begin, the first `n` of their bytes at hand.
  void start_samples(const modem::SampleFormat& format, int64_t data_bytes, const uint8_t* first,
                     size_t n) {
    format_ = format;
    remaining_ = data_bytes;
    pad_ = data_bytes > 0 && (data_bytes & 1) != 0;
    end_looked_at_ = false;
    bytes_.assign(std::max<size_t>({kBlock * format_.frame_bytes(), 256, n}), 0);
    std::memcpy(bytes_.data(), first, n);
    have_ = n;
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
  int read_errno_ = 0;        // why a file's header could not be read
  modem::SampleFormat format_;
  int64_t remaining_ = -1;     // bytes of samples left, -1 up to the end
  bool pad_ = false;           // the data chunk's length is odd: a pad byte follows
  bool end_looked_at_ = false;  // past the stated end of a file's samples
  // Past a pipe's stated samples: bytes still to pass over (the data's last
  // part frame, a chunk), and whether a chunk has been.
  uint64_t trailer_skip_ = 0;
  bool chunks_passed_ = false;
  std::vector<uint8_t> bytes_;
  size_t have_ = 0;            // bytes read and not yet converted
  bool listening_ = false;
  bool ended_ = false;
  // A WAV header found among a pipe's samples, at restart_at_ in bytes_,
  // taken up at the next read.
  bool restart_pending_ = false;
  size_t restart_at_ = 0;
  // Samples that may be read, times 1e9 (time played times the rate); a
  // pipe's stream counts from its first read.
  int64_t credit_ = 0;
  int64_t credit_at_ns_ = 0;
  bool credit_started_ = !fifo_;
  std::string notice_;
};

// ---- output to a file or a named pipe ----------------------------------------------

class FileSink : public AudioSink {
 public:
  FileSink(int fd, std::string path, int rate, bool wav, bool fifo)
      : fd_(fd), path_(std::move(path)), rate_(rate), wav_(wav), fifo_(fifo) {}

  ~FileSink() override {
    if (wav_ && !fifo_) {
      // The lengths, now that they are known.
      uint8_t header[modem::kWavHeaderBytes];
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
    if (!tx_) return;
    float samples[kBlock];
    uint8_t bytes[2 * kBlock];
    for (;;) {
      const size_t n = tx_->render_until(now_ns, samples, kBlock);
      if (n == 0) return;
      for (size_t i = 0; i < n; ++i) {
        const uint16_t v = static_cast<uint16_t>(modem::to_int16(samples[i]));
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      if (write_all(bytes, 2 * n)) {
        data_bytes_ += 2 * n;
      } else if (!failed_) {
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

}  // namespace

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
  auto source = std::make_unique<FileSource>(fd, path, fifo, raw_rate);
  if (!source->begin(error)) return nullptr;
  return source;
}

namespace {

// Whether an existing regular file may be written over: an audio file (a
// WAV file by its header, or empty; a raw file by its name).
bool is_audio_file(const std::string& path) {
  if (ends_with_nocase(path, ".raw")) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[12] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 0 || (n == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0);
}

}  // namespace

bool audio_output_allowed(const std::string& path, std::string& why) {
  struct stat st{};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return true;
  const bool audio_name = ends_with_nocase(path, ".wav") || ends_with_nocase(path, ".raw");
  if (exists && S_ISDIR(st.st_mode)) {
    why = path + " is a directory";
    return false;
  }
  if (!audio_name) {
    why = std::string(exists ? "would overwrite " : "will not make ") + path +
          ": transmitted audio goes only to a named pipe, a device, or a file whose name ends "
          "in .wav or .raw";
    return false;
  }
  if (exists && !is_audio_file(path)) {
    why = "would overwrite " + path + ", which is not a WAV file";
    return false;
  }
  return true;
}

std::unique_ptr<AudioSink> open_file_sink(const std::string& path, int rate, std::string& error) {
  if (!audio_output_allowed(path, error)) return nullptr;
  struct stat st{};
  const bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  // A pipe is opened for reading too, so that opening it needs no reader yet
  // and a reader that goes away raises no SIGPIPE.
  const int fd = fifo ? ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)
                      : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (isatty(fd)) {
    ::close(fd);
    error = path + " is a terminal: transmitted audio would land on its screen";
    return nullptr;
  }
  auto sink = std::make_unique<FileSink>(fd, path, rate, ends_with_nocase(path, ".wav"), fifo);
  if (!sink->begin(error)) return nullptr;
  return sink;
}

std::unique_ptr<AudioSource> open_audio_source(const AudioEnd& end, int rate, std::string& error) {
  if (end.kind == AudioEnd::Kind::kFile) return open_file_source(end.name, rate, error);
  return open_device_source(portaudio_opener(end, SoundDirection::kInput, rate), rate, error);
}

std::unique_ptr<AudioSink> open_audio_sink(const AudioEnd& end, int rate, std::string& error) {
  if (end.kind == AudioEnd::Kind::kFile) return open_file_sink(end.name, rate, error);
  return open_device_sink(portaudio_opener(end, SoundDirection::kOutput, rate), rate, error);
}

}  // namespace host
