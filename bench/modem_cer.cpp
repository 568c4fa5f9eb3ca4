// Character error rate of the AFSK receiver against signal-to-noise ratio,
// beside minimodem's on the same recordings and the non-coherent FSK bound.
//
// For each case and SNR it writes random text as RTTY audio with white
// Gaussian noise (SNR = signal power / (noise density x 3000 Hz)) to a WAV
// file, decodes it with `kenbey-modem rx` and with `minimodem --rx rtty`, and
// prints the Levenshtein distance over the reference length.  Cases: plain
// noise, one tone in slow deep selective fading, the sender 1% fast, and
// noise alone (false characters).  Decoding cost is the decoders' CPU time.
//
//   bench_modem_cer [--chars N] [--rate HZ] [--snr -12,-10,...] [--cases awgn,fade,rate,noise]
//                   [--noise-minutes M] [--kenbey-modem PATH] [--minimodem PATH|none]
//                   [--jobs N] [--seed N] [--tmp DIR] [--ours-arg OPTION]...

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
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modem/baudot_text.h"
#include "support/edit_distance.h"

extern char** environ;

namespace {

struct Config {
  int chars = 10000;
  int rate = 8000;
  std::vector<double> snrs = {-13, -12, -11, -10, -9, -8, -7, -6, -5};
  std::vector<std::string> cases = {"awgn", "fade", "rate", "noise"};
  double noise_minutes = 10.0;
  std::string ours;
  std::string minimodem = "/usr/bin/minimodem";
  int jobs = 4;
  unsigned seed = 1;
  std::string tmp = "/tmp";
  std::vector<std::string> ours_args;  // extra options for kenbey-modem rx
  std::string keep;  // a directory to keep the audio files and decoded texts in
};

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

struct Signal {
  double baud = 45.45;
  double mark_hz = 2125, space_hz = 2295;
  double amplitude = 0.05;   // mark and space, before fading
  bool fade_space = false;   // the space tone fades: 0 to -30 dB and back every 4 s
  double snr_db = 0;         // NaN: no signal, noise at the 0 dB level
};

// Continuous-phase FSK of the codes, with lead-in and tail of mark, plus noise.
std::vector<int16_t> make_audio(const std::vector<uint8_t>& codes, const Signal& sig, int rate,
                                double seconds_if_no_signal, unsigned seed) {
  std::vector<uint8_t> bits_per_half;  // one entry per half bit: 1 mark, 0 space
  auto half = [&](int v, int n) { bits_per_half.insert(bits_per_half.end(), n, static_cast<uint8_t>(v)); };
  half(1, 46);  // about half a second of mark
  for (uint8_t c : codes) {
    half(0, 2);
    for (int i = 0; i < 5; ++i) half((c >> i) & 1, 2);
    half(1, 3);
  }
  half(1, 46);
  const bool no_signal = std::isnan(sig.snr_db);
  const double half_s = 1.0 / (2.0 * sig.baud);
  const size_t n = no_signal ? static_cast<size_t>(seconds_if_no_signal * rate)
                             : static_cast<size_t>(bits_per_half.size() * half_s * rate);
  const double signal_power = sig.amplitude * sig.amplitude / 2.0;
  const double snr = std::pow(10.0, (no_signal ? 0.0 : sig.snr_db) / 10.0);
  // Noise power in 3000 Hz is sigma^2 x 3000 / (rate / 2).
  const double sigma = std::sqrt(signal_power / snr * rate / 6000.0);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  std::vector<int16_t> out(n);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double v = 0.0;
    if (!no_signal) {
      const double t = static_cast<double>(i) / rate;
      const size_t h = std::min(bits_per_half.size() - 1, static_cast<size_t>(t / half_s));
      const bool mark = bits_per_half[h] != 0;
      double gain = 1.0;
      if (!mark && sig.fade_space) gain = std::pow(10.0, -(15.0 - 15.0 * std::cos(2.0 * M_PI * t / 4.0)) / 20.0);
      v = sig.amplitude * gain * std::sin(phase);
      phase += 2.0 * M_PI * (mark ? sig.mark_hz : sig.space_hz) / rate;
      if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
    }
    v += gauss(rng);
    out[i] = static_cast<int16_t>(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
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

double bound_cer(double snr_db) {
  const double ebn0 = std::pow(10.0, snr_db / 10.0) * 3000.0 / 45.45;
  const double pb = 0.5 * std::exp(-ebn0 / 2.0);
  return 1.0 - std::pow(1.0 - pb, 5);
}

struct Job {
  std::string name;  // case
  double snr = 0;
  std::string wav;
  std::string reference;
  double audio_seconds = 0;
  Run ours, theirs;
  double ideal = 0, cer_ours = 0, cer_theirs = 0;
};

// The same codes through an ideal receiver: every data bit wrong with the
// bound's probability, independently, character timing perfect, then decoded
// as kenbey-modem decodes.  This counts what a lost or corrupted shift code
// does to the text, which the 5-bit bound does not.
double ideal_cer(const std::vector<uint8_t>& codes, const std::string& reference, double snr_db, unsigned seed) {
  const double ebn0 = std::pow(10.0, snr_db / 10.0) * 3000.0 / 45.45;
  const double pb = 0.5 * std::exp(-ebn0 / 2.0);
  std::mt19937_64 rng(seed);
  std::bernoulli_distribution flip(pb);
  modem::TextDecoder dec;
  std::string out;
  for (uint8_t c : codes) {
    for (int b = 0; b < 5; ++b)
      if (flip(rng)) c ^= static_cast<uint8_t>(1u << b);
    const uint8_t ch = dec.decode(c);
    if (ch != 0 && ch != 0x0D) out += static_cast<char>(ch);
  }
  return static_cast<double>(kenbey_test::edit_distance(out, reference)) / reference.size();
}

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

void parallel(size_t n, int jobs, const std::function<void(size_t)>& f) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, jobs); ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < n;) f(i);
    });
  for (auto& t : pool) t.join();
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> v;
  std::stringstream ss(s);
  for (std::string x; std::getline(ss, x, ',');) v.push_back(x);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  {
    // kenbey-modem normally sits beside this program in the build directory.
    std::string self = argv[0];
    const size_t slash = self.rfind('/');
    cfg.ours = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/kenbey-modem";
  }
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
    else if (a == "--snr") { cfg.snrs.clear(); for (auto& s : split(next())) cfg.snrs.push_back(std::stod(s)); }
    else if (a == "--cases") cfg.cases = split(next());
    else if (a == "--noise-minutes") cfg.noise_minutes = std::stod(next());
    else if (a == "--kenbey-modem") cfg.ours = next();
    else if (a == "--minimodem") cfg.minimodem = next();
    else if (a == "--jobs") cfg.jobs = std::stoi(next());
    else if (a == "--seed") cfg.seed = static_cast<unsigned>(std::stoul(next()));
    else if (a == "--tmp") cfg.tmp = next();
    else if (a == "--ours-arg") cfg.ours_args.push_back(next());
    else if (a == "--keep") cfg.keep = next();
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (access(cfg.ours.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "kenbey-modem not found at %s (use --kenbey-modem PATH)\n", cfg.ours.c_str());
    return 2;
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
  for (const auto& name : cfg.cases) {
    if (name == "noise") {
      Job j;
      j.name = name;
      j.snr = NAN;
      jobs.push_back(j);
      continue;
    }
    if (name != "awgn" && name != "fade" && name != "rate") {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      return 2;
    }
    for (double snr : cfg.snrs) {
      Job j;
      j.name = name;
      j.snr = snr;
      jobs.push_back(j);
    }
  }

  std::printf("AFSK receiver benchmark: %d characters a point, %d Hz, mark 2125 Hz, shift 170 Hz, 45.45 baud\n",
              cfg.chars, cfg.rate);
  std::printf("text: random words of 2 to 8 letters; SNR in 3000 Hz; CER = Levenshtein distance / reference length\n\n");
  std::fflush(stdout);

  parallel(jobs.size(), cfg.jobs, [&](size_t i) {
    Job& j = jobs[i];
    std::mt19937 rng(cfg.seed * 1000 + static_cast<unsigned>(i));
    Signal sig;
    sig.snr_db = j.snr;
    if (j.name == "fade") sig.fade_space = true;
    if (j.name == "rate") sig.baud = 45.45 * 1.01;
    std::vector<uint8_t> codes;
    if (j.name != "noise") {
      j.reference = random_text(cfg.chars, rng);
      modem::TextEncoder enc;
      for (char c : j.reference) {
        uint8_t k[3];
        const int n = enc.encode(static_cast<uint8_t>(c), k);
        codes.insert(codes.end(), k, k + n);
      }
    }
    if (j.name != "noise")
      j.ideal = ideal_cer(codes, j.reference, sig.snr_db, cfg.seed * 31 + static_cast<unsigned>(i));
    const auto audio = make_audio(codes, sig, cfg.rate, cfg.noise_minutes * 60.0, cfg.seed * 7919 + static_cast<unsigned>(i));
    j.audio_seconds = static_cast<double>(audio.size()) / cfg.rate;
    j.wav = dir + "/case" + std::to_string(i) + ".wav";
    write_wav(j.wav, audio, cfg.rate);
    std::vector<std::string> ours = {cfg.ours, "rx"};
    ours.insert(ours.end(), cfg.ours_args.begin(), cfg.ours_args.end());
    ours.push_back(j.wav);
    j.ours = run_decoder(ours, j.wav + ".ours.txt");
    if (with_minimodem)
      j.theirs = run_decoder({cfg.minimodem, "--rx", "rtty", "-M", "2125", "-S", "2295", "-q", "-f", j.wav},
                             j.wav + ".minimodem.txt");
    if (!cfg.keep.empty()) {
      const std::string base = cfg.keep + "/case" + std::to_string(i);
      std::rename(j.wav.c_str(), (base + ".wav").c_str());
      std::rename((j.wav + ".ours.txt").c_str(), (base + ".ours.txt").c_str());
      std::ofstream(base + ".reference.txt") << j.reference;
    }
    std::remove(j.wav.c_str());
    std::remove((j.wav + ".ours.txt").c_str());
    std::remove((j.wav + ".minimodem.txt").c_str());
  });
  rmdir(dir.c_str());

  double ours_cpu = 0, theirs_cpu = 0, audio_total = 0;
  for (auto& j : jobs) {
    audio_total += j.audio_seconds;
    ours_cpu += j.ours.cpu_seconds;
    theirs_cpu += j.theirs.cpu_seconds;
    if (j.name == "noise") continue;
    j.cer_ours = static_cast<double>(kenbey_test::edit_distance(printable(j.ours.text), j.reference)) / j.reference.size();
    if (with_minimodem)
      j.cer_theirs = static_cast<double>(kenbey_test::edit_distance(printable(j.theirs.text), j.reference)) / j.reference.size();
  }
  for (const std::string name : {"awgn", "fade", "rate"}) {
    std::vector<std::pair<double, double>> bound, ideal, ours, theirs;
    for (const auto& j : jobs) {
      if (j.name != name) continue;
      if (bound.empty()) {
        const char* title = name == "awgn" ? "white Gaussian noise"
                            : name == "fade" ? "space tone fading 0 to -30 dB every 4 s (SNR, bound and ideal of the unfaded signal)"
                                             : "sender 1% fast (45.90 baud)";
        std::printf("%s\n  SNR dB   5-bit bound   ideal timing   kenbey-modem   minimodem\n", title);
      }
      bound.emplace_back(j.snr, bound_cer(j.snr));
      ideal.emplace_back(j.snr, j.ideal);
      ours.emplace_back(j.snr, j.cer_ours);
      theirs.emplace_back(j.snr, j.cer_theirs);
      std::printf("  %6.1f   %10.3f%%   %11.3f%%   %11.3f%%", j.snr, 100.0 * bound_cer(j.snr), 100.0 * j.ideal,
                  100.0 * j.cer_ours);
      if (with_minimodem) std::printf("   %8.3f%%", 100.0 * j.cer_theirs);
      std::printf("%s\n", j.ours.ok ? "" : "   (kenbey-modem failed)");
    }
    if (bound.empty() || name != "awgn") continue;
    for (double level : {0.10, 0.01}) {
      // The bound as a smooth curve, finely sampled.
      std::vector<std::pair<double, double>> fine;
      for (double s = -16.0; s <= 0.0; s += 0.01) fine.emplace_back(s, bound_cer(s));
      const double b = snr_at(fine, level), o = snr_at(ours, level);
      std::printf("  CER %4.1f%% reached at: bound %.2f dB, ideal timing %.2f dB, kenbey-modem %.2f dB (%.2f dB from the bound)",
                  100.0 * level, b, snr_at(ideal, level), o, o - b);
      if (with_minimodem) {
        const double t = snr_at(theirs, level);
        std::printf(", minimodem %.2f dB (%.2f dB)", t, t - b);
      }
      std::printf("\n");
    }
  }
  for (const auto& j : jobs) {
    if (j.name != "noise") continue;
    std::printf("\nnoise alone, %.0f minutes: false characters: kenbey-modem %zu", cfg.noise_minutes,
                printable(j.ours.text).size());
    if (with_minimodem) std::printf(", minimodem %zu", printable(j.theirs.text).size());
    std::printf("\n");
  }
  std::printf("\ndecoding cost over all %.0f s of audio: kenbey-modem %.2f s CPU (%.0fx real time)", audio_total,
              ours_cpu, ours_cpu > 0 ? audio_total / ours_cpu : 0.0);
  if (with_minimodem)
    std::printf(", minimodem %.2f s CPU (%.0fx real time)", theirs_cpu, theirs_cpu > 0 ? audio_total / theirs_cpu : 0.0);
  std::printf("\n");
  return 0;
}
