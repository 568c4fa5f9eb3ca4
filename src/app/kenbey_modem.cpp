// kenbey-modem: the software terminal unit on the command line.
//
//   kenbey-modem tx [-o OUT.wav] [options]     text on stdin -> RTTY audio
//   kenbey-modem rx [options] IN.wav|-         RTTY audio -> text on stdout
//   kenbey-modem skim [options] IN.wav|-       every signal's text, then the spots
//
// Exit status: 0 done, 1 an input or output failed, 2 bad command line.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modem/baudot_text.h"
#include "modem/demodulator.h"
#include "modem/modem_settings.h"
#include "modem/modulator.h"
#include "modem/receiver_tuning.h"
#include "modem/skimmer.h"
#include "modem/spots.h"
#include "modem/wav_format.h"

namespace {

// Turns RTTY audio into text and text into RTTY audio from the command line. The command word is
// checked first, the remaining arguments fill an Options, and one of three runs takes over: tx
// encodes standard input to Baudot codes, modulates them and writes a WAV, while rx and skim open
// their input through the same header and sample reader and feed it in blocks to a demodulator or
// a skimmer. After the last block both must call finish and drain once more, or the end of the
// text is lost. Text and spots go to standard output, complaints to standard error, and the exit
// status is passed back as the return value.
const char kUsage[] =
    "usage: kenbey-modem tx [-o OUT.wav] [--rate HZ] [--mark HZ] [--shift HZ] [--reverse]\n"
    "                       [--baud BAUD]\n"
    "       kenbey-modem rx [--raw --rate HZ] [--mark HZ] [--shift HZ] [--reverse]\n"
    "                       [--baud BAUD|auto] [--usos] [--no-afc] [--no-squelch|--squelch N] [--no-blanker]\n"
    "                       [--decision auto|bit|frame] [--tune KEY=VALUE]... IN.wav|-\n"
    "       kenbey-modem rx --tune help   (the receiver's tuning constants and their defaults)\n"
    "       kenbey-modem skim [--raw --rate HZ] [--baud BAUD] [--reverse] [--usos] [--no-afc]\n"
    "                       [--squelch N] [--channels N] [--call MYCALL] [--rig KHZ] [--start HHMM]\n"
    "                       [--tune KEY=VALUE]... IN.wav|-\n"
    "       kenbey-modem -h|--help   (this text)\n"
    "       kenbey-modem -V|--version\n"
    "tx reads text on standard input and writes RTTY audio (16-bit mono WAV) to OUT.wav,\n"
    "or to standard output when that is not a terminal.  rx decodes a WAV file (or raw\n"
    "signed 16-bit little-endian mono with --raw) and writes the text on standard output.\n"
    "Defaults: mark 2125 Hz, shift 170 Hz, 45.45 baud, tx rate 48000 Hz.  rx prints nothing of a\n"
    "sender at another bit rate and says on standard error which it saw; --baud auto decodes\n"
    "at the rate it sees (50, 56.88, 75, 100 or 110 baud as well as 45.45).\n"
    "skim finds every RTTY signal in the recording (shifts 170, 200, 425 and 850 Hz, up to\n"
    "--channels at once, default 16), prints each one's tones, SNR and text, then the spots\n"
    "of the stations heard calling CQ as DX cluster lines (spotter --call, default NOCALL;\n"
    "the frequency is --rig, the main mark on the air in kHz, less the tone's offset from\n"
    "--mark on lower sideband, plus it with --reverse; else the tone's audio frequency; the\n"
    "time is --start, UTC, plus the audio's).\n";

// Returns 2, the status for a bad command line, so that callers can write return usage_error(...).
// fmt is a printf format with at most one %s, which arg fills; text that comes from elsewhere goes
// in as arg, since a percent sign in it would be read as a conversion.
int usage_error(const char* fmt, const char* arg = "") {
  std::fprintf(stderr, "kenbey-modem: ");
  std::fprintf(stderr, fmt, arg);
  std::fprintf(stderr, "\n%s", kUsage);
  return 2;
}

// Accepts a whole decimal number from lo to hi, both included. The range is tested on the long,
// before the narrowing to int; end == s catches an empty string, *end catches trailing text such
// as "48k", and errno catches a number too large for long. On failure out keeps its value.
bool parse_int(const char* s, int lo, int hi, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// A bit rate such as 45.45 or 50, to hundredths of a baud.
bool parse_baud(const char* s, int& centi) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  // Written as a negated "in range" so that "nan", which strtod accepts, fails as well:
  // comparisons with it are false.
  if (errno != 0 || end == s || *end != '\0' || !(v >= 10.0 && v <= 300.0)) return false;
  // Rounded, not truncated: 45.45 has no exact binary form, and a product a hair under 4545 would
  // otherwise become 4544.
  centi = static_cast<int>(std::lround(v * 100.0));
  return true;
}

// What the command line asked for, preset to the defaults. The three text pointers point into argv
// or at a literal, so nothing here owns or frees them.
struct Options {
  modem::ModemSettings settings;
  bool rate_given = false;
  const char* output = nullptr;
  // "-" stands for standard input; nullptr after parsing means none was named, which is an error
  // for rx and skim.
  const char* input = nullptr;
  bool raw = false;
  bool usos = false;
  bool afc = true;
  int squelch_step = modem::kDefaultSquelchStep;   // the station's squelch=, 0 off
  bool blanker = true;
  bool auto_baud = false;
  modem::FrameDecision decision = modem::FrameDecision::automatic;
  modem::ReceiverTuning tuning;  // --tune
  bool tune_help = false;
  bool skim = false;
  int channels = 16;
  const char* call = "NOCALL";
  // 0 means --rig was not given: the parser refuses zero and below, so the value is free to serve
  // as the mark for that.
  double rig_khz = 0.0;
  int start_hhmm = 0;
};

// The defaults are read from a freshly constructed ReceiverTuning through the same key table the
// listing walks, so a changed constant shows up here without an edit.
void print_tuning_keys() {
  const modem::ReceiverTuning defaults;
  std::printf("kenbey-modem rx --tune KEY=VALUE tries one of the receiver's constants (repeatable):\n");
  for (const modem::TuningKey& key : modem::tuning_keys())
    std::printf("  %-26s %-8s %s (%g to %g)\n", key.name, modem::tuning_value(defaults, key).c_str(), key.means,
                key.lowest, key.highest);
}

// Parses the options after the command word; returns 0, or the exit status.
int parse_options(int argc, char** argv, bool transmit, Options& o) {
  // argv[1] is the command word, hence the start at 2. Options a command does not have fail their
  // transmit or skim test and drop through to the final else, so --raw under tx is reported as an
  // unexpected argument.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it; false when there is none.
    // It does not look at the text, so a value that starts with a dash is taken too and left to
    // the parser of that option to refuse.
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--rate") {
      if (!value(v) || !parse_int(v, 1, 1000000, o.settings.sample_rate))
        return usage_error("--rate needs a sample rate in Hz");
      o.rate_given = true;
    } else if (a == "--mark") {
      if (!value(v) || !parse_int(v, 1, 100000, o.settings.mark_hz))
        return usage_error("--mark needs a frequency in Hz");
    } else if (a == "--shift") {
      if (!value(v) || !parse_int(v, 1, 100000, o.settings.shift_hz))
        return usage_error("--shift needs a frequency in Hz");
    } else if (a == "--baud") {
      // The word auto is looked for before value() moves i, so that a number is still there for
      // parse_baud. In tx the test is skipped and "auto" fails as a bit rate.
      if (!transmit && i + 1 < argc && std::strcmp(argv[i + 1], "auto") == 0) {
        o.auto_baud = true;
        ++i;
      } else if (!value(v) || !parse_baud(v, o.settings.baud_centi)) {
        return usage_error(transmit ? "--baud needs a bit rate from 10 to 300"
                                    : "--baud needs a bit rate from 10 to 300, or auto");
      }
    } else if (a == "--reverse") {
      o.settings.reverse = true;
    } else if (transmit && (a == "-o" || a == "--output")) {
      if (!value(v)) return usage_error("-o needs a file name");
      o.output = v;
    } else if (!transmit && a == "--raw") {
      o.raw = true;
    } else if (!transmit && a == "--usos") {
      o.usos = true;
    } else if (!transmit && a == "--no-afc") {
      o.afc = false;
    } else if (!transmit && a == "--no-squelch") {
      o.squelch_step = 0;
    } else if (!transmit && a == "--squelch") {
      if (!value(v) || !parse_int(v, 0, modem::kSquelchSteps - 1, o.squelch_step))
        return usage_error("--squelch needs a step from 0 (off) to 9");
    } else if (!transmit && a == "--decision") {
      // A missing value becomes the empty string, which matches none of the three words and so
      // ends in the same error as a wrong one.
      const std::string d = value(v) ? v : "";
      if (d == "auto") o.decision = modem::FrameDecision::automatic;
      else if (d == "bit") o.decision = modem::FrameDecision::per_bit;
      else if (d == "frame") o.decision = modem::FrameDecision::whole_frame;
      else return usage_error("--decision needs auto, bit or frame");
    } else if (o.skim && a == "--channels") {
      if (!value(v) || !parse_int(v, 1, 64, o.channels)) return usage_error("--channels needs a number from 1 to 64");
    } else if (o.skim && a == "--call") {
      if (!value(v) || std::strlen(v) == 0 || std::strlen(v) > 12) return usage_error("--call needs a call sign");
      o.call = v;
    } else if (o.skim && a == "--rig") {
      char* end = nullptr;
      // The comma expression runs strtod only once value() has succeeded, then tests that the
      // whole argument was a number. The negated comparison refuses "nan" along with zero and
      // negatives.
      if (!value(v) || (o.rig_khz = std::strtod(v, &end), end == v || *end != '\0') || !(o.rig_khz > 0.0))
        return usage_error("--rig needs the main mark's frequency in kHz");
    } else if (o.skim && a == "--start") {
      // The range alone would let 1275 through; the remainder by 100, here 75, is tested as
      // minutes.
      if (!value(v) || !parse_int(v, 0, 2359, o.start_hhmm) || o.start_hhmm % 100 > 59)
        return usage_error("--start needs a UTC time as HHMM");
    } else if (!transmit && a == "--no-blanker") {
      o.blanker = false;
    } else if (!transmit && a == "--tune") {
      if (!value(v)) return usage_error("--tune needs KEY=VALUE, or help");
      if (std::strcmp(v, "help") == 0) {
        o.tune_help = true;
      } else if (const char* why = modem::set_tuning(o.tuning, v)) {
        // A refused tuning key gets its own reason and no usage text, as the keys are listed by
        // --tune help and not there.
        std::fprintf(stderr, "kenbey-modem: --tune %s: %s\n", v, why);
        return 2;
      }
    } else if (!transmit && (a == "-" || a[0] != '-') && o.input == nullptr) {
      // The first argument that is "-" or has no leading dash is the input. A second one finds
      // input already set and is refused as unexpected; tx takes none at all.
      o.input = argv[i];
    } else {
      return usage_error("unexpected argument '%s'", argv[i]);
    }
  }
  // Comes before the check for an input, so that rx --tune help works without a file; main looks
  // at the flag again and prints the list.
  if (o.tune_help) return 0;
  if (!transmit && o.input == nullptr)
    return usage_error(o.skim ? "skim needs an input file ('-' for standard input)"
                              : "rx needs an input file ('-' for standard input)");
  if (!transmit && o.raw && !o.rate_given) return usage_error("--raw needs --rate");
  return 0;
}

const char* check_settings(const modem::ModemSettings& s) {
  return modem::settings_problem(s);
}

// --- WAV ---------------------------------------------------------------------

void put_le(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  // Lowest byte first whatever the host's own order: 0x1234 in two bytes goes out as 34 12.
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool write_wav(FILE* f, const std::vector<int16_t>& samples, int rate) {
  std::vector<uint8_t> h;
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the data
  // chunk's header make 36. One second at 48000 Hz is 96000 data bytes, so 96036 is written here.
  put_le(h, 36 + data_bytes, 4);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(h, 16, 4);
  put_le(h, 1, 2);  // PCM
  put_le(h, 1, 2);  // mono
  put_le(h, static_cast<uint32_t>(rate), 4);
  // Bytes per second, then below it bytes per frame and bits per sample: one channel of 2 bytes
  // gives rate * 2, 2 and 16. The three must agree with the samples written after them.
  put_le(h, static_cast<uint32_t>(rate) * 2, 4);
  put_le(h, 2, 2);
  put_le(h, 16, 2);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put_le(h, data_bytes, 4);
  std::vector<uint8_t> le;
  le.reserve(samples.size() * 2);
  for (int16_t s : samples) put_le(le, static_cast<uint16_t>(s), 2);
  return std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
         std::fwrite(le.data(), 1, le.size(), f) == le.size();
}

// Reads audio as float samples (the channels mixed), in blocks.
class AudioReader {
 public:
  explicit AudioReader(FILE* f) : f_(f) {}

  // Raw signed 16-bit little-endian mono.
  void set_raw() {
    // The rate in the format stays 0, as raw samples carry none; open_input keeps the one from
    // --rate instead of asking rate().
    format_ = modem::SampleFormat::raw16(0);
    remaining_ = -1;
  }

  // Parses the RIFF header up to the data; false with error() set otherwise.
  bool read_wav_header() {
    modem::WavHeaderParser parser;
    uint8_t byte;
    size_t seen = 0;
    // A byte at a time: nothing of the samples is read with the header.
    while (parser.state() == modem::WavHeaderParser::State::kMore) {
      // The input may end inside the header. Fewer than 12 bytes cannot hold even RIFF, the size
      // and WAVE, so that case is called no WAV file at all, and a later end a file cut short.
      if (std::fread(&byte, 1, 1, f_) != 1)
        return fail(seen < 12 ? "not a WAV file (too short)" : "WAV file cut short before its data");
      ++seen;
      parser.feed(&byte, 1);
    }
    if (parser.state() == modem::WavHeaderParser::State::kBad) return fail(parser.error());
    format_ = parser.format();
    remaining_ = parser.data_bytes();
    // RIFF chunks are padded to an even length. An odd data chunk has one more byte before the
    // next chunk header, which look_past_stated_end has to step over.
    pad_ = remaining_ > 0 && (remaining_ & 1) != 0;
    return true;
  }

  // Up to max samples; 0 at the end.
  size_t read(float* out, size_t max) {
    const size_t frame = format_.frame_bytes();
    // Must come before want is worked out: it may put bytes in the carry buffer and set remaining_
    // to -1, and this same call then goes on reading samples. Without that the 0 returned would
    // end the caller's loop too soon.
    if (remaining_ >= 0 && remaining_ < static_cast<int64_t>(frame) && !end_looked_at_) look_past_stated_end();
    size_t want = max * frame;
    // Stops at the last whole frame the header states, so that a chunk behind the samples is not
    // turned into noise.
    if (remaining_ >= 0 && static_cast<int64_t>(want) > remaining_)
      want = static_cast<size_t>(remaining_) / frame * frame;
    buf_.resize(std::max(want, carry_) + frame);
    // Keep a partial frame from the last read.
    size_t have = carry_;
    std::memcpy(buf_.data(), carry_buf_, carry_);
    if (have < want) have += std::fread(buf_.data() + have, 1, want - have, f_);
    if (std::ferror(f_)) error_ = std::strerror(errno);
    const size_t frames = have / frame;
    // With 4-byte frames, 10 bytes in hand give 2 frames and carry 2 bytes, which open the buffer
    // on the next call.
    carry_ = have - frames * frame;
    std::memcpy(carry_buf_, buf_.data() + frames * frame, carry_);
    // Counts down by frames handed out, so carried bytes are still part of remaining_.
    // look_past_stated_end depends on this when it subtracts carry_.
    if (remaining_ >= 0) remaining_ -= static_cast<int64_t>(frames * frame);
    modem::convert_frames(buf_.data(), frames, format_, out);
    return frames;
  }

  int rate() const { return format_.rate; }
  const std::string& error() const { return error_; }
  // The samples went on past the length the header gave.
  bool ran_past_header() const { return ran_past_header_; }
  // At the end: seconds of samples the header gave that never came (a file
  // cut short), 0 for none.
  double missing_seconds() const {
    const auto frame = static_cast<int64_t>(format_.frame_bytes());
    // Less than one frame left over is not counted as missing. With 96000 bytes still owed at
    // 48000 Hz, 16-bit mono, this gives 1.0 s.
    return remaining_ >= frame && format_.rate > 0 ? static_cast<double>(remaining_ / frame) / format_.rate : 0.0;
  }

 private:
  // At the end of the samples the header states: a chunk after them ends
  // the samples, anything else (a length never written back) is more of
  // them, read to the end of the input.
  void look_past_stated_end() {
    end_looked_at_ = true;
    // The rest of a broken last frame, the pad byte if there is one, and the 8 bytes of a chunk
    // header. For 8001 data bytes in 2-byte frames, 1 byte remains after 4000 frames, so 1 + 1 + 8
    // = 10 are read.
    const size_t need = static_cast<size_t>(remaining_) - carry_ + (pad_ ? 1 : 0) + 8;
    uint8_t next[modem::kMaxFrameBytes + 16];
    const size_t got = std::fread(next, 1, need, f_);
    // The input ended here as the header said, give or take a few bytes. remaining_ stays below
    // one frame, so read() returns 0.
    if (got < need) return;
    int64_t after = -1;
    struct stat st {};
    const long at = std::ftell(f_);
    // How many bytes lie behind the candidate header, for judging whether a chunk of its stated
    // size can be there. It stays -1 for a pipe, whose length is not known.
    if (fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode) && at >= 0) after = st.st_size - at;
    if (modem::chunk_follows(next + need - 8, after)) return;
    // The bytes looked at were samples after all. They go behind the ones already carried, in
    // input order, and are the first that read() takes up; a remaining_ of -1 then lifts the
    // limit.
    std::memcpy(carry_buf_ + carry_, next, got);
    carry_ += got;
    remaining_ = -1;
    ran_past_header_ = true;
  }

  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  FILE* f_;
  modem::SampleFormat format_ = modem::SampleFormat::raw16(0);
  // Bytes of the stated data not yet returned as frames; negative means no stated length, read to
  // the end of the input.
  int64_t remaining_ = -1;
  bool pad_ = false;  // the data chunk's length is odd: a pad byte follows it
  bool end_looked_at_ = false;
  bool ran_past_header_ = false;
  std::vector<uint8_t> buf_;
  // Holds a partial frame and, on top of it, what look_past_stated_end read ahead, hence more room
  // than one frame.
  uint8_t carry_buf_[2 * modem::kMaxFrameBytes + 16] = {};
  size_t carry_ = 0;
  std::string error_;
};

// --- tx ----------------------------------------------------------------------

int run_tx(const Options& o) {
  if (const char* why = check_settings(o.settings)) return usage_error("%s", why);
  FILE* out = stdout;
  if (o.output == nullptr && isatty(STDOUT_FILENO))
    return usage_error("will not write audio to a terminal: give -o FILE or a pipe");

  std::vector<uint8_t> codes;
  // A receiver starts in letters: text that opens with figures needs FIGS.
  modem::TextEncoder encoder(true);
  // The loop's own step updates previous, so it runs on continue as well. "\r\n" thus gives one
  // 0x0D, and so does a lone "\n", while "\n\n" gives two.
  int previous = -1;
  for (int c; (c = std::getchar()) != EOF; previous = c) {
    // A line end is sent as carriage return (and the LTRS, line feed after it);
    // CR LF in the text counts once.
    if (c == '\n' && previous == '\r') continue;
    const uint8_t ch = (c == '\n' || c == '\r') ? 0x0D : static_cast<uint8_t>(c);
    uint8_t k[3];
    const int n = encoder.encode(ch, k);
    codes.insert(codes.end(), k, k + n);
  }
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "kenbey-modem: reading standard input: %s\n", std::strerror(errno));
    return 1;
  }

  modem::Modulator modulator(o.settings);
  const size_t rate = static_cast<size_t>(o.settings.sample_rate);
  std::vector<int16_t> samples;
  std::vector<int16_t> block(rate / 10);
  // Appends n samples of whatever the modulator is sending at that moment. The modulator keeps its
  // state from call to call, so the pieces join into one signal.
  auto run = [&](size_t n) {
    block.resize(n);
    modulator.generate(block.data(), n);
    samples.insert(samples.end(), block.begin(), block.end());
  };
  run(rate / 2);  // half a second of mark before the first character
  size_t next = 0;
  while (next < codes.size() || modulator.busy()) {
    while (next < codes.size() && modulator.send(codes[next])) ++next;
    // A code that send() refuses is offered again after a tenth of a second of audio, 4800 samples
    // at 48000 Hz. The outer loop goes on until busy() is false, so the last character is not cut
    // off.
    run(rate / 10);
  }
  run(rate / 2);  // and after the last

  if (o.output != nullptr) {
    // Opened after the audio is complete, because "wb" empties an existing file: a failed read of
    // standard input leaves the old one as it was.
    out = std::fopen(o.output, "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "kenbey-modem: cannot write %s: %s\n", o.output, std::strerror(errno));
      return 1;
    }
  }
  const bool written = write_wav(out, samples, o.settings.sample_rate);
  // Buffered data may fail to reach the disk as late as the flush or close, so its result counts
  // as much as the write's. It is done even after a failed write, to release the file.
  const bool closed = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "kenbey-modem: writing %s: %s\n", o.output ? o.output : "standard output",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

// --- the audio read ------------------------------------------------------------

// The input named on the command line ("-": standard input), closed at the end.
struct InputFile {
  FILE* file = nullptr;
  bool from_stdin = false;
  InputFile() = default;
  // A copy would close the same FILE a second time in its destructor.
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (file != nullptr && !from_stdin) std::fclose(file);
  }
};

// Opens the input and reads its header (the settings then carry a WAV's
// rate): 0, or the exit status when it cannot be decoded.
int open_input(Options& o, InputFile& input, std::optional<AudioReader>& reader) {
  input.from_stdin = std::strcmp(o.input, "-") == 0;
  input.file = input.from_stdin ? stdin : std::fopen(o.input, "rb");
  if (input.file == nullptr) {
    std::fprintf(stderr, "kenbey-modem: cannot open %s: %s\n", o.input, std::strerror(errno));
    return 1;
  }
  // The reader borrows the FILE and never closes it, so the InputFile has to outlive the reading.
  reader.emplace(input.file);
  if (o.raw) {
    reader->set_raw();
  } else {
    if (!reader->read_wav_header()) {
      // Rests on the wording of the parser's message: if "no RIFF" changes there, the hint about
      // raw samples is no longer given.
      const bool no_header = reader->error().find("no RIFF") != std::string::npos;
      std::fprintf(stderr, "kenbey-modem: %s: %s%s\n", o.input, reader->error().c_str(),
                   no_header ? " (raw samples: give --raw --rate HZ)" : "");
      return 1;
    }
    // A WAV's own rate replaces one given with --rate. The settings can be checked only after
    // this, which is why the check follows.
    o.settings.sample_rate = reader->rate();
  }
  if (const char* why = check_settings(o.settings)) {
    std::fprintf(stderr, "kenbey-modem: %s: %s\n", o.input, why);
    // With raw input the sample rate came from the command line, so a bad setting is a usage
    // error; with a WAV it came from the file.
    return o.raw ? 2 : 1;
  }
  return 0;
}

// What the input's end said of its header, on standard error: false where
// reading it failed.
bool input_read_whole(const Options& o, const AudioReader& reader) {
  // Worth calling only after the samples have been read to the end, as both length notes describe
  // where the reading stopped. They are warnings and leave the result true; a read error alone
  // makes it false.
  if (reader.ran_past_header())
    std::fprintf(stderr, "kenbey-modem: %s: the samples run on past the length in its header: read to the end\n",
                 o.input);
  if (const double missing = reader.missing_seconds(); missing > 0.0)
    std::fprintf(stderr, "kenbey-modem: %s: the file ends %.1f s short of the length in its header (cut short?)\n",
                 o.input, missing);
  if (!reader.error().empty()) {
    std::fprintf(stderr, "kenbey-modem: reading %s: %s\n", o.input, reader.error().c_str());
    return false;
  }
  return true;
}

// --- rx ----------------------------------------------------------------------

int run_rx(Options o) {
  // Declared before the reader, so destroyed after it. The options are a copy because open_input
  // and --baud auto change the settings in them.
  InputFile input;
  std::optional<AudioReader> opened;
  if (const int status = open_input(o, input, opened)) return status;
  AudioReader& reader = *opened;

  modem::DemodulatorOptions dopt;
  dopt.afc = o.afc;
  modem::set_squelch_step(dopt, o.squelch_step);
  dopt.decision = o.decision;
  dopt.blanker = o.blanker;
  dopt.tuning = o.tuning;
  std::vector<float> block(4096);
  // With --baud auto the whole input is read first, and looked at once for
  // the sender's bit rate.
  std::vector<float> all;
  if (o.auto_baud) {
    for (size_t n; (n = reader.read(block.data(), block.size())) > 0;) all.insert(all.end(), block.begin(), block.begin() + n);
    modem::Demodulator looking(o.settings, dopt);
    // The rate seen over the most of the input: as a carrier ends its last
    // crossings and the noise's may add up to another for a moment.
    std::map<int, size_t> blocks_seen;
    for (size_t i = 0; i < all.size(); i += block.size()) {
      looking.process(all.data() + i, std::min(block.size(), all.size() - i));
      // The codes of this first pass are thrown away; they are taken out just so that they do not
      // pile up.
      for (modem::DecodedCode d; looking.take(d);) {
      }
      if (const int now = looking.tuning().baud_centi_seen) ++blocks_seen[now];
    }
    int seen = 0;
    // The map runs from low to high rates and the comparison is strict, so on a tie the lower rate
    // wins: 10 blocks each at 4545 and 5000 give 4545. If none was seen, the rate already set
    // stays.
    for (const auto& [rate, blocks] : blocks_seen)
      if (seen == 0 || blocks > blocks_seen[seen]) seen = rate;
    if (seen != 0) {
      o.settings.baud_centi = seen;
      std::fprintf(stderr, "kenbey-modem: the sender is at %.2f baud\n", seen / 100.0);
    }
  }
  // A new demodulator, built once the bit rate is settled, so no state from the looking pass
  // reaches the decoding.
  modem::Demodulator demod(o.settings, dopt);
  modem::TextDecoder decoder(o.usos);
  std::string text;
  int other_rate = 0;  // a bit rate seen that is not the one set
  size_t next = 0;
  for (bool more = true; more;) {
    size_t n = 0;
    if (o.auto_baud) {
      n = std::min(block.size(), all.size() - next);
      std::copy(all.begin() + static_cast<std::ptrdiff_t>(next), all.begin() + static_cast<std::ptrdiff_t>(next + n),
                block.begin());
      next += n;
    } else {
      n = reader.read(block.data(), block.size());
    }
    if (n == 0) {
      // finish() may release last codes. more goes false, but the rest of this turn still runs and
      // prints them.
      demod.finish();
      more = false;
    } else {
      demod.process(block.data(), n);
    }
    if (const modem::TuningInfo t = demod.tuning(); t.other_rate) other_rate = t.baud_centi_seen;
    modem::DecodedCode d;
    text.clear();
    while (demod.take(d)) {
      // 0 means the code prints nothing, and carriage return becomes the line end, the reverse of
      // what tx does.
      const uint8_t c = decoder.decode(d.code);
      if (c == 0x0D) text += '\n';
      else if (c != 0) text += static_cast<char>(c);
    }
    if (!text.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      // Flushed after each block with text, so that a reader on a pipe sees it while the audio is
      // still arriving.
      std::fflush(stdout);
    }
  }
  if (other_rate != 0)
    std::fprintf(stderr, "kenbey-modem: a sender at %.2f baud, not %.2f, printed nothing: try --baud auto\n",
                 other_rate / 100.0, o.settings.baud_centi / 100.0);
  if (!input_read_whole(o, reader)) return 1;
  if (std::fflush(stdout) != 0) return 1;
  return 0;
}

// --- skim --------------------------------------------------------------------

int run_skim(Options o) {
  InputFile input;
  std::optional<AudioReader> opened;
  if (const int status = open_input(o, input, opened)) return status;
  AudioReader& reader = *opened;
  modem::SkimmerOptions so;
  so.channels = o.channels;
  so.baud_centi = o.settings.baud_centi;
  so.reverse = o.settings.reverse;
  so.usos = o.usos;
  so.receiver.afc = o.afc;
  modem::set_squelch_step(so.receiver, o.squelch_step);
  so.receiver.tuning = o.tuning;
  // Used for the dial just below and for the offsets in the listing. If it is 2125 with --rig
  // 14085, the dial is 14087125 Hz, or 14082875 Hz with --reverse.
  so.main_mark_hz = o.settings.mark_tone_hz();
  // --rig is the main mark on the air: the dial is above it on lower
  // sideband, below it on upper (reverse).
  if (o.rig_khz > 0.0)
    so.dial_hz = o.rig_khz * 1000.0 + (so.reverse ? -so.main_mark_hz : so.main_mark_hz);
  modem::Skimmer skimmer(o.settings.sample_rate, so);

  // Each signal as last seen, and its whole text, in the order found.
  struct Heard {
    modem::SkimSignal last;
    std::string text;
  };
  std::vector<Heard> heard;
  // A linear search by id. The pointer is good until the next push_back on heard, so callers use
  // it at once and do not keep it.
  auto heard_of = [&](int64_t id) -> Heard* {
    for (Heard& h : heard)
      if (h.last.id == id) return &h;
    return nullptr;
  };
  std::vector<modem::Spot> spots;
  auto collect = [&] {
    // Signals go before text: text whose id is not in heard yet is dropped. The copy kept here
    // also lets a signal that has left the skimmer's list appear in the final listing.
    for (const modem::SkimSignal& s : skimmer.signals()) {
      if (s.number == 0) continue;
      if (Heard* h = heard_of(s.id)) h->last = s;
      else heard.push_back({s, {}});
    }
    for (modem::SkimText t; skimmer.take_text(t);)
      if (Heard* h = heard_of(t.id)) h->text += t.c == 0x0D ? '\n' : t.c;
    for (modem::Spot s; skimmer.take_spot(s);) spots.push_back(s);
  };
  std::vector<float> block(4096);
  for (size_t n; (n = reader.read(block.data(), block.size())) > 0;) {
    skimmer.process(block.data(), n);
    collect();
  }
  skimmer.finish();
  // Picks up the text and spots that finish() released.
  collect();

  const double rate = o.settings.sample_rate;
  for (const Heard& h : heard) {
    if (h.text.empty()) continue;  // found, but nothing copied
    std::printf("#%d  %.0f Hz (%+.0f)  shift %d  SNR %.0f dB  from %.1f s", h.last.number, h.last.mark_hz,
                h.last.mark_hz - so.main_mark_hz, h.last.shift_hz, h.last.snr_db, h.last.found_sample / rate);
    if (h.last.call[0] != '\0') std::printf("  %s", h.last.call);
    // Text that already ends its line gets one newline and other text two, so a blank line follows
    // either way.
    std::printf("\n%s%s\n", h.text.c_str(), h.text.back() == '\n' ? "" : "\n");
  }
  std::printf("spots:\n");
  for (const modem::Spot& s : spots) {
    // Minutes since midnight, wrapped at a day: --start 2350 is 1430, a spot 15 minutes in makes
    // 1445, and the remainder is 5, passed on below as 0005. Going through minutes avoids sums
    // such as 2350 + 15 = 2365.
    const int minutes = (o.start_hhmm / 100 * 60 + o.start_hhmm % 100 + static_cast<int>(s.sample / rate / 60.0)) % 1440;
    char line[128];
    modem::spot_line(s, (std::string(o.call) + "-#").c_str(), minutes / 60 * 100 + minutes % 60, line, sizeof line);
    std::printf("%s\n", line);
  }
  if (!input_read_whole(o, reader)) return 1;
  if (std::fflush(stdout) != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no command given");
  const std::string command = argv[1];
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "-V" || command == "--version") {
    std::printf("kenbey-modem %s\n", KENBEY_VERSION);
    return 0;
  }
  if (command != "tx" && command != "rx" && command != "skim") return usage_error("unknown command '%s'", argv[1]);
  const bool transmit = command == "tx";
  Options o;
  // Set before parsing, since parse_options tests it to decide whether --channels, --call, --rig
  // and --start are allowed.
  o.skim = command == "skim";
  if (const int status = parse_options(argc, argv, transmit, o)) return status;
  if (o.tune_help) {
    print_tuning_keys();
    return 0;
  }
  if (o.skim) return run_skim(o);
  return transmit ? run_tx(o) : run_rx(o);
}
