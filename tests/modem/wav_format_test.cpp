// The WAV header read as it may come through a pipe: in any pieces, with
// chunks to skip, streaming lengths, and the sample formats converted.
#include "modem/wav_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using modem::SampleEncoding;
using modem::WavHeaderParser;

// Appends the low bytes of v, lowest first, as RIFF stores numbers: put(b, 40, 4) adds 28 00 00 00
// in hex. With fewer than four bytes the upper part of v is dropped.
void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Leaves out the terminating zero, so a chunk name adds exactly its four characters.
void put(std::vector<uint8_t>& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

// RIFF, an optional LIST chunk of odd length, the format, the data header.
std::vector<uint8_t> header(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                            uint32_t data_bytes, bool list_chunk, bool extensible = false) {
  std::vector<uint8_t> b;
  put(b, "RIFF");
  // A length of all ones stands for a total the writer could not know; the parser has to accept
  // it.
  put(b, 0xFFFFFFFFu, 4);
  put(b, "WAVE");
  if (list_chunk) {
    put(b, "LIST");
    // The length counts the five bytes of INFOx but not the pad byte. A parser that skipped five
    // alone would look for the next chunk one byte too early.
    put(b, 5, 4);
    put(b, "INFOx");
    b.push_back(0);  // the pad byte of an odd chunk
  }
  put(b, "fmt ");
  // The plain format has 16 bytes. The extensible one adds a two-byte size and the 22 bytes it
  // announces, 40 in all.
  put(b, extensible ? 40 : 16, 4);
  put(b, extensible ? 0xFFFE : tag, 2);
  put(b, channels, 2);
  put(b, rate, 4);
  put(b, rate * channels * bits / 8, 4);
  put(b, channels * bits / 8, 2);
  put(b, bits, 2);
  if (extensible) {
    put(b, 22, 2);
    // The 22 bytes are the valid bits (2), the channel mask (4) and a 16-byte subformat whose
    // first two bytes hold the real tag.
    put(b, bits, 2);
    put(b, 0, 4);
    put(b, tag, 2);
    for (int i = 0; i < 14; ++i) b.push_back(0);
  }
  put(b, "data");
  put(b, data_bytes, 4);
  return b;
}

TEST(WavHeaderParser, ReadsTheFormatInAnyPiecesAndSkipsOtherChunks) {
  const std::vector<uint8_t> h = header(1, 2, 8000, 16, 0xFFFFFFFFu, true, true);
  for (size_t piece : {h.size(), size_t{1}, size_t{7}}) {
    WavHeaderParser parser;
    size_t taken = 0;
    for (size_t at = 0; at < h.size() && parser.state() == WavHeaderParser::State::kMore; at += piece)
      taken += parser.feed(h.data() + at, std::min(piece, h.size() - at));
    ASSERT_EQ(parser.state(), WavHeaderParser::State::kDone) << piece << ": " << parser.error();
    EXPECT_EQ(taken, h.size()) << "nothing of the samples is taken";
    EXPECT_EQ(parser.format().rate, 8000);
    EXPECT_EQ(parser.format().channels, 2);
    EXPECT_EQ(parser.format().bytes, 2);
    EXPECT_EQ(parser.format().encoding, SampleEncoding::kSigned);
    EXPECT_EQ(parser.data_bytes(), -1) << "a streaming writer's length means: to the end";
  }
  // A recorder's RF64 form past 4 GB: its lengths in a ds64 chunk, all
  // ones in the data chunk's, so the samples are read to the end.
  std::vector<uint8_t> rf64 = header(1, 1, 48000, 24, 0xFFFFFFFFu, false);
  std::memcpy(rf64.data(), "RF64", 4);
  std::vector<uint8_t> ds64;
  put(ds64, "ds64");
  put(ds64, 28, 4);
  ds64.resize(ds64.size() + 28, 0x01);
  rf64.insert(rf64.begin() + 12, ds64.begin(), ds64.end());
  WavHeaderParser long_file;
  EXPECT_EQ(long_file.feed(rf64.data(), rf64.size()), rf64.size());
  ASSERT_EQ(long_file.state(), WavHeaderParser::State::kDone) << long_file.error();
  EXPECT_EQ(long_file.format().bytes, 3);
  EXPECT_EQ(long_file.data_bytes(), -1);
  // The samples behind the header stay with the caller.
  std::vector<uint8_t> with_samples = header(3, 1, 48000, 32, 8, false);
  const size_t header_size = with_samples.size();
  with_samples.resize(header_size + 8, 0x11);
  WavHeaderParser parser;
  EXPECT_EQ(parser.feed(with_samples.data(), with_samples.size()), header_size);
  EXPECT_EQ(parser.format().encoding, SampleEncoding::kFloat);
  EXPECT_EQ(parser.data_bytes(), 8);
}

TEST(WavHeaderParser, RefusesWhatIsNotAUsableWav) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error_part;
  } cases[] = {
      {{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no RIFF/WAVE header"},
      {header(2, 1, 8000, 4, 100, false), "unsupported WAV sample format"},  // ADPCM
      {header(1, 0, 8000, 16, 100, false), "no channels"},
      {header(1, 17, 8000, 64, 100, false, true), "too many channels"},
      {[] {
         // Built by hand, because header() puts the format in front of the data.
         std::vector<uint8_t> b;
         put(b, "RIFF");
         put(b, 100, 4);
         put(b, "WAVEdata");
         put(b, 10, 4);
         return b;
       }(),
       "data before its format"},
  };
  for (const Case& c : cases) {
    WavHeaderParser parser;
    parser.feed(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(parser.state(), WavHeaderParser::State::kBad) << c.error_part;
    EXPECT_NE(std::string(parser.error()).find(c.error_part), std::string::npos) << parser.error();
  }
}

TEST(WavFormat, SamplesOfEachEncodingAndChannelsMixed) {
  float out[2];
  // A radio's audio on one side of a stereo input, either side: the channels
  // are mixed, so that a right-hand signal is not lost to silence.
  const uint8_t left_only[] = {0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00};   // 0.5 | 0, -0.5 | 0
  const uint8_t right_only[] = {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0};
  for (const uint8_t* s16 : {left_only, right_only}) {
    modem::convert_frames(s16, 2, modem::SampleFormat{8000, 2, 2, SampleEncoding::kSigned}, out);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], -0.25f);
  }
  const uint8_t f32_stereo[] = {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F};  // 1.0 | 1.0
  modem::convert_frames(f32_stereo, 1, modem::SampleFormat{8000, 2, 4, SampleEncoding::kFloat}, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  // A NaN in a float file is silence, not a NaN the filters would carry.
  const uint8_t f32_nan[] = {0, 0, 0xC0, 0x7F, 0, 0, 0x80, 0x3F};   // NaN, 1.0
  modem::convert_frames(f32_nan, 2, modem::SampleFormat{8000, 1, 4, SampleEncoding::kFloat}, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  const uint8_t u8[] = {0x80, 0xC0};
  modem::convert_frames(u8, 2, modem::SampleFormat{8000, 1, 1, SampleEncoding::kUnsigned8}, out);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  const uint8_t s24[] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x20};
  modem::convert_frames(s24, 2, modem::SampleFormat{8000, 1, 3, SampleEncoding::kSigned}, out);
  EXPECT_FLOAT_EQ(out[0], -1.0f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  EXPECT_EQ(modem::to_int16(2.0f), 32767);
  EXPECT_EQ(modem::to_int16(-2.0f), -32768);
  // The header written reads back.
  uint8_t h[modem::kWavHeaderBytes];
  modem::wav_header_16bit_mono(h, 11025, 200);
  WavHeaderParser parser;
  EXPECT_EQ(parser.feed(h, sizeof h), sizeof h);
  EXPECT_EQ(parser.format().rate, 11025);
  EXPECT_EQ(parser.data_bytes(), 200);
}

}  // namespace

namespace {

TEST(WavFormat, AChunkAfterTheSamplesIsToldFromMoreSamples) {
  struct Case {
    const char* bytes;
    int64_t after;
    bool chunk;
  };
  const Case cases[] = {
      {"LIST\x10\0\0\0", 16, true},       // a chunk that fits the file
      {"id3 \x10\0\0\0", -1, true},       // through a pipe, its size not known
      {"LIST\x10\0\0\0", 15, false},      // longer than the file: samples that look like text
      {"\x12\xF3\x80\x7F\x01\0\0\0", 100, false},  // samples
      {"LI\0T\x01\0\0\0", 100, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(modem::chunk_follows(reinterpret_cast<const uint8_t*>(c.bytes), c.after), c.chunk) << c.bytes;
}

}  // namespace
