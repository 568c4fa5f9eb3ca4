/*
 * Turns WAV bytes into mono floats and writes a header for 16-bit output. The parser is a small
 * state machine: feed() gathers each fixed-length piece in buffer_ across calls, and when it is
 * whole, the handler for the current step picks the next step and length. The format must have
 * been accepted before the data chunk ends the parse; its SampleFormat then tells convert_frames()
 * how to read the samples that follow. Integers are built from single bytes, low byte first.
 */
#include "modem/wav_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace modem {

namespace {

// Shifting leaves the host's byte order out of it: 0x44 0xAC gives 0xAC44, 44100.
uint32_t le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The part of a format chunk that is read (the extensible format's sub-type
// ends at byte 26); the rest of a longer chunk is skipped.
constexpr uint32_t kFormatRead = 40;

}  // namespace

bool is_wav_magic(const uint8_t* four) {
  // RF64 and BW64, the long recorders' form past 4 GB, hold their lengths in
  // a ds64 chunk (skipped here) and all ones in the data chunk's: the
  // samples are read to the end.
  return std::memcmp(four, "RIFF", 4) == 0 || std::memcmp(four, "RF64", 4) == 0 || std::memcmp(four, "BW64", 4) == 0;
}

// Final: feed() takes nothing more once the state is kBad. Only the pointer is kept, so the text
// must outlive the parser, as string literals do.
bool WavHeaderParser::fail(const char* why) {
  state_ = State::kBad;
  error_ = why;
  return false;
}

size_t WavHeaderParser::feed(const uint8_t* data, size_t n) {
  size_t taken = 0;
  while (state_ == State::kMore && taken < n) {
    if (step_ == Step::kSkip) {
      // Skipped bytes never enter buffer_, so a chunk may be of any length and spread over many
      // calls.
      const uint64_t k = std::min<uint64_t>(skip_, n - taken);
      skip_ -= k;
      taken += static_cast<size_t>(k);
      if (skip_ == 0) {
        step_ = Step::kChunkHeader;
        have_ = 0;
        want_ = 8;
      }
      continue;
    }
    // want_ is 12, 8 or at most kFormatRead, which keeps the copy within buffer_'s 64 bytes.
    const size_t k = std::min(want_ - have_, n - taken);
    std::memcpy(buffer_ + have_, data + taken, k);
    have_ += k;
    taken += k;
    // The input ran out in mid-piece; have_ keeps the place for the next call.
    if (have_ < want_) break;
    switch (step_) {
      case Step::kRiff:
        if (!is_wav_magic(buffer_) || std::memcmp(buffer_ + 8, "WAVE", 4) != 0) {
          fail("not a WAV file (no RIFF/WAVE header)");
          break;
        }
        step_ = Step::kChunkHeader;
        have_ = 0;
        want_ = 8;
        break;
      case Step::kChunkHeader:
        chunk_header();
        break;
      case Step::kFormat:
        format_chunk();
        break;
      case Step::kSkip:
        break;
    }
  }
  return taken;
}

void WavHeaderParser::chunk_header() {
  const uint32_t size = le32(buffer_ + 4);
  // Chunks are padded to an even length, and the stated size leaves the pad byte out: 35 bytes
  // take up 36.
  const uint64_t padded = size + (size & 1u);
  if (std::memcmp(buffer_, "fmt ", 4) == 0) {
    if (size < 16) {
      fail("bad WAV format chunk");
      return;
    }
    format_size_ = size;
    step_ = Step::kFormat;
    have_ = 0;
    want_ = std::min(size, kFormatRead);
    // What is left after the part read, pad included: size 18 leaves 0, size 17 leaves 1, size 41
    // leaves 42 - 40 = 2.
    skip_ = padded - want_;
    return;
  }
  if (std::memcmp(buffer_, "data", 4) == 0) {
    // Samples cannot be read without their format, and a pipe cannot be wound back to them later.
    if (!have_format_) {
      fail("WAV data before its format");
      return;
    }
    data_bytes_ = (size == 0 || size == 0xFFFFFFFFu) ? -1 : static_cast<int64_t>(size);
    state_ = State::kDone;
    return;
  }
  step_ = Step::kSkip;
  skip_ = padded;
  if (skip_ == 0) {
    step_ = Step::kChunkHeader;
    have_ = 0;
    want_ = 8;
  }
}

void WavHeaderParser::format_chunk() {
  const uint8_t* f = buffer_;
  uint32_t tag = le16(f);
  format_.channels = static_cast<int>(le16(f + 2));
  format_.rate = static_cast<int>(le32(f + 4));
  const int bits = static_cast<int>(le16(f + 14));
  // The real tag opens the sub-type at byte 24. An extensible chunk too short to hold it keeps
  // 0xFFFE and is refused below as unsupported.
  if (tag == 0xFFFE && format_size_ >= 26) tag = le16(f + 24);  // extensible
  // Rounded up to whole bytes: 12 bits take 2, 20 bits take 3.
  format_.bytes = (bits + 7) / 8;
  if (format_.channels < 1) {
    fail("WAV file has no channels");
    return;
  }
  // The text below states kMaxChannels as a number, so the two change together.
  if (format_.channels > kMaxChannels) {
    fail("WAV file has too many channels (at most 16)");
    return;
  }
  if (format_.rate < 1) {
    fail("WAV file has no sample rate");
    return;
  }
  if (tag == 1 && format_.bytes >= 1 && format_.bytes <= 4) {
    // WAV's one-byte PCM is unsigned with silence at 128; wider PCM is signed.
    format_.encoding = format_.bytes == 1 ? SampleEncoding::kUnsigned8 : SampleEncoding::kSigned;
  } else if (tag == 3 && (format_.bytes == 4 || format_.bytes == 8)) {
    format_.encoding = SampleEncoding::kFloat;
  } else {
    fail("unsupported WAV sample format (PCM 8 to 32 bits or float only)");
    return;
  }
  have_format_ = true;
  step_ = Step::kSkip;
  if (skip_ == 0) {
    step_ = Step::kChunkHeader;
    have_ = 0;
    want_ = 8;
  }
}

namespace {

float sample_at(const uint8_t* p, const SampleFormat& format) {
  switch (format.encoding) {
    case SampleEncoding::kUnsigned8:
      // 0 gives -1.0, 128 gives 0 and 255 gives 127/128.
      return (p[0] - 128) / 128.0f;
    case SampleEncoding::kFloat: {
      float f;
      if (format.bytes == 4) {
        std::memcpy(&f, p, 4);
      } else {
        double d;
        std::memcpy(&d, p, 8);
        f = static_cast<float>(d);
      }
      // A NaN in a file (a writer's fault) is silence: the filters after
      // would carry it for seconds.
      return f == f ? f : 0.0f;
    }
    case SampleEncoding::kSigned:
      break;
  }
  const int bytes = format.bytes;
  uint32_t u = 0;
  // The bytes go to the top of the word, so the sign lands in bit 31 and one divisor serves every
  // width: 00 00 40 in three bytes becomes 0x40000000, 0.5.
  for (int b = 0; b < bytes; ++b) u |= static_cast<uint32_t>(p[b]) << (8 * (4 - bytes + b));
  return static_cast<float>(static_cast<int32_t>(u)) / 2147483648.0f;
}

}  // namespace

bool chunk_follows(const uint8_t next[8], int64_t bytes_after) {
  for (int i = 0; i < 4; ++i)
    if (next[i] < 0x20 || next[i] > 0x7E) return false;
  // With the length unknown, the id alone decides.
  return bytes_after < 0 || le32(next + 4) <= static_cast<uint64_t>(bytes_after);
}

void convert_frames(const uint8_t* data, size_t frames, const SampleFormat& format, float* out) {
  const size_t frame = format.frame_bytes();
  if (format.encoding == SampleEncoding::kSigned && format.bytes == 2 && format.channels == 1) {
    // The usual case, kept to a loop the compiler can vectorize.
    for (size_t i = 0; i < frames; ++i) {
      const uint8_t* p = data + i * frame;
      // Through 16 unsigned bits so that the top bit becomes the sign: 00 80 is 0x8000, -32768,
      // and comes out as -1.0.
      const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
      out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
    }
    return;
  }
  // Several channels are mixed: a radio's audio may be on either side of a
  // stereo input, or on both.
  const float share = 1.0f / static_cast<float>(format.channels);
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* p = data + i * frame;
    float sum = 0.0f;
    for (int c = 0; c < format.channels; ++c) sum += sample_at(p + static_cast<size_t>(c) * format.bytes, format);
    out[i] = format.channels == 1 ? sum : sum * share;
  }
}

int16_t to_int16(float v) {
  float s = v * 32767.0f;
  // The negated test is true for NaN as well, which must not reach lrint().
  if (!(s < 32767.0f)) s = s != s ? 0.0f : 32767.0f;  // NaN gives silence
  if (s < -32768.0f) s = -32768.0f;
  return static_cast<int16_t>(std::lrint(s));
}

void wav_header_16bit_mono(uint8_t out[kWavHeaderBytes], int rate, uint32_t data_bytes) {
  std::memcpy(out, "RIFF", 4);
  // The RIFF length counts what follows its own field, 44 - 8 = 36 bytes of header and the
  // samples; an unknown length stays all ones, where adding 36 would wrap to 35.
  put_le(out + 4, data_bytes == 0xFFFFFFFFu ? 0xFFFFFFFFu : 36 + data_bytes, 4);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  put_le(out + 16, 16, 4);
  put_le(out + 20, 1, 2);  // PCM
  put_le(out + 22, 1, 2);  // mono
  put_le(out + 24, static_cast<uint32_t>(rate), 4);
  // Bytes per second, at 2 bytes a frame: 48000 gives 96000.
  put_le(out + 28, static_cast<uint32_t>(rate) * 2, 4);
  put_le(out + 32, 2, 2);
  put_le(out + 34, 16, 2);
  std::memcpy(out + 36, "data", 4);
  put_le(out + 40, data_bytes, 4);
}

}  // namespace modem
