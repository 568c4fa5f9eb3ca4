// The skimmer: every RTTY signal in the audio, each copied by a receiver of
// its own, and the stations calling CQ among them as spots.
//
// A spectrum of the whole band (up to half the sample rate, bins of 4 to 6 Hz,
// averaged over about a second) is searched for pairs of tones at the usual
// shifts (170, 200, 425 and 850 Hz) that stand out of the noise around them
// and peak where the shift says; a pair found in three of four frames in a
// row is a signal.  Each signal gets a channel: the audio mixed down to the
// pair's centre, filtered and decimated to about 8000 samples a second, mixed
// up again onto the nominal tones and fed to the same Demodulator the main
// receiver is (its AFC and squelch included).  A channel starts on the last
// five seconds of audio, kept for that, so that it copies from where its
// signal began and its receiver has heard the noise before the carrier (as
// the main receiver has: started on the carrier itself, its squelch and
// levels learn the signal for noise and it stays silent for tens of seconds
// below 0 dB), and where that reaches back to the input's start (a signal
// that may have been on from the first sample), on two seconds of noise made
// like the band's around it before that; it is dropped once its tones have
// been gone for 15 s.
//
// Each channel's text goes through a CallFinder; a CQ well copied becomes a
// spot, passed by SpotRules.  Time is the input's own, counted in samples.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modem/demodulator.h"
#include "modem/fft.h"
#include "modem/spots.h"

namespace modem {

struct SkimmerOptions {
  int channels = 16;            // signals followed at once; 0 none
  int baud_centi = 4545;        // the line's rate
  bool reverse = false;         // mark is the upper tone
  bool usos = false;            // a space returns to letters
  float low_hz = 200.0f;        // the band searched; high_hz 0: up to the
  float high_hz = 0.0f;         //   sample rate's half, less a margin
  DemodulatorOptions receiver;  // the main receiver's options, for every channel
  // The rig's dial (its suppressed carrier), Hz; 0 unknown.  A tone's RF is
  // the dial less the tone on lower sideband (mark the lower tone), the dial
  // plus the tone on upper sideband (reverse).
  double dial_hz = 0.0;
  int main_mark_hz = 2125;      // the main receiver's mark tone (audio)
};

struct SkimSignal {
  static constexpr int kTextSize = 64;
  int number = 0;               // 1 up, kept while the signal lives; 0 a free slot
  int64_t id = 0;               // 1 up, never given twice
  float mark_hz = 0.0f;         // audio, as the channel's AFC follows it
  int shift_hz = 0;
  float snr_db = 0.0f;          // in 3 kHz, from the spectrum
  bool copying = false;         // the channel's squelch is open
  bool other_rate = false;      // seen keyed at another bit rate: nothing of it prints
  char call[kCallSize] = {};    // the call sign it last gave
  char text[kTextSize + 1] = {};  // its last characters, oldest first
  int64_t found_sample = 0;     // when it was found (input samples)
  int64_t first_text_sample = -1;  // when its first character came
};

struct SkimText {
  int number = 0;      // the signal's
  int64_t id = 0;
  char c = 0;          // as printed: 0x0D for a line end
  int64_t sample = 0;  // on the input's clock
};

class Skimmer {
 public:
  Skimmer(int sample_rate, const SkimmerOptions& options);
  ~Skimmer();

  void process(const float* in, size_t n);   // full scale is 1.0
  void process(const int16_t* in, size_t n);
  // The input has ended: decode what the channels still hold.
  void finish();

  // The rig's dial changed (Hz; 0 unknown).
  void set_dial_hz(double hz) { options_.dial_hz = hz; }
  double dial_hz() const { return options_.dial_hz; }
  // Where an audio tone is on the air, Hz; 0 or less while the dial is not
  // known (or is below the tone, which no radio's is).
  double rf_hz(double audio_hz) const {
    if (options_.dial_hz <= 0.0) return 0.0;
    return options_.reverse ? options_.dial_hz + audio_hz : options_.dial_hz - audio_hz;
  }

  // Every slot; those with number 0 are free.
  const std::vector<SkimSignal>& signals() const { return signals_; }
  // Characters and spots in the order they came; take them after process().
  bool take_text(SkimText& out);
  bool take_spot(Spot& out);

  int sample_rate() const { return rate_; }
  int64_t samples_consumed() const { return samples_; }
  // Signals found since the start (the benchmark counts false ones).
  int64_t signals_found() const { return found_; }

  static constexpr int kShifts[4] = {170, 200, 425, 850};
  static constexpr double kHistorySeconds = 5.0;
  static constexpr double kPrimeSeconds = 2.0;   // of noise before the history
  static constexpr double kDropSeconds = 15.0;

 private:
  class Channel;
  void run(const float* in, size_t n);
  void frame();
  void find_floor();
  void search();
  void start(int slot, float lower_hz, int shift_hz);
  void drain(int slot);
  void measure(int slot);
  float snr_of(float lower_hz, int shift_hz) const;

  int rate_;
  SkimmerOptions options_;
  int64_t samples_ = 0;
  int64_t found_ = 0;

  // The band's spectrum.
  int size_;
  float bin_hz_;
  int low_bin_, high_bin_;
  Fft fft_;
  std::vector<float> window_, input_, re_, im_;
  size_t fill_ = 0;
  std::vector<float> average_, newest_, floor_, smooth_, scratch_;
  int64_t frames_ = 0;

  // A short spectrum, about a bit long and hopping by half of that, whose
  // last kKeyingHops frames tell whether two tones are keyed against each
  // other (one signal's mark and space) or are two signals' tones.
  void short_frame();
  float keying(float lower_hz, int shift_hz) const;
  static constexpr int kKeyingHops = 64;
  int short_size_;
  float short_bin_hz_;
  Fft short_fft_;
  std::vector<float> short_window_, short_re_, short_im_;
  std::vector<float> short_power_;   // kKeyingHops rows of short_size_ / 2 bins
  int short_row_ = 0;
  int64_t short_frames_ = 0;
  size_t short_fill_ = 0;

  // Pairs seen in recent frames, not yet signals.
  struct Candidate {
    int lower_bin = 0;
    int shift_hz = 0;
    float score = 0.0f;
    int hits = 0;
    int misses = 0;
    bool seen = false;
  };
  std::vector<Candidate> candidates_, frame_pairs_;

  // The last seconds of input, for a channel to start on.
  std::vector<float> history_, prime_;
  size_t history_put_ = 0;
  int64_t history_fill_ = 0;

  std::vector<SkimSignal> signals_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<SkimText> text_;
  size_t text_next_ = 0;
  std::vector<Spot> spots_;
  size_t spots_next_ = 0;
  SpotRules rules_;
  std::vector<float> convert_;
};

}  // namespace modem
