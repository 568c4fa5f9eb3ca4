// The skimmer on made bands: 3 kHz of band at 8000 Hz holding 6 to 10
// stations (tones at least 250 Hz from each other's, SNR -6 to +20 dB, some
// through the CCIR channels), each coming on and going off at random,
// calling CQ (as "CQ CQ DE call call K" or "CQ TEST call call") and working
// others with random calls, some sending the shift again after every space
// and some not; and ten minutes of noise alone, at 8000 and at 48000 Hz.
//
// It prints each signal's CER beside that of the single receiver tuned to
// its true tones on the same audio, the time from each signal's first
// character to the skimmer's first, false signals and their characters,
// spot precision (spots whose call is the station's) and recall (CQing
// stations at -3 dB or better spotted by the end of their second CQ), and
// the CPU time of 16 signals at 48000 Hz.
//
//   bench_skimmer [--bands N] [--seconds S] [--noise-minutes M] [--jobs N] [--seed N] [--keep DIR]

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modem/baudot_text.h"
#include "modem/demodulator.h"
#include "modem/skimmer.h"
#include "modem_channel.h"
#include "parallel.h"
#include "support/edit_distance.h"

namespace {

// Defaults for the command line: 30 bands of 90 s each, 10 minutes of noise at each of two rates,
// four threads. Band seeds are derived from seed and the band's index, so the same options make
// the same audio whatever the number of jobs.
struct Config {
  int bands = 30;
  double seconds = 90;
  double noise_minutes = 10;
  int jobs = 4;
  unsigned seed = 1;
  const char* keep = nullptr;
  bool verbose = false;
};
// Set by main while it parses the options, before any thread starts, and only read after that, so
// score() may read it on the worker threads without a lock.
bool g_verbose = false;

// Text to codes, the shift sent again after every space or not.
std::vector<uint8_t> encode(const std::string& text, bool shift_after_space) {
  std::vector<uint8_t> codes;
  if (shift_after_space) {
    // The encoder lives for the whole text, so its shift state carries from one character to the
    // next. Each character may become up to three codes, which is why out holds three.
    modem::TextEncoder e;
    for (unsigned char c : text) {
      uint8_t out[3];
      const int n = e.encode(c, out);
      codes.insert(codes.end(), out, out + n);
    }
    return codes;
  }
  // 0 equals neither shift code, so the first letter or figure always gets a shift in front of it
  // and the text can be decoded without knowing what was sent before.
  uint8_t shift = 0;
  for (unsigned char c : text) {
    if (c == '\r') {
      codes.insert(codes.end(), {modem::kCarriageReturn, modem::kLineFeed});
      continue;
    }
    // A space goes out without touching the shift state: "599 001" carries one figures shift in
    // front of the first 5 and none after the space. This is the difference from the branch above.
    if (c == ' ') {
      codes.push_back(modem::kSpace);
      continue;
    }
    // Searches both tables for the code that prints this character, letters first when a code
    // matches in both. A character found in neither table adds nothing to the codes.
    for (uint8_t code = 0; code < 32; ++code) {
      const bool letter = modem::kLettersTable[code] == c;
      const bool figure = !letter && modem::kFiguresTable[code] == c;
      if (!letter && !figure) continue;
      const uint8_t want = letter ? modem::kLetters : modem::kFigures;
      // A shift is sent only when the case changes; the assignment inside the call records the new
      // case and sends it in one step.
      if (shift != want) codes.push_back(shift = want);
      codes.push_back(code);
      break;
    }
  }
  return codes;
}

// Prints the codes as a receiver starting afresh would; codes for which the decoder returns 0 add
// nothing to the string.
std::string decode(const std::vector<uint8_t>& codes) {
  modem::TextDecoder d;
  std::string s;
  for (uint8_t c : codes)
    if (const uint8_t ch = d.decode(c)) s += static_cast<char>(ch);
  return s;
}

std::string random_call(std::mt19937_64& rng) {
  // Prefixes no country has (Q), so that no real station is named.
  std::uniform_int_distribution<int> letter(0, 25), digit(0, 9), suffix(1, 3), two(0, 1);
  std::string c = "Q";
  c += static_cast<char>('A' + letter(rng));
  if (two(rng)) c = static_cast<char>('A' + letter(rng)) + std::string("Q");
  c += static_cast<char>('0' + digit(rng));
  // One to three letters end the call, so with the two-character prefix and the digit it is 4 to 6
  // characters long. The draws come from the band's own generator: one draw more or less here
  // changes everything made after it for the same seed.
  for (int i = suffix(rng); i > 0; --i) c += static_cast<char>('A' + letter(rng));
  return c;
}

// One transmission from carrier on to carrier off, in seconds from the start of the band. score()
// measures the time to the first character from text_s, not start_s, since the lead of plain mark
// carries no text.
struct Over {
  double start_s = 0;   // the carrier comes on
  double text_s = 0;    // its first start bit
  double end_s = 0;     // the carrier goes off
  bool cq = false;
};

struct Station {
  double mark_hz = 0;
  int shift_hz = 170;
  double snr_db = 0;
  int fading = 0;  // 0 none, 1 CCIR moderate, 2 CCIR poor
  bool shift_after_space = true;
  std::string call;
  // The reference for the error counts: the sent codes run through decode(), not the text before
  // encoding, so that line ends and shifts are treated as on the receiving side.
  std::string text;          // as a teleprinter prints it
  std::vector<Over> overs;
};

struct Band {
  std::vector<float> audio;
  int rate = 8000;
  std::vector<Station> stations;
};

// RMS of the noise where full scale is 1, about -48 dBFS. Stations get their amplitude from this
// value, so changing it moves signals and noise together and leaves each SNR as it was.
constexpr double kNoiseRms = 0.004;

// Stations over `seconds` at `rate`: `n` of them with marks in [low, high).
Band make_band(int rate, int n, double seconds, double low_hz, double high_hz, unsigned seed, bool always_on = false,
               double min_snr_db = -6.0) {
  std::mt19937_64 rng(seed);
  Band b;
  b.rate = rate;
  b.audio.assign(static_cast<size_t>(seconds * rate), 0.0f);
  // Nearly every choice below comes from this one distribution and generator, so the order of the
  // draws is part of what a seed means: reordering them gives other bands for the same seed.
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::vector<double> tones;
  for (int s = 0; s < n; ++s) {
    Station st;
    // Draws a shift and a mark until both tones are at least 250 Hz from every tone already
    // placed. A failed try sets the shift to 0, so a 0 left after 1000 tries means there was no
    // room, and the station is skipped.
    for (int tries = 0; tries < 1000; ++tries) {
      const double r = uni(rng);
      st.shift_hz = r < 0.7 ? 170 : r < 0.8 ? 200 : r < 0.95 ? 425 : 850;
      // Whole hertz, because single_receiver() hands the mark over as an int and would otherwise
      // be slightly mistuned. Subtracting the shift from the range keeps the space tone below
      // high_hz too.
      st.mark_hz = std::round(low_hz + uni(rng) * (high_hz - low_hz - st.shift_hz));
      bool clear = true;
      for (double t : tones)
        clear = clear && std::fabs(t - st.mark_hz) >= 250 && std::fabs(t - st.mark_hz - st.shift_hz) >= 250;
      if (clear) break;
      st.shift_hz = 0;
    }
    if (st.shift_hz == 0) continue;
    tones.push_back(st.mark_hz);
    tones.push_back(st.mark_hz + st.shift_hz);
    st.snr_db = min_snr_db + (20.0 - min_snr_db) * uni(rng);
    const double f = uni(rng);
    st.fading = f < 0.2 ? 1 : f < 0.3 ? 2 : 0;
    st.shift_after_space = uni(rng) < 0.5;
    st.call = random_call(rng);
    // In a 90 s band a station comes on within the first 45 s and stays for 36 to 90 s, cut at the
    // band's end. With always_on it covers the whole length.
    const double on = always_on ? 0.0 : uni(rng) * seconds * 0.5;
    const double off = always_on ? seconds : std::min(seconds, on + seconds * (0.4 + 0.6 * uni(rng)));
    const bool contest = uni(rng) < 0.5;
    int serial = 1 + static_cast<int>(uni(rng) * 300);
    double t = on;
    // A new over starts only while more than 8 s remain before off, but one that has started is
    // sent whole and may end after it.
    for (int k = 0; t < off - 8; ++k) {
      Over o;
      // Even overs are CQs, so a station's first always is; odd ones are with a chance of 0.3. The
      // random draw is made for odd overs only.
      o.cq = k % 2 == 0 || uni(rng) < 0.3;
      std::string text;
      if (o.cq) {
        text = contest ? "CQ TEST " + st.call + " " + st.call + "\r" : "CQ CQ DE " + st.call + " " + st.call + " K\r";
      } else {
        char nr[16];
        std::snprintf(nr, sizeof nr, "%03d", serial++);
        const std::string other = random_call(rng);
        text = contest ? other + " 599 " + nr + " " + nr + " TU " + st.call + " TEST\r"
                       : other + " DE " + st.call + " UR 599 599 NAME JOHN " + other + " DE " + st.call + " K\r";
      }
      bench::Transmission tx;
      tx.codes = encode(text, st.shift_after_space);
      tx.mark_hz = st.mark_hz;
      tx.space_hz = st.mark_hz + st.shift_hz;
      // The amplitude A follows from A^2 / 2 = SNR x noise power in 3000 Hz, the noise being
      // spread evenly up to rate / 2. At 8000 Hz and 0 dB that is sqrt(2 x 0.004^2 x 0.75), about
      // 0.0049; at 48000 Hz the same RMS is thinner per hertz and the factor is 0.125.
      tx.amplitude = std::sqrt(2.0 * kNoiseRms * kNoiseRms * 6000.0 / rate * std::pow(10.0, st.snr_db / 10.0));
      tx.lead_s = 0.3 + 0.5 * uni(rng);
      tx.tail_s = 0.2;
      bench::Channel ch;
      // The stations are rendered without noise and the band gets its noise once, after the last
      // of them. Noise from each render would add up where overs overlap and spoil the SNRs.
      ch.noise = false;
      // The two fading paths carry a mean power of 0.5 each, so a faded station keeps the mean SNR
      // its amplitude was computed for.
      if (st.fading == 1) ch.spread_hz = 0.5, ch.delay_ms = 1;
      if (st.fading == 2) ch.spread_hz = 1, ch.delay_ms = 2;
      const auto a = bench::render(tx, ch, rate, static_cast<unsigned>(rng()));
      const size_t at = static_cast<size_t>(t * rate);
      // An over that would run past the end of the band is dropped before anything of it is added,
      // so audio, overs and reference text stay in step; the station then sends no more.
      if (at + a.samples.size() >= b.audio.size()) break;
      // Dividing by 32767 undoes the scaling in render(), which brings the samples back to a full
      // scale of 1.
      for (size_t i = 0; i < a.samples.size(); ++i) b.audio[at + i] += a.samples[i] / 32767.0f;
      o.start_s = t;
      o.text_s = t + tx.lead_s;
      o.end_s = t + static_cast<double>(a.samples.size()) / rate;
      st.overs.push_back(o);
      st.text += decode(tx.codes);
      t = o.end_s + (always_on ? 0.2 : 1.0 + 3.0 * uni(rng));
    }
    // score() takes the first and last over of each station without checking, so one that never
    // got to send must not enter the list. Its tones stay reserved all the same.
    if (!st.overs.empty()) b.stations.push_back(st);
  }
  std::normal_distribution<float> g(0.0f, static_cast<float>(kNoiseRms));
  for (float& v : b.audio) v += g(rng);
  return b;
}

// What the skimmer made of one signal: its latest state and the text gathered for it. station is
// an index into Band::stations, filled in by score(); -1 means no station matches. It is unrelated
// to bench::Channel, the propagation model.
struct Channel {
  modem::SkimSignal last;
  std::string text;
  int station = -1;
};

struct Skimmed {
  std::vector<Channel> channels;
  std::vector<modem::Spot> spots;
  double cpu_s = 0;
};

// CPU time of the calling thread alone, so bands running on other threads at the same moment do
// not add to it.
double thread_cpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

Skimmed skim(const Band& b, int channels = 16) {
  modem::SkimmerOptions o;
  o.channels = channels;
  modem::Skimmer sk(b.rate, o);
  Skimmed r;
  // The pointer returned goes into a vector that may grow, so it is good only until the next
  // push_back; the callers below use it at once.
  auto find = [&](int64_t id) -> Channel* {
    for (Channel& c : r.channels)
      if (c.last.id == id) return &c;
    return nullptr;
  };
  // Blocks of 20 ms: 160 samples at 8000 Hz, 960 at 48000 Hz.
  const size_t block = static_cast<size_t>(b.rate / 50);
  const double t0 = thread_cpu();
  double outside = 0;
  // The condition is <= to allow one pass after the audio: with 720000 samples in blocks of 160,
  // the pass at i = 720000 calls finish(), and what that releases is collected like any other
  // block's output.
  for (size_t i = 0; i <= b.audio.size(); i += block) {
    if (i < b.audio.size()) sk.process(b.audio.data() + i, std::min(block, b.audio.size() - i));
    else sk.finish();
    const double t1 = thread_cpu();
    // Signals are recorded before the text is taken, so that a signal's first characters find
    // their channel even when both appear in the same block. Text with an id that has no channel
    // here is dropped, as are signals numbered 0.
    for (const auto& s : sk.signals()) {
      if (s.number == 0) continue;
      if (Channel* c = find(s.id)) c->last = s;
      else r.channels.push_back({s, {}, -1});
    }
    for (modem::SkimText t; sk.take_text(t);)
      if (Channel* c = find(t.id)) c->text += t.c;
    for (modem::Spot s; sk.take_spot(s);) r.spots.push_back(s);
    outside += thread_cpu() - t1;
  }
  // The time spent collecting results in the loop is the benchmark's own and is taken off, which
  // leaves the cost of process() and finish().
  r.cpu_s = thread_cpu() - t0 - outside;
  return r;
}

// The yardstick for the skimmer: one demodulator set to the station's true mark and shift, run
// over the whole band. It also listens while the station is silent, so characters it prints from
// noise or neighbours count as its errors.
std::string single_receiver(const Band& b, const Station& st) {
  modem::ModemSettings ms;
  ms.sample_rate = b.rate;
  ms.mark_hz = static_cast<int>(st.mark_hz);
  ms.shift_hz = st.shift_hz;
  modem::Demodulator d(ms);
  modem::TextDecoder dec;
  std::string s;
  // Empties the demodulator's queue of codes into the text. It runs after every block and once
  // more after finish(), for codes that only come out at the end.
  auto take = [&] {
    for (modem::DecodedCode c; d.take(c);)
      if (const uint8_t ch = dec.decode(c.code)) s += static_cast<char>(ch);
  };
  for (size_t i = 0; i < b.audio.size(); i += 4096) {
    d.process(b.audio.data() + i, std::min<size_t>(4096, b.audio.size() - i));
    take();
  }
  d.finish();
  take();
  return s;
}

bool write_wav(const std::string& path, const std::vector<float>& audio, int rate) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Writes the low n bytes of v, lowest first, as WAV requires, whatever the byte order of the
  // machine.
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
  };
  const uint32_t bytes = static_cast<uint32_t>(audio.size() * 2);
  std::fputs("RIFF", f);
  // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 24 of format chunk, 8
  // of data header, 36 in all, and then the samples.
  le(36 + bytes, 4);
  std::fputs("WAVEfmt ", f);
  // The format chunk: 16 bytes long, PCM, one channel, sample rate, bytes per second, bytes per
  // frame, bits per sample.
  le(16, 4), le(1, 2), le(1, 2), le(static_cast<uint32_t>(rate), 4), le(static_cast<uint32_t>(rate) * 2, 4), le(2, 2),
      le(16, 2);
  std::fputs("data", f);
  le(bytes, 4);
  // Clamped before the cast, so peaks beyond full scale stay at the limit and do not wrap to the
  // other sign.
  for (float v : audio) le(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L))), 2);
  return std::fclose(f) == 0;
}

// Filled by score() for one band and then added up in main under a lock. A field added here needs
// its line in that merge as well, or its counts are lost.
struct Totals {
  // Per signal class: at -3 dB or better, and below.
  size_t ref_chars[2] = {}, skim_errors[2] = {}, single_errors[2] = {};
  int signals[2] = {}, found[2] = {}, printing_in_3s[2] = {};
  std::vector<double> find_s[2];
  int false_signals = 0;
  size_t false_chars = 0;
  int spots = 0, spots_right = 0;
  int cq_stations = 0, cq_spotted = 0;
  std::vector<std::string> busted;
  double cpu_s = 0, audio_s = 0;
};

void score(const Band& b, const Skimmed& r, Totals& t) {
  // Each channel to the station whose mark it sits on, while that station is on.
  std::vector<Channel> ch = r.channels;
  for (Channel& c : ch) {
    const double found_s = static_cast<double>(c.last.found_sample) / b.rate;
    for (size_t s = 0; s < b.stations.size(); ++s) {
      const Station& st = b.stations[s];
      // Marks of different stations are at least 250 Hz apart, so the 40 Hz window fits one
      // station at most. The shift must be exact and the signal found between 1 s before the first
      // over and 1 s after the last; anything else counts as a false signal.
      if (std::fabs(c.last.mark_hz - st.mark_hz) < 40 && c.last.shift_hz == st.shift_hz && found_s > st.overs.front().start_s - 1 &&
          found_s < st.overs.back().end_s + 1)
        c.station = static_cast<int>(s);
    }
    if (c.station < 0 && !c.text.empty()) {
      ++t.false_signals;
      t.false_chars += c.text.size();
    } else if (c.station < 0) {
      ++t.false_signals;
    }
  }
  for (size_t s = 0; s < b.stations.size(); ++s) {
    const Station& st = b.stations[s];
    const int k = st.snr_db >= -3.0 ? 0 : 1;
    std::string got;
    double first = -1;
    for (const Channel& c : ch)
      if (c.station == static_cast<int>(s)) {
        // A station lost and found again may have several channels. Their texts are joined in the
        // order the channels first appeared, so text printed twice counts as errors.
        got += c.text;
        if (c.last.first_text_sample >= 0) {
          const double at = static_cast<double>(c.last.first_text_sample) / b.rate;
          if (first < 0 || at < first) first = at;
        }
      }
    const std::string single = single_receiver(b, st);
    if (g_verbose) {
      const size_t e1 = kenbey_test::edit_distance(st.text, got), e2 = kenbey_test::edit_distance(st.text, single);
      if (e1 > e2)
        std::printf("== %s %.0f Hz shift %d %.1f dB fading %d usos %d: skim %zu single %zu errors\nREF %s\nSKM %s\nONE %s\n",
                    st.call.c_str(), st.mark_hz, st.shift_hz, st.snr_db, st.fading, st.shift_after_space, e1, e2,
                    st.text.c_str(), got.c_str(), single.c_str());
      if (e1 > e2) {
        std::printf("   band:");
        for (const Station& o : b.stations)
          std::printf(" %.0f/%d %.0fdB %.0f-%.0f", o.mark_hz, o.shift_hz, o.snr_db, o.overs.front().start_s, o.overs.back().end_s);
        std::printf("\n   channels:");
        for (const Channel& c : ch)
          std::printf(" %.0f/%d %.1f-%d", c.last.mark_hz, c.last.shift_hz, c.last.found_sample / double(b.rate), c.station);
        std::printf("\n");
        for (const Over& o : st.overs) std::printf("   over %.1f-%.1f%s", o.start_s, o.end_s, o.cq ? " CQ" : "");
        std::printf("\n");
        for (const Channel& c : ch)
          if (c.station == static_cast<int>(s))
            std::printf("   channel found %.1f first text %.1f mark %.1f snr %.1f chars %zu\n",
                        c.last.found_sample / double(b.rate), c.last.first_text_sample / double(b.rate), c.last.mark_hz,
                        c.last.snr_db, c.text.size());
      }
    }
    ++t.signals[k];
    t.ref_chars[k] += st.text.size();
    t.skim_errors[k] += kenbey_test::edit_distance(st.text, got);
    t.single_errors[k] += kenbey_test::edit_distance(st.text, single);
    // A station with no text from the skimmer adds nothing to find_s: the percentiles cover only
    // those that printed, and the found count shows how many are left out.
    if (first >= 0) {
      ++t.found[k];
      const double dt = first - st.overs.front().text_s;
      t.find_s[k].push_back(dt);
      if (dt <= 3.0) ++t.printing_in_3s[k];
    }
    // Recall: spotted by the end of its second CQ (and the half second a
    // character takes to come out).
    int cqs = 0;
    // The == 2 fixes the limit at the second CQ, carrier off plus 1 s, and later CQs do not move
    // it. Stations with fewer than two CQs are left out of the recall altogether.
    double second_cq_end = 1e9;
    for (const Over& o : st.overs)
      if (o.cq && ++cqs == 2) second_cq_end = o.end_s + 1.0;
    if (k == 0 && cqs >= 2) {
      ++t.cq_stations;
      for (const modem::Spot& sp : r.spots)
        if (sp.call == st.call && static_cast<double>(sp.sample) / b.rate <= second_cq_end) {
          ++t.cq_spotted;
          // Counts a station once, however often it was spotted in time.
          break;
        }
    }
  }
  // Precision counts every spot, repeats included. A spot is right only when the call matches and
  // the frequency lies within 60 Hz of that same station's mark.
  for (const modem::Spot& sp : r.spots) {
    ++t.spots;
    bool right = false;
    for (const Station& st : b.stations)
      right = right || (sp.call == st.call && std::fabs(sp.frequency_khz * 1000.0 - st.mark_hz) < 60);
    if (right) {
      ++t.spots_right;
    } else {
      t.busted.push_back(sp.call);
      // More than one channel may have had this number, so those found after the spot was made are
      // passed over.
      if (g_verbose)
        for (const Channel& c : r.channels)
          if (c.last.number == sp.channel && c.last.found_sample <= sp.sample)
            std::printf("busted %s from: %s\n", sp.call, c.text.c_str());
    }
  }
  t.cpu_s += r.cpu_s;
  t.audio_s += static_cast<double>(b.audio.size()) / b.rate;
}

// Takes its own copy to sort. The index is p x size rounded down and held to the last element: of
// 10 values, 0.5 gives the sixth smallest and 1.0 the largest. NAN when there are none.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value matches only if another argument follows; as the last word it
    // falls through to the usage text and exit code 2.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--bands" && v) cfg.bands = std::atoi(argv[++i]);
    else if (a == "--seconds" && v) cfg.seconds = std::atof(argv[++i]);
    else if (a == "--noise-minutes" && v) cfg.noise_minutes = std::atof(argv[++i]);
    else if (a == "--jobs" && v) cfg.jobs = std::atoi(argv[++i]);
    else if (a == "--seed" && v) cfg.seed = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (a == "--keep" && v) cfg.keep = argv[++i];
    else if (a == "--verbose") g_verbose = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_skimmer [--bands N] [--seconds S] [--noise-minutes M] [--jobs N] [--seed N] "
                   "[--keep DIR]\n");
      return 2;
    }
  }

  // Bands of 3 kHz.
  Totals t;
  std::mutex m;
  bench::parallel(static_cast<size_t>(cfg.bands), cfg.jobs, [&](size_t i) {
    // A generator for each index rather than one shared by the threads, so a band does not depend
    // on which thread takes it or when.
    std::mt19937_64 rng(cfg.seed * 7777 + i);
    // 6 + 0 to 4 gives 6 to 10 stations; make_band() may place fewer if it finds no room.
    const int n = 6 + static_cast<int>(rng() % 5);
    const Band b = make_band(8000, n, cfg.seconds, 300, 2900, cfg.seed * 1000 + static_cast<unsigned>(i));
    const Skimmed r = skim(b);
    if (cfg.keep) write_wav(std::string(cfg.keep) + "/band" + std::to_string(i) + ".wav", b.audio, b.rate);
    // Scored into a local Totals first, so that the slow part runs outside the lock and only the
    // adding up is serialised.
    Totals one;
    score(b, r, one);
    std::lock_guard<std::mutex> lock(m);
    for (int k = 0; k < 2; ++k) {
      t.ref_chars[k] += one.ref_chars[k];
      t.skim_errors[k] += one.skim_errors[k];
      t.single_errors[k] += one.single_errors[k];
      t.signals[k] += one.signals[k];
      t.found[k] += one.found[k];
      t.printing_in_3s[k] += one.printing_in_3s[k];
      t.find_s[k].insert(t.find_s[k].end(), one.find_s[k].begin(), one.find_s[k].end());
    }
    t.false_signals += one.false_signals;
    t.false_chars += one.false_chars;
    t.spots += one.spots;
    t.spots_right += one.spots_right;
    t.cq_stations += one.cq_stations;
    t.cq_spotted += one.cq_spotted;
    t.busted.insert(t.busted.end(), one.busted.begin(), one.busted.end());
    t.cpu_s += one.cpu_s;
    t.audio_s += one.audio_s;
  });

  std::printf("bands: %d of %.0f s at 8000 Hz, 6 to 10 stations each\n", cfg.bands, cfg.seconds);
  const char* label[2] = {"-3 dB or better", "below -3 dB"};
  for (int k = 0; k < 2; ++k) {
    // Edit errors over the characters sent, so extra characters can push it above 100 %. NAN if
    // the class had no stations in any band.
    const double skim_cer = t.ref_chars[k] ? 100.0 * t.skim_errors[k] / t.ref_chars[k] : NAN;
    const double single_cer = t.ref_chars[k] ? 100.0 * t.single_errors[k] / t.ref_chars[k] : NAN;
    std::printf("CER %-16s skimmer %.2f %%, single receiver on the true tones %.2f %% (%.2f x; goal 1.5 x at -3 dB or "
                "better) over %d signals, %zu characters\n",
                label[k], skim_cer, single_cer, single_cer > 0 ? skim_cer / single_cer : NAN, t.signals[k],
                t.ref_chars[k]);
  }
  for (int k = 0; k < 2; ++k)
    std::printf("found and printing %-16s %d of %d; within 3 s: %d (goal all at -3 dB or better); first character "
                "after the sender's: median %.1f s, 90 %% %.1f s, worst %.1f s\n",
                label[k], t.found[k], t.signals[k], t.printing_in_3s[k], percentile(t.find_s[k], 0.5),
                percentile(t.find_s[k], 0.9), percentile(t.find_s[k], 1.0));
  std::printf("false signals in the bands: %d, their characters: %zu\n", t.false_signals, t.false_chars);
  std::printf("spots: %d, precision %.2f %% (goal 99 %%)", t.spots, t.spots ? 100.0 * t.spots_right / t.spots : NAN);
  if (!t.busted.empty()) {
    std::printf("; busted:");
    for (const auto& c : t.busted) std::printf(" %s", c.c_str());
  }
  std::printf("\nrecall: %d of %d CQing stations at -3 dB or better spotted within two CQs (%.1f %%; goal 95 %%)\n",
              t.cq_spotted, t.cq_stations, t.cq_stations ? 100.0 * t.cq_spotted / t.cq_stations : NAN);
  std::printf("cost at 8000 Hz: %.2f %% of one core (%.1f s CPU over %.0f s of audio)\n", 100.0 * t.cpu_s / t.audio_s,
              t.cpu_s, t.audio_s);

  // Noise alone.
  for (int rate : {8000, 48000}) {
    // No stations in this band, so every channel the skimmer opens is a false signal and every
    // character a false one. Ten minutes at 48000 Hz are 28.8 million floats, about 115 MB.
    Band b;
    b.rate = rate;
    b.audio.resize(static_cast<size_t>(cfg.noise_minutes * 60 * rate));
    std::mt19937_64 rng(cfg.seed * 99 + static_cast<unsigned>(rate));
    std::normal_distribution<float> g(0.0f, static_cast<float>(kNoiseRms));
    for (float& v : b.audio) v = g(rng);
    const Skimmed r = skim(b);
    size_t chars = 0;
    for (const Channel& c : r.channels) chars += c.text.size();
    std::printf("noise alone, %.0f minutes at %d Hz: %zu false signals (goal at most 1 in 10 minutes), %zu false "
                "characters (goal none), %zu spots\n",
                cfg.noise_minutes, rate, r.channels.size(), chars, r.spots.size());
  }

  // Sixteen signals at 48000 Hz across 20 kHz, all on all the time and at
  // 0 dB or better (so that every channel is busy), for the cost.
  {
    // always_on starts every station at 0 with only 0.2 s between overs. The length of 60 s given
    // here is also the divisor of the cost printed below, so the two must change together.
    Band b = make_band(48000, 16, 60, 600, 20000, cfg.seed * 4242, true, 0.0);
    const Skimmed r = skim(b);
    int on = 0;
    for (const Channel& c : r.channels) on += c.text.empty() ? 0 : 1;
    if (g_verbose) {
      for (const Station& st : b.stations)
        std::printf("station %.0f/%d %.1f dB fading %d\n", st.mark_hz, st.shift_hz, st.snr_db, st.fading);
      for (const Channel& c : r.channels)
        std::printf("channel %.1f/%d found %.1f chars %zu\n", c.last.mark_hz, c.last.shift_hz,
                    c.last.found_sample / 48000.0, c.text.size());
    }
    std::printf("cost at 48000 Hz, %zu stations across 20 kHz (%d copied): %.2f %% of one core (%.2f s CPU over 60 s; "
                "goal under 10 %%)\n",
                b.stations.size(), on, 100.0 * r.cpu_s / 60.0, r.cpu_s);
    if (cfg.keep) write_wav(std::string(cfg.keep) + "/wide48k.wav", b.audio, b.rate);
  }
  return 0;
}
