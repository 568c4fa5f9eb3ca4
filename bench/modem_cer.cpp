// Character error rate of the AFSK receiver against signal-to-noise ratio on
// a model of the HF channel, beside minimodem's on the same recordings, a
// reference receiver with ideal timing, and the non-coherent FSK bound.
//
// For each condition and SNR it writes random text as RTTY audio to a WAV
// file (SNR = mean signal power / (noise density x 3000 Hz)), decodes it with
// `kenbey-modem rx`, with `minimodem --rx rtty` and with the reference
// receiver, and prints the Levenshtein distance over the reference length.
// Conditions: white noise; one tone in slow deep selective fading; the
// sender 1% fast; a sender keyed from two oscillators, one whose shift is
// 6 Hz wide and one whose phase jumps; the Watterson channel, CCIR moderate
// and poor; clicks; a mistuned drifting sender; a carrier beside the signal;
// senders with 1 and 2 stop bits and a typist's pauses; noise alone (false
// characters); senders at other bit rates, 50 to 110 baud, their clocks a
// little off, with whole stop bits, in short bursts and before or after a
// 45.45-baud sender (false characters at 45.45, and copy with --baud
// auto); the first six characters of transmissions against the rest; a
// carrier there from the audio's first sample, from senders of each stop
// length, and overs of 300 characters from each; and the edges of short
// transmissions
// (after silence, quiet or strong noise, the first shift clipped or not;
// text opening with figures after a short lead-in or none, from our sender
// and from minimodem's; false characters in weak ones at each of four
// SNRs).  --plot writes the
// curves as an SVG picture.  Decoding cost is the decoders' CPU time.
//
//   bench_modem_cer [--chars N] [--rate HZ] [--snr LIST] [--cases awgn,phase,...]
//                   [--noise-minutes M] [--transmissions N] [--figures N] [--weak N] [--openings N]
//                   [--fading-seeds N]
//                   [--kenbey-modem PATH]
//                   [--decoder LABEL=PATH]... [--minimodem PATH|none] [--plot FILE.svg]
//                   [--jobs N] [--seed N] [--tmp DIR] [--keep DIR] [--ours-arg OPTION]...
//                   [--bit-by-bit]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cer_plot.h"
#include "modem/baudot_text.h"
#include "modem_channel.h"
#include "parallel.h"
#include "support/edit_distance.h"

extern char** environ;

namespace {

struct Decoder {
  std::string label;
  std::string path;
  std::vector<std::string> args;  // its own options for rx
};

struct Config {
  int chars = 5000;
  int rate = 8000;
  std::vector<double> snrs;  // empty: each condition's own
  std::vector<std::string> cases = {"awgn", "fade", "rate", "phase", "shift", "jumps", "moderate", "poor", "clicks30",
                                    "clicks100", "drift", "qrm", "stop1", "stop2", "typist", "flutter", "delay4",
                                    "markdown", "clickfiles", "noise", "cost", "start", "baud50", "opening",
                                    "carrier", "overs"};
  double noise_minutes = 10.0;
  int transmissions = 300;  // edges: letters first, after silence or noise
  int figures = 500;        // edges: figures first, short lead-ins, minimodem's audio
  int weak = 200;           // edges: weak ones at each of four SNRs
  int openings = 400;       // transmissions at each of two SNRs for their first characters
  int files = 80;           // files a point for the conditions measured over many
  // Seeds a point for the fading paths, whose errors gather in a few deep
  // fades: one file's figure is within the spread of the next one's.
  int fading_seeds = 4;
  std::vector<Decoder> ours;  // kenbey-modem first, then any given with --decoder
  std::string minimodem = "/usr/bin/minimodem";
  int jobs = 8;
  unsigned seed = 1;
  std::string tmp = "/tmp";
  std::string keep;  // a directory to keep the audio files and decoded texts in
  std::string plot;
  std::vector<std::string> ours_args;  // extra options for kenbey-modem rx
};

// --- conditions ----------------------------------------------------------------

struct Condition {
  const char* name;
  const char* title;
  std::vector<double> snrs;
  std::function<void(bench::Channel&)> setup;
  bool rayleigh = false;  // the bound is that of flat Rayleigh fading (a fading path: --fading-seeds files a point)
  int files = 1;          // files a point, each with its own text and noise (--files for more than one)
  int chars = 0;          // characters a file; 0: --chars
};

const std::vector<Condition>& conditions() {
  static const std::vector<Condition> all = {
      {"awgn", "white Gaussian noise", {-13, -12, -11, -10, -9, -8, -7, -6, -5}, [](bench::Channel&) {}},
      {"fade", "space tone fading 0 to -30 dB every 4 s", {-10, -8, -6, -4, -2, 0},
       [](bench::Channel& c) { c.fade_space = true; }},
      {"rate", "sender 1% fast (45.90 baud)", {-11, -10, -9, -8, -7, -6, -5}, [](bench::Channel&) {}},
      {"phase", "sender keyed from two oscillators", {-12, -11, -10, -9, -8, -7, -6, -5}, [](bench::Channel&) {}},
      {"shift", "sender's shift 6 Hz wide (176 Hz)", {-12, -11, -10, -9, -8, -7, -6, -5}, [](bench::Channel&) {}},
      {"jumps", "sender's phase jumping at every shift", {-12, -11, -10, -9, -8, -7, -6, -5}, [](bench::Channel&) {}},
      {"moderate", "CCIR moderate (2 paths, 1 ms, 0.5 Hz)", {0, 5, 10, 15, 20, 25, 30},
       [](bench::Channel& c) { c.spread_hz = 0.5, c.delay_ms = 1.0; }, true},
      {"poor", "CCIR poor (2 paths, 2 ms, 1 Hz)", {0, 5, 10, 15, 20, 25, 30},
       [](bench::Channel& c) { c.spread_hz = 1.0, c.delay_ms = 2.0; }, true},
      {"clicks30", "clicks 10/s, peaks 30 x the signal", {-6, -3, 0, 3, 6},
       [](bench::Channel& c) { c.click_peak = 30; }},
      {"clicks100", "clicks 10/s, peaks 100 x (clipping)", {-6, -3, 0, 3, 6},
       [](bench::Channel& c) { c.click_peak = 100; }},
      {"drift", "+30 Hz off, drifting 1 Hz/s over 15 Hz", {-9, -7, -5, -3},
       [](bench::Channel& c) { c.offset_hz = 30, c.drift_hz_per_s = 1.0, c.drift_span_hz = 15; }},
      {"qrm", "carrier 250 Hz above space, +10 dB", {-6, -3, 0, 3},
       [](bench::Channel& c) { c.interferer_db = 10, c.interferer_hz = 2295 + 250; }},
      {"stop1", "sender with 1 stop bit", {-9, -8, -7, -6, -5, 0, 30}, [](bench::Channel&) {}},
      {"stop2", "sender with 2 stop bits", {-9, -8, -7, -6, -5, 0, 30}, [](bench::Channel&) {}},
      {"typist", "a typist: 1.5 stop bits and 0 to 3 bits more at random", {-9, -8, -7, -6, -5, 0, 30},
       [](bench::Channel&) {}},
      {"flutter", "flutter (2 paths, 0.5 ms, 10 Hz)", {10, 20, 30},
       [](bench::Channel& c) { c.spread_hz = 10.0, c.delay_ms = 0.5; }, true},
      {"delay4", "2 paths, 4 ms, 1 Hz", {10, 20, 30}, [](bench::Channel& c) { c.spread_hz = 1.0, c.delay_ms = 4.0; },
       true},
      {"markdown", "mark tone 20 dB down for 4 s of every 8", {10, 20},
       [](bench::Channel& c) { c.mark_down_db = 20; }},
      {"clickfiles", "clicks 10/s, peaks 100 x (clipping), many files of 1000 characters", {-5},
       [](bench::Channel& c) { c.click_peak = 100; }, false, 80, 1000},
  };
  return all;
}

const Condition* condition(const std::string& name) {
  for (const auto& c : conditions())
    if (name == c.name) return &c;
  return nullptr;
}

// --- signal ------------------------------------------------------------------

std::string random_text(int n, std::mt19937& rng) {
  std::string t;
  std::uniform_int_distribution<int> letter(0, 25), length(2, 8);
  while (static_cast<int>(t.size()) < n) {
    const int w = length(rng);
    for (int i = 0; i < w && static_cast<int>(t.size()) < n; ++i) t += static_cast<char>('A' + letter(rng));
    if (static_cast<int>(t.size()) < n) t += ' ';
  }
  return t;
}

std::vector<uint8_t> codes_of(const std::string& text) {
  std::vector<uint8_t> codes;
  modem::TextEncoder enc;
  for (char c : text) {
    uint8_t k[3];
    const int n = enc.encode(static_cast<uint8_t>(c), k);
    codes.insert(codes.end(), k, k + n);
  }
  return codes;
}

std::string text_of(const std::vector<uint8_t>& codes) {
  modem::TextDecoder dec;
  std::string out;
  for (uint8_t c : codes) {
    const uint8_t ch = dec.decode(c);
    if (ch != 0 && ch != 0x0D && ch != 0x0A) out += static_cast<char>(ch);
  }
  return out;
}

bool write_wav(const std::string& path, const std::vector<int16_t>& s, int rate) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { f.put(static_cast<char>(v)); f.put(static_cast<char>(v >> 8)); };
  const uint32_t bytes = static_cast<uint32_t>(s.size() * 2);
  f.write("RIFF", 4); u32(36 + bytes); f.write("WAVEfmt ", 8); u32(16); u16(1); u16(1);
  u32(static_cast<uint32_t>(rate)); u32(static_cast<uint32_t>(rate) * 2); u16(2); u16(16);
  f.write("data", 4); u32(bytes);
  f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(bytes));
  return static_cast<bool>(f);
}

// --- decoding ----------------------------------------------------------------

struct Run {
  std::string text;
  double cpu_seconds = 0.0;
  bool ok = false;
};

Run run_decoder(const std::vector<std::string>& args, const std::string& out_path) {
  Run r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return r;
  }
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  r.cpu_seconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  std::ifstream in(out_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  r.text = ss.str();
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// Decoded text without line ends (the reference has none).
std::string printable(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != '\n' && c != '\r') t += c;
  return t;
}

double bound_cer(double snr_db, bool rayleigh) {
  const double ebn0 = std::pow(10.0, snr_db / 10.0) * 3000.0 / 45.45;
  // Non-coherent FSK per bit: in white noise, and in flat Rayleigh fading
  // with the bits fading independently.
  const double pb = rayleigh ? 1.0 / (2.0 + ebn0) : 0.5 * std::exp(-ebn0 / 2.0);
  return 1.0 - std::pow(1.0 - pb, 5);
}

double cer(const std::string& decoded, const std::string& reference) {
  return static_cast<double>(kenbey_test::edit_distance(printable(decoded), reference)) / reference.size();
}

struct Job {
  const Condition* cond = nullptr;  // null: noise alone
  double snr = 0;
  std::string reference;
  double audio_seconds = 0;
  std::vector<Run> ours;  // one per decoder of ours
  Run theirs;
  double cer_reference = 0;
  std::vector<double> cer_ours;
  int file = 0;  // which of a condition's files
  double cer_theirs = 0;
};

// The SNR at which a CER curve crosses a level, interpolating log CER
// linearly between the measured points; NaN if it does not cross.
double snr_at(const std::vector<std::pair<double, double>>& curve, double level) {
  for (size_t i = 1; i < curve.size(); ++i) {
    const auto [s0, c0] = curve[i - 1];
    const auto [s1, c1] = curve[i];
    // Only between neighbouring points, a decibel apart at most.
    if (c0 >= level && c1 < level && c1 > 0.0 && s1 - s0 <= 1.0 + 1e-9) {
      const double t = (std::log(c0) - std::log(level)) / (std::log(c0) - std::log(c1));
      return s0 + t * (s1 - s0);
    }
  }
  return NAN;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> v;
  std::stringstream ss(s);
  for (std::string x; std::getline(ss, x, ',');) v.push_back(x);
  return v;
}

}  // namespace

namespace {

// Decodes one WAV file with every decoder of ours and with minimodem.
void decode_all(const Config& cfg, bool with_minimodem, const std::string& wav, std::vector<Run>& ours,
                Run* theirs, bool keep_first = false, const std::vector<std::string>& extra = {}) {
  ours.clear();
  for (size_t d = 0; d < cfg.ours.size(); ++d) {
    std::vector<std::string> args = {cfg.ours[d].path, "rx"};
    args.insert(args.end(), cfg.ours_args.begin(), cfg.ours_args.end());
    args.insert(args.end(), cfg.ours[d].args.begin(), cfg.ours[d].args.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(wav);
    const std::string out = wav + ".ours" + std::to_string(d) + ".txt";
    ours.push_back(run_decoder(args, out));
    if (keep_first && d == 0) continue;  // kept beside the audio
    std::remove(out.c_str());
  }
  if (theirs != nullptr && with_minimodem) {
    *theirs = run_decoder({cfg.minimodem, "--rx", "rtty", "-M", "2125", "-S", "2295", "-q", "-f", wav},
                          wav + ".minimodem.txt");
    std::remove((wav + ".minimodem.txt").c_str());
  }
}

// The table of least edits between the first i characters of `got` and the
// first j of `reference`, which the alignments below walk back through.
std::vector<std::vector<int>> edit_table(const std::string& got, const std::string& reference) {
  const size_t n = got.size(), m = reference.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (got[i - 1] == reference[j - 1] ? 0 : 1)});
  return d;
}

// Characters printed before the first of the reference or after its last:
// in an alignment of least edits, what the decoded text adds before the
// first character it has in common with the reference and after the last.
int false_at_edges(const std::string& got, const std::string& reference) {
  const size_t n = got.size(), m = reference.size();
  const std::vector<std::vector<int>> d = edit_table(got, reference);
  // Back from the end: insertions (got advances alone) before any match are
  // trailing; the last run of them once matches are over is leading.
  int trailing = 0, leading = 0;
  bool matched = false;
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && got[i - 1] == reference[j - 1] && d[i][j] == d[i - 1][j - 1]) {
      matched = true;
      leading = 0;
      --i, --j;
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      if (matched) ++leading; else ++trailing;
      --i;
    } else if (j > 0 && d[i][j] == d[i][j - 1] + 1) {
      --j;
    } else {
      leading = 0;  // a substitution: the decoded text has a place for it
      matched = true;
      --i, --j;
    }
  }
  return matched ? leading + trailing : 0;
}

// What a group of transmissions came out as.
struct EdgeTally {
  int n = 0, wrong = 0, start = 0, end = 0, extra = 0, first_word = 0;
  size_t errors = 0;

  void add(const std::string& got, const std::string& reference) {
    ++n;
    const size_t dist = kenbey_test::edit_distance(got, reference);
    errors += dist;
    if (dist > 0) ++wrong;
    const size_t k = 8;
    if (got.substr(0, k) != reference.substr(0, k)) ++start;
    if (got.size() < k || got.substr(got.size() - k) != reference.substr(reference.size() - k)) ++end;
    const size_t word = reference.find(' ');
    if (got.substr(0, word + 1) != reference.substr(0, word + 1)) ++first_word;
    extra += false_at_edges(got, reference);
  }
};

// Noise as bench::render adds it, for audio made elsewhere.
double noise_sigma(const bench::Channel& ch, double amplitude, int rate) {
  if (!ch.noise) return 0.0;
  if (!std::isnan(ch.noise_dbfs)) return std::pow(10.0, ch.noise_dbfs / 20.0);
  return std::sqrt(amplitude * amplitude / 2.0 / std::pow(10.0, ch.snr_db / 10.0) * rate / 6000.0);
}

// 16-bit mono samples of a WAV file; empty if it cannot be read.
std::vector<int16_t> read_wav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  std::vector<int16_t> samples;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      samples.resize(n);
      std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

// A transmission made by `minimodem --tx rtty` (its own lead-in of about
// 44 ms of mark and its own tail), its tones at the given amplitude, after
// before_s and followed by after_s without a carrier, through the channel's
// noise.
std::vector<int16_t> minimodem_audio(const Config& cfg, const std::string& text, const std::string& base,
                                     double amplitude, double before_s, double after_s, const bench::Channel& ch,
                                     unsigned seed) {
  const std::string text_path = base + ".txt", made = base + ".minimodem.wav";
  std::ofstream(text_path) << text;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, text_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const std::string rate = std::to_string(cfg.rate);
  std::vector<std::string> args = {cfg.minimodem, "--tx", "rtty", "-R", rate, "-M", "2125", "-S", "2295", "-f", made};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  std::vector<int16_t> signal;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    signal = read_wav(made);
  }
  posix_spawn_file_actions_destroy(&fa);
  std::remove(text_path.c_str());
  std::remove(made.c_str());

  const size_t before = static_cast<size_t>(before_s * cfg.rate);
  std::vector<int16_t> out(before + signal.size() + static_cast<size_t>(after_s * cfg.rate));
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double sigma = noise_sigma(ch, amplitude, cfg.rate);
  for (size_t i = 0; i < out.size(); ++i) {
    double v = i >= before && i < before + signal.size() ? amplitude * signal[i - before] / 32767.0 : 0.0;
    if (sigma > 0) v += sigma * gauss(rng);
    out[i] = static_cast<int16_t>(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
  }
  return out;
}

// Text that opens with figures: a group of digits first (so that the
// opening shift is FIGS and matters), then random words with a group of
// digits now and then.
std::string figures_first_text(int n, std::mt19937& rng) {
  std::string t;
  std::uniform_int_distribution<int> letter(0, 25), digit(0, 9), length(2, 8), digits(2, 5), kind(0, 4);
  while (static_cast<int>(t.size()) < n) {
    const bool figures = t.empty() || kind(rng) == 0;
    const int w = figures ? digits(rng) : length(rng);
    for (int i = 0; i < w && static_cast<int>(t.size()) < n; ++i)
      t += figures ? static_cast<char>('0' + digit(rng)) : static_cast<char>('A' + letter(rng));
    if (static_cast<int>(t.size()) < n) t += ' ';
  }
  return t;
}

void print_edge_heading(const char* first_column) {
  std::printf("  %-26s %-18s %4s  %-15s %5s  %5s  %4s  %5s  %6s  %5s\n", first_column, "start", "n", "decoder", "wrong",
              "start", "end", "first", "errors", "false");
}

void print_edge_row(const char* what, const char* how, const std::string& decoder, const EdgeTally& t) {
  std::printf("  %-26s %-18s %4d  %-15s %5d  %5d  %4d  %5d  %6zu  %5d\n", what, how, t.n, decoder.c_str(), t.wrong,
              t.start, t.end, t.first_word, t.errors, t.extra);
}

struct EdgeRun {
  int row = 0;
  std::string reference;
  std::vector<Run> ours;
};

// Writes the audio, decodes it with every decoder of ours and keeps what
// --keep asks for.
void decode_edge(const Config& cfg, const std::string& dir, const std::string& name,
                 const std::vector<int16_t>& audio, EdgeRun& e, const std::vector<std::string>& extra = {},
                 const std::vector<double>& code_starts = {}) {
  const std::string wav = dir + "/" + name + ".wav";
  write_wav(wav, audio, cfg.rate);
  decode_all(cfg, false, wav, e.ours, nullptr, false, extra);
  if (!cfg.keep.empty()) {
    const std::string base = cfg.keep + "/" + name;
    std::rename(wav.c_str(), (base + ".wav").c_str());
    std::ofstream(base + ".reference.txt") << e.reference;
    if (!code_starts.empty()) {
      // Where each code's start bit begins, in seconds, to look at a decoder's timing by.
      std::ofstream starts(base + ".starts.txt");
      for (double s : code_starts) starts << s / cfg.rate << '\n';
    }
  }
  std::remove(wav.c_str());
}

// The edges of a transmission: many short ones, each after silence, quiet
// noise or strong noise, the first shift clipped or not.
void run_edges(const Config& cfg, const std::string& dir) {
  std::vector<EdgeRun> edges(static_cast<size_t>(cfg.transmissions));
  bench::parallel(edges.size(), cfg.jobs, [&](size_t i) {
    EdgeRun& e = edges[i];
    const int kind = static_cast<int>(i % 4);
    const bool clipped = (i / 4) % 2 == 1;
    e.row = kind * 2 + (clipped ? 1 : 0);
    std::mt19937 rng(cfg.seed * 7777 + static_cast<unsigned>(i));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    e.reference = random_text(120, rng);
    bench::Transmission tx;
    tx.codes = codes_of(e.reference);
    tx.amplitude = kind >= 2 ? 0.05 : 0.05 + 0.45 * u(rng);
    tx.before_s = 1.0 + 2.0 * u(rng);
    tx.after_s = 2.0;
    tx.tail_s = 0.3 * u(rng);
    if (clipped) {
      tx.lead_s = 0;
      tx.clip_s = 1.5 * u(rng) / tx.baud;  // into the start bit or the first data bit
    } else {
      tx.lead_s = 0.05 + 0.45 * u(rng);
    }
    bench::Channel ch;
    if (kind == 0) ch.noise = false;
    if (kind == 1) ch.noise_dbfs = -60;
    if (kind == 2) ch.snr_db = 40.0 * u(rng);
    if (kind == 3) ch.snr_db = -9.0 * u(rng);
    const auto audio = bench::render(tx, ch, cfg.rate, cfg.seed * 31337 + static_cast<unsigned>(i));
    decode_edge(cfg, dir, "edge" + std::to_string(i), audio.samples, e, {}, audio.code_start);
  });
  std::printf("\nedges of a transmission: %d transmissions of 120 characters, each alone in its file\n",
              cfg.transmissions);
  print_edge_heading("before the signal");
  const char* kinds[] = {"silence", "noise at -60 dBFS", "noise, SNR 0 to 40 dB", "noise, SNR -9 to 0 dB"};
  for (size_t d = 0; d < cfg.ours.size(); ++d) {
    EdgeTally rows[8], all;
    for (const auto& e : edges) {
      const std::string got = printable(e.ours[d].text);
      rows[e.row].add(got, e.reference);
      all.add(got, e.reference);
    }
    for (int r = 0; r < 8; ++r)
      print_edge_row(kinds[r / 2], r % 2 ? "clipped" : "whole", cfg.ours[d].label, rows[r]);
    std::printf("  %s: %d of %d transmissions not copied exactly\n", cfg.ours[d].label.c_str(), all.wrong, all.n);
  }

  // Text that opens with figures, from a sender with a short lead-in or
  // none, and from minimodem, whose lead-in is about 44 ms: a frame read in
  // the quiet before the carrier costs the opening FIGS, and every figure
  // after it prints as a letter.
  const bool with_minimodem = cfg.minimodem != "none" && access(cfg.minimodem.c_str(), X_OK) == 0;
  const int senders = with_minimodem ? 3 : 2;
  constexpr int kBackgrounds = 5;
  std::vector<EdgeRun> figures(static_cast<size_t>(cfg.figures));
  bench::parallel(figures.size(), cfg.jobs, [&](size_t i) {
    EdgeRun& e = figures[i];
    const int background = static_cast<int>(i % kBackgrounds);
    const int sender = static_cast<int>((i / kBackgrounds) % senders);
    e.row = sender * kBackgrounds + background;
    std::mt19937 rng(cfg.seed * 5555 + static_cast<unsigned>(i));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    e.reference = figures_first_text(120, rng);
    const double amplitude = background >= 3 ? 0.05 : 0.05 + 0.45 * u(rng);
    const double before_s = 1.0 + 2.0 * u(rng), after_s = 2.0;
    bench::Channel ch;
    if (background == 0) ch.noise = false;
    if (background == 1) ch.noise_dbfs = 20.0 * std::log10(0.5 / 32767.0);  // dither: within a step or two
    if (background == 2) ch.noise_dbfs = -60;
    if (background == 3) ch.snr_db = 40.0 * u(rng);
    if (background == 4) ch.snr_db = -9.0 * u(rng);
    const unsigned noise_seed = cfg.seed * 4242 + static_cast<unsigned>(i);
    const std::string name = "figures" + std::to_string(i);
    if (sender < 2) {
      bench::Transmission tx;
      // The encoder takes the figures case for granted at the start.
      tx.codes = codes_of(e.reference);
      tx.codes.insert(tx.codes.begin(), modem::kFigures);
      tx.amplitude = amplitude;
      tx.before_s = before_s;
      tx.after_s = after_s;
      tx.tail_s = 0.3 * u(rng);
      tx.lead_s = sender == 0 ? 0.0 : 0.05 * u(rng);
      decode_edge(cfg, dir, name, bench::render(tx, ch, cfg.rate, noise_seed).samples, e);
    } else {
      // minimodem's sender counts on a space returning the receiver to letters.
      const auto audio = minimodem_audio(cfg, e.reference, dir + "/" + name, amplitude, before_s, after_s, ch,
                                         noise_seed);
      decode_edge(cfg, dir, name, audio, e, {"--usos"});
    }
  });
  std::printf("\nopening figures shift: %d transmissions of 120 characters that start with figures\n",
              cfg.figures);
  print_edge_heading("before the signal");
  const char* backgrounds[] = {"silence", "dither (1 step)", "noise at -60 dBFS", "noise, SNR 0 to 40 dB",
                               "noise, SNR -9 to 0 dB"};
  const char* sender_names[] = {"no lead-in", "lead-in 0-50 ms", "minimodem"};
  for (size_t d = 0; d < cfg.ours.size(); ++d) {
    std::vector<EdgeTally> rows(static_cast<size_t>(senders * kBackgrounds));
    EdgeTally strong;  // all but the weak ones
    for (const auto& e : figures) {
      const std::string got = printable(e.ours[d].text);
      rows[static_cast<size_t>(e.row)].add(got, e.reference);
      if (e.row % kBackgrounds != 4) strong.add(got, e.reference);
    }
    for (int b = 0; b < kBackgrounds; ++b)
      for (int s = 0; s < senders; ++s)
        print_edge_row(backgrounds[b], sender_names[s], cfg.ours[d].label,
                       rows[static_cast<size_t>(s * kBackgrounds + b)]);
    std::printf("  %s: %d of %d transmissions above 0 dB SNR not copied exactly, %d lost their first figures\n",
                cfg.ours[d].label.c_str(), strong.wrong, strong.n, strong.first_word);
  }

  // False characters in weak transmissions, SNR by SNR.
  const double snrs[] = {0.0, -3.0, -6.0, -9.0};
  std::vector<EdgeRun> weak(static_cast<size_t>(4 * cfg.weak));
  bench::parallel(weak.size(), cfg.jobs, [&](size_t i) {
    EdgeRun& e = weak[i];
    e.row = static_cast<int>(i % 4);
    const bool clipped = (i / 4) % 2 == 1;
    std::mt19937 rng(cfg.seed * 3333 + static_cast<unsigned>(i));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    e.reference = random_text(120, rng);
    bench::Transmission tx;
    tx.codes = codes_of(e.reference);
    tx.before_s = 1.0 + 2.0 * u(rng);
    tx.after_s = 2.0;
    tx.tail_s = 0.3 * u(rng);
    if (clipped) {
      tx.lead_s = 0;
      tx.clip_s = 1.5 * u(rng) / tx.baud;
    } else {
      tx.lead_s = 0.05 + 0.45 * u(rng);
    }
    bench::Channel ch;
    ch.snr_db = snrs[e.row];
    const auto audio = bench::render(tx, ch, cfg.rate, cfg.seed * 2222 + static_cast<unsigned>(i));
    decode_edge(cfg, dir, "weak" + std::to_string(i), audio.samples, e, {}, audio.code_start);
  });
  std::printf("\nweak transmissions: %d of 120 characters at each SNR, half of them clipped\n", cfg.weak);
  std::printf("  SNR dB     n  decoder          wrong  start   end   errors  false  false per 100\n");
  for (size_t d = 0; d < cfg.ours.size(); ++d) {
    EdgeTally rows[4];
    for (const auto& e : weak) rows[e.row].add(printable(e.ours[d].text), e.reference);
    for (int r = 0; r < 4; ++r)
      std::printf("  %6.1f  %4d  %-15s %5d  %5d  %4d  %6zu  %5d  %13.2f\n", snrs[r], rows[r].n,
                  cfg.ours[d].label.c_str(), rows[r].wrong, rows[r].start, rows[r].end, rows[r].errors, rows[r].extra,
                  rows[r].n > 0 ? 100.0 * rows[r].extra / rows[r].n : 0.0);
  }
  std::printf("  (wrong: any character lost, added or changed; start, end: the first or last 8 characters not right;\n"
              "   first: the first word not right; false: characters printed before the transmission's first or\n"
              "   after its last)\n");
}


// A goal as a line: the figure, the limit, and whether it is met.
void print_goal(const std::string& what, double percent, double limit_percent) {
  std::printf("  goal: %-58s %8.3f %%  (below %.3g %%)  %s\n", what.c_str(), percent, limit_percent,
              percent < limit_percent ? "met" : "NOT MET");
}

// Every stop length copies: at 0 dB below 0.05 %, at -7 dB below 1 %.
void print_stop_goals(const Config& cfg, const std::vector<Job>& jobs) {
  bool heading = false;
  for (const auto& j : jobs) {
    if (j.cond == nullptr || j.cer_ours.empty()) continue;
    const std::string name = j.cond->name;
    if (name != "awgn" && name != "stop1" && name != "stop2" && name != "typist") continue;
    const double limit = j.snr == 0.0 ? 0.05 : j.snr == -7.0 ? 1.0 : NAN;
    if (std::isnan(limit)) continue;
    if (!heading) std::printf("\nstop lengths (white noise is 1.5 stop bits):\n");
    heading = true;
    for (size_t d = 0; d < cfg.ours.size(); ++d) {
      char what[160];
      std::snprintf(what, sizeof what, "%s, %s at %.0f dB", cfg.ours[d].label.c_str(), j.cond->title, j.snr);
      print_goal(what, 100.0 * j.cer_ours[d], limit);
    }
  }
}

// A sender at another bit rate: the receiver set for 45.45 baud must print
// nothing of it; with --baud auto it copies.  The usual rates, clocks a
// little off (minimodem's 75 baud is 74.81), whole stop bits (a 100-baud
// sender's changes then all lie on 50 baud's grid of half bits), and
// bursts: a short transmission, and a 45.45-baud sender before or after
// one at 75 on the same frequency (the carrier goes on between them), whose
// own text must print whole.
void run_other_rates(const Config& cfg, const std::string& dir) {
  struct Part {
    double baud, stop_bits;
    int chars;
  };
  struct Case {
    std::string what;
    double snr;
    std::vector<Part> parts;
    std::string reference;  // each part's text, one after the other
    std::string own;        // the 45.45-baud parts' text
    std::vector<Run> fixed, automatic;
  };
  const int chars = std::max(100, cfg.chars / 5);
  std::vector<Case> cases;
  auto sender = [&](const char* what, double baud, double stop_bits, double snr, int n) {
    cases.push_back({what, snr, {{baud, stop_bits, n}}, {}, {}, {}, {}});
  };
  for (double baud : {50.0, 75.0})
    for (double snr : {0.0, 30.0}) sender(baud == 50 ? "50 baud" : "75 baud", baud, 1.5, snr, chars);
  for (double snr : {-5.0, 0.0, 30.0}) {
    if (snr == -5.0) sender("50 baud", 50, 1.5, snr, chars), sender("75 baud", 75, 1.5, snr, chars);
    sender("56.88 baud", 56.88, 1.5, snr, chars);
    sender("75 baud, 1 stop bit", 75, 1.0, snr, chars);
    sender("75 baud, 2 stop bits", 75, 2.0, snr, chars);
    sender("74.25 baud (75, 1 % slow)", 74.25, 1.5, snr, chars);
    sender("74.81 baud (minimodem's 75)", 74.81, 1.5, snr, chars);
    sender("100 baud", 100, 1.5, snr, chars);
    sender("100 baud, 1 stop bit", 100, 1.0, snr, chars);
    sender("110 baud, 2 stop bits", 110, 2.0, snr, chars);
  }
  const int own = std::max(50, chars / 4);
  for (double snr : {0.0, 30.0}) {
    cases.push_back({"5 s at 75 baud", snr, {{75, 1.5, 50}}, {}, {}, {}, {}});
    cases.push_back({"75 baud, then 45.45", snr, {{75, 1.5, own}, {45.45, 1.5, own}}, {}, {}, {}, {}});
    cases.push_back({"45.45 baud, then 75", snr, {{45.45, 1.5, own}, {75, 1.5, own}}, {}, {}, {}, {}});
  }
  bench::parallel(cases.size(), cfg.jobs, [&](size_t i) {
    Case& c = cases[i];
    std::mt19937 rng(cfg.seed * 6161 + static_cast<unsigned>(i));
    std::vector<int16_t> samples;
    for (size_t p = 0; p < c.parts.size(); ++p) {
      const std::string text = random_text(c.parts[p].chars, rng);
      bench::Transmission tx;
      tx.codes = codes_of(text);
      tx.baud = c.parts[p].baud;
      tx.stop_bits = c.parts[p].stop_bits;
      // The carrier goes on from one part to the next.
      tx.before_s = p == 0 ? 2.0 : 0.0;
      tx.after_s = p + 1 == c.parts.size() ? 2.0 : 0.0;
      bench::Channel ch;
      ch.snr_db = c.snr;
      const unsigned seed = cfg.seed * 6262 + static_cast<unsigned>(i) + 7919u * static_cast<unsigned>(p);
      const auto audio = bench::render(tx, ch, cfg.rate, seed);
      samples.insert(samples.end(), audio.samples.begin(), audio.samples.end());
      c.reference += (p > 0 ? " " : "") + text;
      if (tx.baud == 45.45) c.own += (c.own.empty() ? "" : " ") + text;
    }
    const std::string wav = (cfg.keep.empty() ? dir : cfg.keep) + "/rate" + std::to_string(i) + ".wav";
    write_wav(wav, samples, cfg.rate);
    decode_all(cfg, false, wav, c.fixed, nullptr);
    if (c.own.empty()) decode_all(cfg, false, wav, c.automatic, nullptr, false, {"--baud", "auto"});
    if (cfg.keep.empty()) std::remove(wav.c_str());
  });
  std::printf("\nsenders at other bit rates, %d characters each (5 s: 50), decoded at 45.45 baud and with --baud auto\n",
              chars);
  std::printf("  sender                        SNR dB  decoder          printed at 45.45   CER with --baud auto\n");
  for (size_t d = 0; d < cfg.ours.size(); ++d)
    for (const auto& c : cases) {
      if (!c.own.empty()) continue;
      const size_t printed = printable(c.fixed[d].text).size();
      std::printf("  %-28s  %6.1f  %-15s %9zu (%5.1f %%)   %8.3f %%%s\n", c.what.c_str(), c.snr,
                  cfg.ours[d].label.c_str(), printed, 100.0 * printed / c.reference.size(),
                  100.0 * cer(c.automatic[d].text, c.reference), c.automatic[d].ok ? "" : " (failed)");
      if (d == 0) {
        char what[160];
        std::snprintf(what, sizeof what, "%s at %.0f dB: characters printed at 45.45 baud", c.what.c_str(), c.snr);
        print_goal(what, 100.0 * printed / c.reference.size(), 0.01);
      }
    }
  std::printf("\na 45.45-baud sender and one at 75 on the same frequency, %d characters each: CER of the 45.45 "
              "text (the other's characters printed count as errors)\n",
              own);
  std::printf("  sender                        SNR dB  decoder          CER at 45.45\n");
  for (size_t d = 0; d < cfg.ours.size(); ++d)
    for (const auto& c : cases) {
      if (c.own.empty()) continue;
      const double e = 100.0 * cer(c.fixed[d].text, c.own);
      std::printf("  %-28s  %6.1f  %-15s %9.3f %%\n", c.what.c_str(), c.snr, cfg.ours[d].label.c_str(), e);
      if (d == 0) {
        char what[160];
        std::snprintf(what, sizeof what, "%s at %.0f dB: CER of the 45.45 text", c.what.c_str(), c.snr);
        print_goal(what, e, c.snr > 10 ? 0.01 : 2.0);
      }
    }
}

// Senders of one, one and a half and two stop bits at each SNR, `each`
// transmissions a point: their texts and every decoder's runs.
struct StopLengthCase {
  double stop_bits, snr;
  std::vector<std::string> references;
  std::vector<std::vector<Run>> runs;
};
std::vector<StopLengthCase> stop_length_cases(std::initializer_list<double> snrs, int each) {
  std::vector<StopLengthCase> cases;
  for (double stop : {1.0, 1.5, 2.0})
    for (double snr : snrs)
      cases.push_back({stop, snr, std::vector<std::string>(static_cast<size_t>(each)),
                       std::vector<std::vector<Run>>(static_cast<size_t>(each))});
  return cases;
}

// A carrier there from the audio's first sample (a recording begun, or a
// receiver started, while a station already sends), after a short lead-in of
// mark, from senders of each stop length: transmissions of 30 characters
// opening with a call, the same count at each point.
void run_carrier_from_start(const Config& cfg, const std::string& dir) {
  using Case = StopLengthCase;
  const int each = std::max(10, cfg.openings / 10);
  std::vector<Case> cases = stop_length_cases({30.0, 0.0}, each);
  bench::parallel(cases.size() * static_cast<size_t>(each), cfg.jobs, [&](size_t i) {
    Case& c = cases[i / static_cast<size_t>(each)];
    const size_t k = i % static_cast<size_t>(each);
    std::mt19937 rng(cfg.seed * 7171 + static_cast<unsigned>(i));
    c.references[k] = "CQ DE " + random_text(24, rng);
    bench::Transmission tx;
    tx.codes = codes_of(c.references[k]);
    tx.stop_bits = c.stop_bits;
    tx.lead_s = 0.044;   // minimodem's sender opens with about this much mark
    tx.after_s = 1.0;
    bench::Channel ch;
    ch.snr_db = c.snr;
    const auto audio = bench::render(tx, ch, cfg.rate, cfg.seed * 7272 + static_cast<unsigned>(i));
    const std::string wav = dir + "/carrier" + std::to_string(i) + ".wav";
    write_wav(wav, audio.samples, cfg.rate);
    decode_all(cfg, false, wav, c.runs[k], nullptr);
    std::remove(wav.c_str());
  });
  std::printf("\na carrier from the audio's first sample, 44 ms of mark before the first character: %d transmissions "
              "of 30 characters a point\n", each);
  std::printf("  stop bits  SNR dB  decoder          CER        first word copied\n");
  for (size_t d = 0; d < cfg.ours.size(); ++d)
    for (const Case& c : cases) {
      double edits = 0, chars = 0;
      int words = 0;
      for (size_t k = 0; k < c.references.size(); ++k) {
        const std::string got = printable(c.runs[k][d].text);
        edits += cer(got, c.references[k]) * static_cast<double>(c.references[k].size());
        chars += static_cast<double>(c.references[k].size());
        if (got.rfind("CQ ", 0) == 0) ++words;
      }
      std::printf("  %9.2g  %6.1f  %-15s %7.2f %%   %3d of %d\n", c.stop_bits, c.snr, cfg.ours[d].label.c_str(),
                  100.0 * edits / std::max(1.0, chars), words, each);
    }
}

// Senders of each stop length in transmissions of 300 characters (some 50 s,
// an over) after a second of noise: the stop length is learnt anew in each.
void run_short_overs(const Config& cfg, const std::string& dir) {
  using Case = StopLengthCase;
  const int each = std::max(8, cfg.openings / 20);
  std::vector<Case> cases = stop_length_cases({-5.0, -7.0}, each);
  bench::parallel(cases.size() * static_cast<size_t>(each), cfg.jobs, [&](size_t i) {
    Case& c = cases[i / static_cast<size_t>(each)];
    const size_t k = i % static_cast<size_t>(each);
    std::mt19937 rng(cfg.seed * 9191 + static_cast<unsigned>(i));
    c.references[k] = random_text(300, rng);
    bench::Transmission tx;
    tx.codes = codes_of(c.references[k]);
    tx.stop_bits = c.stop_bits;
    tx.before_s = 1.0;
    tx.after_s = 1.0;
    bench::Channel ch;
    ch.snr_db = c.snr;
    const auto audio = bench::render(tx, ch, cfg.rate, cfg.seed * 9292 + static_cast<unsigned>(i));
    const std::string wav = (cfg.keep.empty() ? dir : cfg.keep) + "/over" + std::to_string(i) + ".wav";
    write_wav(wav, audio.samples, cfg.rate);
    decode_all(cfg, false, wav, c.runs[k], nullptr);
    if (cfg.keep.empty()) std::remove(wav.c_str());
    else std::ofstream(cfg.keep + "/over" + std::to_string(i) + ".reference.txt") << c.references[k];
  });
  std::printf("\novers of 300 characters after 1 s of noise, each stop length: %d transmissions a point\n", each);
  std::printf("  stop bits  SNR dB  decoder          mean CER   worst      above 5 %%\n");
  for (size_t d = 0; d < cfg.ours.size(); ++d)
    for (const Case& c : cases) {
      double sum = 0, worst = 0;
      int bad = 0;
      for (size_t k = 0; k < c.references.size(); ++k) {
        const double e = cer(printable(c.runs[k][d].text), c.references[k]);
        sum += e;
        worst = std::max(worst, e);
        if (e > 0.05) ++bad;
      }
      std::printf("  %9.2g  %6.1f  %-15s %7.2f %%  %7.2f %%  %3d of %d\n", c.stop_bits, c.snr,
                  cfg.ours[d].label.c_str(), 100.0 * sum / each, 100.0 * worst, bad, each);
    }
}

// Where a decoded text's edits against the reference fall: for each
// reference character, the edits aligned to it (an added character counts
// against the one after it).
std::vector<int> edits_by_position(const std::string& got, const std::string& reference) {
  const size_t n = got.size(), m = reference.size();
  const std::vector<std::vector<int>> d = edit_table(got, reference);
  std::vector<int> edits(m, 0);
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + (got[i - 1] == reference[j - 1] ? 0 : 1)) {
      if (got[i - 1] != reference[j - 1]) ++edits[j - 1];
      --i, --j;
    } else if (j > 0 && d[i][j] == d[i][j - 1] + 1) {
      ++edits[j - 1];
      --j;
    } else {
      ++edits[std::min(j, m - 1)];
      --i;
    }
  }
  return edits;
}

// The first characters of a transmission (a call sign, usually) against
// the rest: transmissions of 60 characters after 1 to 3 s of noise and a
// lead-in of 0.05 to 0.5 s of mark.
void run_openings(const Config& cfg, const std::string& dir) {
  const double snrs[] = {-8.0, -10.0};
  constexpr size_t kFirst = 6;
  std::vector<EdgeRun> runs(static_cast<size_t>(2 * cfg.openings));
  bench::parallel(runs.size(), cfg.jobs, [&](size_t i) {
    EdgeRun& e = runs[i];
    e.row = static_cast<int>(i % 2);
    std::mt19937 rng(cfg.seed * 8181 + static_cast<unsigned>(i));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    e.reference = random_text(60, rng);
    bench::Transmission tx;
    tx.codes = codes_of(e.reference);
    tx.before_s = 1.0 + 2.0 * u(rng);
    tx.lead_s = 0.05 + 0.45 * u(rng);
    tx.after_s = 1.0;
    bench::Channel ch;
    ch.snr_db = snrs[e.row];
    const auto audio = bench::render(tx, ch, cfg.rate, cfg.seed * 8282 + static_cast<unsigned>(i));
    decode_edge(cfg, dir, "opening" + std::to_string(i), audio.samples, e, {}, audio.code_start);
  });
  std::printf("\nopenings: %d transmissions of 60 characters at each SNR, after 1 to 3 s of noise\n", cfg.openings);
  std::printf("  SNR dB  decoder          CER first %zu   CER the rest   ratio   first word copied\n", kFirst);
  for (size_t d = 0; d < cfg.ours.size(); ++d)
    for (int r = 0; r < 2; ++r) {
      double first = 0, rest = 0, first_n = 0, rest_n = 0;
      int words = 0, n = 0;
      for (const auto& e : runs) {
        if (e.row != r) continue;
        const std::string got = printable(e.ours[d].text);
        const auto edits = edits_by_position(got, e.reference);
        for (size_t k = 0; k < edits.size(); ++k) (k < kFirst ? first : rest) += edits[k];
        first_n += static_cast<double>(std::min(kFirst, edits.size()));
        rest_n += static_cast<double>(edits.size() > kFirst ? edits.size() - kFirst : 0);
        const size_t word = e.reference.find(' ');
        if (got.substr(0, word + 1) == e.reference.substr(0, word + 1)) ++words;
        ++n;
      }
      const double cer_first = first / std::max(1.0, first_n), cer_rest = rest / std::max(1.0, rest_n);
      std::printf("  %6.1f  %-15s %10.3f %%   %10.3f %%   %5.1f   %5.1f %%\n", snrs[r], cfg.ours[d].label.c_str(),
                  100.0 * cer_first, 100.0 * cer_rest, cer_rest > 0 ? cer_first / cer_rest : 0.0,
                  100.0 * words / std::max(1, n));
      if (d == 0 && r == 0)
        std::printf("  goal: first %zu characters at -8 dB within 2x the rest's CER: %.1fx  %s\n", kFirst,
                    cer_rest > 0 ? cer_first / cer_rest : 0.0,
                    cer_first <= 2.0 * cer_rest ? "met" : "NOT MET");
      if (d == 0 && r == 1)
        std::printf("  goal: first word copied at -10 dB in 90 %% of transmissions: %.1f %%  %s\n",
                    100.0 * words / std::max(1, n), words >= 0.9 * n ? "met" : "NOT MET");
    }
}

// Conditions measured over many files: the mean CER and the worst file.
void print_files(const Config& cfg, const std::vector<Job>& jobs, bool with_minimodem) {
  for (const auto& c : conditions()) {
    if (c.files <= 1) continue;
    std::vector<double> snrs;
    for (const auto& j : jobs)
      if (j.cond == &c && std::find(snrs.begin(), snrs.end(), j.snr) == snrs.end()) snrs.push_back(j.snr);
    for (double snr : snrs) {
      const size_t decoders = cfg.ours.size() + (with_minimodem ? 1 : 0);
      std::vector<double> sum(decoders + 1, 0.0), worst(decoders + 1, -1.0);
      std::vector<int> worst_file(decoders + 1, 0);
      int n = 0;
      for (const auto& j : jobs) {
        if (j.cond != &c || j.snr != snr) continue;
        ++n;
        std::vector<double> v = j.cer_ours;
        if (with_minimodem) v.push_back(j.cer_theirs);
        v.push_back(j.cer_reference);
        for (size_t d = 0; d < v.size(); ++d) {
          sum[d] += v[d];
          if (v[d] > worst[d]) worst[d] = v[d], worst_file[d] = j.file;
        }
      }
      if (n == 0) continue;
      std::printf("\n%s\n  SNR %.1f dB, %d files of %d characters: mean CER (worst file)\n", c.title, snr, n, c.chars);
      for (size_t d = 0; d <= decoders; ++d) {
        const std::string label = d < cfg.ours.size() ? cfg.ours[d].label
                                  : d < decoders      ? std::string("minimodem")
                                                      : std::string("reference");
        std::printf("  %-15s %8.3f%%   (file %d: %.3f%%)\n", label.c_str(), 100.0 * sum[d] / n, worst_file[d],
                    100.0 * worst[d]);
      }
    }
  }
}

// A CER of our decoder d for a condition and SNR: the mean over its files,
// the worst file's, or NaN where it was not run.
double cer_of(const std::vector<Job>& jobs, const char* name, double snr, size_t d, bool worst = false) {
  double sum = 0.0, most = 0.0;
  int n = 0;
  for (const auto& j : jobs) {
    if (j.cond == nullptr || std::string(j.cond->name) != name || j.snr != snr || d >= j.cer_ours.size()) continue;
    sum += j.cer_ours[d];
    most = std::max(most, j.cer_ours[d]);
    ++n;
  }
  return n == 0 ? NAN : worst ? most : sum / n;
}

// The goals for the paths a receiver must copy, each a line: met or not.
void print_goals(const Config& cfg, const std::vector<Job>& jobs) {
  struct Goal {
    const char* text;
    const char* name;
    double snr;
    double limit;            // CER at most this (a fraction) ...
    double than_snr = NAN;   // ... or no higher than at this SNR
    bool worst = false;      // the worst file's, not the mean
  };
  const Goal goals[] = {
      {"flutter 10 Hz at 20 dB below 1 %", "flutter", 20, 0.01},
      {"flutter 10 Hz at 30 dB no higher than at 20 dB", "flutter", 30, NAN, 20},
      {"CCIR moderate at 30 dB below 0.1 %", "moderate", 30, 0.001},
      {"CCIR moderate at 30 dB no higher than at 20 dB", "moderate", 30, NAN, 20},
      {"CCIR poor at 30 dB no higher than at 20 dB", "poor", 30, NAN, 20},
      {"4 ms, 1 Hz at 30 dB no higher than at 20 dB", "delay4", 30, NAN, 20},
      {"clipping clicks at -5 dB below 0.3 % mean", "clickfiles", -5, 0.003},
      {"clipping clicks at -5 dB: no file above 2 %", "clickfiles", -5, 0.02, NAN, true},
      {"mark 20 dB down at 20 dB SNR below 0.05 %", "markdown", 20, 0.0005},
  };
  bool heading = false;
  for (const Goal& g : goals) {
    for (size_t d = 0; d < cfg.ours.size(); ++d) {
      const double v = cer_of(jobs, g.name, g.snr, d, g.worst);
      if (std::isnan(v)) continue;
      if (!heading) std::printf("\ngoals\n");
      heading = true;
      const double limit = std::isnan(g.than_snr) ? g.limit : cer_of(jobs, g.name, g.than_snr, d);
      if (std::isnan(limit)) continue;
      std::printf("  %-50s %-15s %8.3f%% %s %.3f%%: %s", g.text, cfg.ours[d].label.c_str(), 100.0 * v,
                  std::isnan(g.than_snr) ? "goal" : "at 20 dB", 100.0 * limit, v <= limit ? "met" : "NOT met");
      // A fading path's mean is over its seeds: the worst of them beside it.
      const Condition* c = condition(g.name);
      if (c != nullptr && c->rayleigh && cfg.fading_seeds > 1)
        std::printf(" (worst seed %.3f%%)", 100.0 * cer_of(jobs, g.name, g.snr, d, true));
      std::printf("\n");
    }
  }
}

// Decoding cost: kenbey-modem's CPU time beside minimodem's on the same
// ten-minute file, at 8000 and at 48000 Hz.
void run_cost(const Config& cfg, const std::string& dir, bool with_minimodem) {
  std::printf("\ndecoding cost, one file of 10 minutes at 0 dB: CPU seconds, the least of three runs (ratio to minimodem's)\n");
  for (int rate : {8000, 48000}) {
    std::mt19937 rng(cfg.seed * 1234 + static_cast<unsigned>(rate));
    bench::Transmission tx;
    tx.codes = codes_of(random_text(3600, rng));
    bench::Channel ch;
    ch.snr_db = 0;
    const auto audio = bench::render(tx, ch, rate, cfg.seed * 4321 + static_cast<unsigned>(rate));
    const std::string wav = (cfg.keep.empty() ? dir : cfg.keep) + "/cost" + std::to_string(rate) + ".wav";
    write_wav(wav, audio.samples, rate);
    // The least CPU time of three runs: other work on the machine only adds.
    std::vector<Run> ours;
    Run theirs;
    for (int run = 0; run < 3; ++run) {
      std::vector<Run> o;
      Run t;
      decode_all(cfg, with_minimodem, wav, o, &t);
      if (run == 0) {
        ours = o, theirs = t;
        continue;
      }
      for (size_t d = 0; d < o.size(); ++d) ours[d].cpu_seconds = std::min(ours[d].cpu_seconds, o[d].cpu_seconds);
      theirs.cpu_seconds = std::min(theirs.cpu_seconds, t.cpu_seconds);
    }
    if (cfg.keep.empty()) std::remove(wav.c_str());
    std::printf("  %5d Hz, %.0f s of audio:", rate, static_cast<double>(audio.samples.size()) / rate);
    for (size_t d = 0; d < ours.size(); ++d) {
      std::printf("%s %s %.3f s", d ? "," : "", cfg.ours[d].label.c_str(), ours[d].cpu_seconds);
      if (with_minimodem && theirs.cpu_seconds > 0) std::printf(" (%.2fx)", ours[d].cpu_seconds / theirs.cpu_seconds);
    }
    if (with_minimodem) std::printf(", minimodem %.3f s", theirs.cpu_seconds);
    std::printf("\n");
  }
}
}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  {
    // kenbey-modem normally sits beside this program in the build directory.
    std::string self = argv[0];
    const size_t slash = self.rfind('/');
    cfg.ours.push_back({"kenbey-modem", (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
                                            "/kenbey-modem", {}});
  }
  bool per_bit = false;
  bool snr_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--chars") cfg.chars = std::stoi(next());
    else if (a == "--rate") cfg.rate = std::stoi(next());
    else if (a == "--snr") { snr_given = true; for (auto& s : split(next())) cfg.snrs.push_back(std::stod(s)); }
    else if (a == "--cases") cfg.cases = split(next());
    else if (a == "--noise-minutes") cfg.noise_minutes = std::stod(next());
    else if (a == "--transmissions") cfg.transmissions = std::stoi(next());
    else if (a == "--figures") cfg.figures = std::stoi(next());
    else if (a == "--weak") cfg.weak = std::stoi(next());
    else if (a == "--openings") cfg.openings = std::stoi(next());
    else if (a == "--files") cfg.files = std::stoi(next());
    else if (a == "--fading-seeds") cfg.fading_seeds = std::max(1, std::stoi(next()));
    else if (a == "--kenbey-modem") cfg.ours[0].path = next();
    else if (a == "--decoder") {
      const std::string v = next();
      const size_t eq = v.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "--decoder needs LABEL=PATH\n");
        return 2;
      }
      cfg.ours.push_back({v.substr(0, eq), v.substr(eq + 1), {}});
    }
    else if (a == "--minimodem") cfg.minimodem = next();
    else if (a == "--plot") cfg.plot = next();
    else if (a == "--jobs") cfg.jobs = std::stoi(next());
    else if (a == "--seed") cfg.seed = static_cast<unsigned>(std::stoul(next()));
    else if (a == "--tmp") cfg.tmp = next();
    else if (a == "--keep") cfg.keep = next();
    else if (a == "--ours-arg") cfg.ours_args.push_back(next());
    else if (a == "--bit-by-bit") per_bit = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // kenbey-modem deciding every bit on its own, beside it.
  if (per_bit) cfg.ours.insert(cfg.ours.begin() + 1, {"bit by bit", cfg.ours[0].path, {"--decision", "bit"}});
  for (const auto& d : cfg.ours) {
    if (access(d.path.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "%s not found at %s\n", d.label.c_str(), d.path.c_str());
      return 2;
    }
  }
  const bool with_minimodem = cfg.minimodem != "none" && access(cfg.minimodem.c_str(), X_OK) == 0;
  if (!with_minimodem) std::fprintf(stderr, "minimodem not used (%s)\n", cfg.minimodem.c_str());

  char dir_template[4096];
  std::snprintf(dir_template, sizeof dir_template, "%s/modem_cer.XXXXXX", cfg.tmp.c_str());
  if (mkdtemp(dir_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_template;

  std::vector<Job> jobs;
  bool edges = false, other_rates = false, openings = false, cost = false, carrier = false, overs = false;
  for (const auto& name : cfg.cases) {
    if (name == "noise") {
      jobs.push_back(Job{});
      continue;
    }
    if (name == "baud50") {
      other_rates = true;
      continue;
    }
    if (name == "opening") {
      openings = true;
      continue;
    }
    if (name == "carrier") {
      carrier = true;
      continue;
    }
    if (name == "overs") {
      overs = true;
      continue;
    }
    if (name == "cost") {
      cost = true;
      continue;
    }
    if (name == "start") {
      edges = true;
      continue;
    }
    const Condition* c = condition(name);
    if (c == nullptr) {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      return 2;
    }
    for (double snr : snr_given ? cfg.snrs : c->snrs) {
      for (int f = 0; f < (c->files > 1 ? cfg.files : 1); ++f) {
        Job j;
        j.cond = c;
        j.snr = snr;
        j.file = f;
        jobs.push_back(j);
      }
    }
  }

  // The fading paths' further seeds come after every other job, so that
  // the first seed's files, and every other job's, are those of a run with one.
  const size_t single = jobs.size();
  for (int f = 1; f < cfg.fading_seeds; ++f) {
    for (size_t i = 0; i < single; ++i) {
      if (jobs[i].cond == nullptr || !jobs[i].cond->rayleigh) continue;
      Job j = jobs[i];
      j.file = f;
      jobs.push_back(j);
    }
  }

  std::printf("AFSK receiver benchmark: %d characters a point, %d Hz, mark 2125 Hz, shift 170 Hz, 45.45 baud\n",
              cfg.chars, cfg.rate);
  if (cfg.fading_seeds > 1)
    std::printf("fading paths: %d seeds a point, the mean and below it the worst seed\n", cfg.fading_seeds);
  std::printf("text: random words of 2 to 8 letters; SNR: mean signal power / (noise density x 3000 Hz); "
              "CER = Levenshtein distance / reference length\n");
  std::fflush(stdout);

  bench::parallel(jobs.size(), cfg.jobs, [&](size_t i) {
    Job& j = jobs[i];
    std::mt19937 rng(cfg.seed * 1000 + static_cast<unsigned>(i));
    bench::Transmission tx;
    bench::Channel ch;
    if (j.cond != nullptr) {
      j.reference = random_text(j.cond->chars > 0 ? j.cond->chars : cfg.chars, rng);
      tx.codes = codes_of(j.reference);
      ch.snr_db = j.snr;
      j.cond->setup(ch);
      if (std::string(j.cond->name) == "rate") tx.baud = 45.45 * 1.01;
      if (std::string(j.cond->name) == "phase") tx.two_oscillators = true;
      if (std::string(j.cond->name) == "jumps") tx.phase_jumps = true;
      if (std::string(j.cond->name) == "shift") tx.space_hz = tx.mark_hz + 176;
      if (std::string(j.cond->name) == "stop1") tx.stop_bits = 1.0;
      if (std::string(j.cond->name) == "stop2") tx.stop_bits = 2.0;
      if (std::string(j.cond->name) == "typist") tx.pause_bits = 3.0;
    } else {
      tx.lead_s = tx.tail_s = 0;
      tx.after_s = cfg.noise_minutes * 60.0;
    }
    const auto audio = bench::render(tx, ch, cfg.rate, cfg.seed * 7919 + static_cast<unsigned>(i));
    j.audio_seconds = static_cast<double>(audio.samples.size()) / cfg.rate;
    if (j.cond != nullptr) j.cer_reference = cer(text_of(bench::reference_receiver(audio, tx)), j.reference);
    const std::string wav = dir + "/case" + std::to_string(i) + ".wav";
    write_wav(wav, audio.samples, cfg.rate);
    decode_all(cfg, with_minimodem, wav, j.ours, &j.theirs, !cfg.keep.empty());
    if (!cfg.keep.empty()) {
      const std::string base = cfg.keep + "/case" + std::to_string(i);
      std::rename(wav.c_str(), (base + ".wav").c_str());
      std::rename((wav + ".ours0.txt").c_str(), (base + ".ours.txt").c_str());
      std::ofstream(base + ".reference.txt") << j.reference;
    }
    std::remove(wav.c_str());
  });

  double theirs_cpu = 0, audio_total = 0;
  std::vector<double> ours_cpu(cfg.ours.size(), 0.0);
  for (auto& j : jobs) {
    audio_total += j.audio_seconds;
    for (size_t d = 0; d < cfg.ours.size(); ++d) ours_cpu[d] += j.ours[d].cpu_seconds;
    theirs_cpu += j.theirs.cpu_seconds;
    if (j.cond == nullptr) continue;
    for (const auto& r : j.ours) j.cer_ours.push_back(cer(r.text, j.reference));
    if (with_minimodem) j.cer_theirs = cer(j.theirs.text, j.reference);
  }

  std::vector<bench::Panel> panels;
  for (const auto& c : conditions()) {
    std::vector<std::pair<double, double>> bound, reference, theirs;
    std::vector<std::vector<std::pair<double, double>>> ours(cfg.ours.size());
    std::vector<double> snrs;
    for (const auto& j : jobs)
      if (j.cond == &c && c.files <= 1 && std::find(snrs.begin(), snrs.end(), j.snr) == snrs.end())
        snrs.push_back(j.snr);
    for (const double snr : snrs) {
      // Over the point's seeds: the mean of each column, and the worst.
      const size_t columns = cfg.ours.size() + 2;  // ours, minimodem, reference
      std::vector<double> mean(columns, 0.0), worst(columns, 0.0);
      int seeds = 0;
      bool failed = false;
      for (const auto& j : jobs) {
        if (j.cond != &c || j.snr != snr) continue;
        ++seeds;
        failed = failed || !j.ours[0].ok;
        for (size_t d = 0; d < columns; ++d) {
          const double v = d < cfg.ours.size() ? j.cer_ours[d] : d == cfg.ours.size() ? j.cer_theirs : j.cer_reference;
          mean[d] += v;
          worst[d] = std::max(worst[d], v);
        }
      }
      for (double& m : mean) m /= seeds;
      if (bound.empty()) {
        std::printf("\n%s\n  SNR dB   %s   reference", c.title, c.rayleigh ? "Rayleigh bound" : "5-bit bound");
        for (const auto& d : cfg.ours) std::printf("   %12s", d.label.c_str());
        if (with_minimodem) std::printf("    minimodem");
        std::printf("\n");
      }
      const double b = bound_cer(snr, c.rayleigh);
      bound.emplace_back(snr, b);
      reference.emplace_back(snr, mean[columns - 1]);
      theirs.emplace_back(snr, mean[cfg.ours.size()]);
      auto row = [&](const char* what, const std::vector<double>& v) {
        std::printf("  %6.1f   %*s%8.3f%%", snr, c.rayleigh ? 17 : 14, what, 100.0 * v[columns - 1]);
        for (size_t d = 0; d < cfg.ours.size(); ++d) std::printf("   %11.3f%%", 100.0 * v[d]);
        if (with_minimodem) std::printf("   %9.3f%%", 100.0 * v[cfg.ours.size()]);
      };
      char bound_text[32];
      std::snprintf(bound_text, sizeof bound_text, "%.3f%%   ", 100.0 * b);
      row(bound_text, mean);
      for (size_t d = 0; d < cfg.ours.size(); ++d) ours[d].emplace_back(snr, mean[d]);
      std::printf("%s\n", failed ? "   (kenbey-modem failed)" : "");
      if (seeds > 1) {
        char worst_text[32];
        std::snprintf(worst_text, sizeof worst_text, "worst of %d   ", seeds);
        row(worst_text, worst);
        std::printf("\n");
      }
    }
    if (bound.empty()) continue;
    bench::Panel panel;
    panel.title = c.title;
    panel.curves.push_back({c.rayleigh ? "per-bit bound, Rayleigh" : "per-bit bound", "#888", true, bound});
    panel.curves.push_back({"reference", "#000", false, reference});
    const char* colours[] = {"#1f5fbf", "#2a9d3a", "#9b59b6", "#e67e22"};
    for (size_t d = 0; d < cfg.ours.size(); ++d)
      panel.curves.push_back({cfg.ours[d].label, colours[d % 4], false, ours[d]});
    if (with_minimodem) panel.curves.push_back({"minimodem", "#d0312d", false, theirs});
    panels.push_back(panel);
    if (std::string(c.name) != "awgn") continue;
    for (double level : {0.10, 0.01}) {
      // The bound as a smooth curve, finely sampled.
      std::vector<std::pair<double, double>> fine;
      for (double s = -16.0; s <= 0.0; s += 0.01) fine.emplace_back(s, bound_cer(s, false));
      const double b = snr_at(fine, level);
      std::printf("  CER %4.1f%% reached at: bound %.2f dB, reference %.2f dB", 100.0 * level, b,
                  snr_at(reference, level));
      for (size_t d = 0; d < cfg.ours.size(); ++d) {
        const double o = snr_at(ours[d], level);
        std::printf(", %s %.2f dB (%.2f dB from the bound)", cfg.ours[d].label.c_str(), o, o - b);
      }
      if (with_minimodem) {
        const double t = snr_at(theirs, level);
        std::printf(", minimodem %.2f dB (%.2f dB)", t, t - b);
      }
      std::printf("\n");
    }
  }
  for (const auto& j : jobs) {
    if (j.cond != nullptr) continue;
    std::printf("\nnoise alone, %.0f minutes: false characters:", cfg.noise_minutes);
    for (size_t d = 0; d < cfg.ours.size(); ++d)
      std::printf("%s %s %zu", d ? "," : "", cfg.ours[d].label.c_str(), printable(j.ours[d].text).size());
    if (with_minimodem) std::printf(", minimodem %zu", printable(j.theirs.text).size());
    std::printf("\n");
  }
  if (!jobs.empty()) {
    std::printf("\ndecoding cost over all %.0f s of audio:", audio_total);
    for (size_t d = 0; d < cfg.ours.size(); ++d)
      std::printf("%s %s %.2f s CPU (%.0fx real time)", d ? "," : "", cfg.ours[d].label.c_str(), ours_cpu[d],
                  ours_cpu[d] > 0 ? audio_total / ours_cpu[d] : 0.0);
    if (with_minimodem)
      std::printf(", minimodem %.2f s CPU (%.0fx real time)", theirs_cpu,
                  theirs_cpu > 0 ? audio_total / theirs_cpu : 0.0);
    std::printf("\n");
  }
  print_stop_goals(cfg, jobs);
  if (other_rates) run_other_rates(cfg, dir);
  if (openings) run_openings(cfg, dir);
  if (carrier) run_carrier_from_start(cfg, dir);
  if (overs) run_short_overs(cfg, dir);
  print_files(cfg, jobs, with_minimodem);
  print_goals(cfg, jobs);
  if (cost) run_cost(cfg, dir, with_minimodem);
  if (edges) run_edges(cfg, dir);
  rmdir(dir.c_str());
  if (!cfg.plot.empty()) {
    char heading[256];
    std::snprintf(heading, sizeof heading, "AFSK receiver: character error rate, %d characters a point, %d Hz",
                  cfg.chars, cfg.rate);
    if (!bench::write_svg(cfg.plot, heading, panels)) {
      std::fprintf(stderr, "cannot write %s\n", cfg.plot.c_str());
      return 1;
    }
    std::printf("\nplot written to %s\n", cfg.plot.c_str());
  }
  return 0;
}
