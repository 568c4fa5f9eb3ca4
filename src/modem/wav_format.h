// Audio as bytes: the RIFF/WAVE header, read incrementally so that it can
// arrive through a pipe a few bytes at a time, sample frames turned into
// floats, and the header of a 16-bit mono file.  Pure code on byte buffers;
// the caller does the reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modem {

enum class SampleEncoding : uint8_t { kSigned, kUnsigned8, kFloat };

struct SampleFormat {
  int rate = 0;
  int channels = 1;
  int bytes = 2;  // per sample of one channel
  SampleEncoding encoding = SampleEncoding::kSigned;

  size_t frame_bytes() const { return static_cast<size_t>(bytes) * static_cast<size_t>(channels); }
  // Raw signed 16-bit little-endian mono.
  static SampleFormat raw16(int rate) { return SampleFormat{rate, 1, 2, SampleEncoding::kSigned}; }
};

// A frame is at most this many channels of 8 bytes.
constexpr int kMaxChannels = 16;
constexpr size_t kMaxFrameBytes = kMaxChannels * 8;

// Whether four bytes open a WAV file: RIFF, or RF64 or BW64 for files past
// 4 GB.
bool is_wav_magic(const uint8_t* four);

// Feeds the bytes of a WAV file from its start until the samples begin.
// Chunks other than "fmt " and "data" are skipped without being held.
class WavHeaderParser {
 public:
  enum class State : uint8_t { kMore, kDone, kBad };

  // Takes bytes from data[0..n) up to the first sample; returns how many it
  // took.  When state() is kDone the rest belongs to the samples.
  size_t feed(const uint8_t* data, size_t n);
  State state() const { return state_; }
  // kDone: the format, and how many bytes of samples follow (-1: up to the
  // end, as streaming writers leave the size at 0 or all ones).
  const SampleFormat& format() const { return format_; }
  int64_t data_bytes() const { return data_bytes_; }
  // kBad: why (a short English text).
  const char* error() const { return error_; }

 private:
  enum class Step : uint8_t { kRiff, kChunkHeader, kFormat, kSkip };
  bool fail(const char* why);
  void chunk_header();
  void format_chunk();

  State state_ = State::kMore;
  Step step_ = Step::kRiff;
  uint8_t buffer_[64] = {};  // the RIFF header, a chunk header or the format
  size_t have_ = 0;
  size_t want_ = 12;
  uint64_t skip_ = 0;
  uint32_t format_size_ = 0;
  bool have_format_ = false;
  SampleFormat format_;
  int64_t data_bytes_ = -1;
  const char* error_ = "";
};

// Whether the eight bytes at `next`, just past the end of the samples that a
// WAV header states, begin another chunk: an id of four printable characters
// and a size that fits the `bytes_after` that follow them (-1: not known, as
// through a pipe).  Where they do not, the header's length was short of the
// samples (a recorder stopped before it wrote the length) and they go on.
bool chunk_follows(const uint8_t next[8], int64_t bytes_after);

// `frames` whole frames at `data` as mono samples (the mean of the
// channels), full scale 1.0.
void convert_frames(const uint8_t* data, size_t frames, const SampleFormat& format, float* out);

// A float sample as signed 16 bits, clipped.
int16_t to_int16(float v);

// The 44-byte header of a 16-bit mono PCM file; data_bytes 0xFFFFFFFF when
// the length is not known yet.
constexpr size_t kWavHeaderBytes = 44;
void wav_header_16bit_mono(uint8_t out[kWavHeaderBytes], int rate, uint32_t data_bytes);

}  // namespace modem
