// Every tuning constant of the receiver, in one place: each stage is built
// from its own part of this struct and reads its constants nowhere else, so
// that the station and kenbey-modem run the same receiver, and one constant
// can be tried from the command line (kenbey-modem rx --tune key=value).
// The defaults are the receiver as measured.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace modem {

// The squelch in steps, as the station's squelch= and front panel set it and
// kenbey-modem rx --squelch tries it: 0 is off, kDefaultSquelchStep the
// thresholds below, and each step `step` up or down on both.
constexpr int kSquelchSteps = 10;   // 0 to 9
constexpr int kDefaultSquelchStep = 3;

// The squelch on the envelopes' contrast.
struct SquelchTuning {
  float open = 4.6f;    // envelope contrast that opens it at the default step
  float close = 3.3f;   // and that closes it again (noise alone: about 3)
  float step = 0.4f;    // each squelch step up or down moves both by this
  double average_s = 0.7;     // the contrast's averages, and how long they fill
  double weak_contrast = 5.0; // a signal at the weakest copy, over weak_slow_s
  double weak_slow_s = 3.0;
  double weak_hold_s = 0.5;   // how long such a signal may dip to the closing ratio
  double quiet = 1e-3;        // digital silence: envelopes this far below the average
  double quiet_s = 1.0;       // for this long end the signal
  float open_at(int squelch_step) const { return open + moved(squelch_step); }
  float close_at(int squelch_step) const { return close + moved(squelch_step); }
  bool operator==(const SquelchTuning&) const = default;

 private:
  float moved(int squelch_step) const { return step * static_cast<float>(squelch_step - kDefaultSquelchStep); }
};

// How the demodulator judges a character before it prints it.
struct JudgingTuning {
  double print_delay_s = 0.35;  // the squelch judged this long after the stop bit
  double first_delay_s = 0.8;   // for the first character after a pause
  double doubt_delay_s = 1.0;   // for one that may be noise after a carrier
  // What follows a character is noise below quiet_share of a tone's power
  // where it is on (as learnt), within quiet_min..quiet_max ...
  float quiet_min = 2.5f, quiet_max = 4.0f, quiet_share = 0.5f;
  // ... and a character's own bits are noise below weak_share of it, within these.
  float weak_min = 3.0f, weak_max = 6.0f, weak_share = 0.7f;
  // A bit made of the noise before a carrier is below rise_share of the
  // frame's; a carrier just come up is rise times the noise before it.
  float rise_share = 0.3f, rise = 4.0f;
  // A noise level guessed this many times the weaker envelope's mean is wrong.
  double guess_too_loud = 2.0;
  // How far the whole-frame detector's measure of the sender's frequency
  // may stray from the tuning before the centre moves to it.
  double retune_step_hz = 2.0;
  // A sender seen this far off the rate set (a share of it) prints nothing.
  double other_rate_share = 0.02;
  bool operator==(const JudgingTuning&) const = default;
};

// The sender's bit rate from where the envelopes cross.
struct RateTuning {
  double hysteresis = 0.4;  // the envelopes' difference, as a share of their sum, that changes tone
  double memory = 32.0;     // crossings remembered, about
  double coherent = 0.6;    // a rate is seen where its crossings add up this well
  double enough = 16.0;     // over at least so many
  double nearly = 0.8;      // and no lower rate adds up nearly as well
  int forget = 64;          // crossings adding up below forget_share of coherent forget it
  double forget_share = 0.5;
  // The longer memory's crossings, and how a rate stands out there to be
  // leant to: at least this well, and this many times as well as every other.
  double long_memory = 128.0;
  double leaning = 0.3;
  double leaning_over = 1.6;
  bool operator==(const RateTuning&) const = default;
};

// The AFC's averaged spectrum of the band.
struct AfcTuning {
  double block_s = 0.25;    // a spectrum block, about
  float average = 0.4f;     // each block's weight in the average
  double detect = 8.0;      // a tone pair's power over the noise beside the band, per bin
  double peak = 2.5;        // the best pair's power over the mean pair's in the range
  double home = 0.5;        // the share of the offset kept per block with no signal
  double jump_hz = 8.0;     // farther off than this, jump most of the way
  double jump = 0.9, follow = 0.5;  // the share of the error taken, far and near
  bool operator==(const AfcTuning&) const = default;
};

// The tones' levels: learnt from decisions, and measured around each bit.
struct LevelsTuning {
  double learn_on = 1.0 / 16.0;     // a tone's level: follows fading within a third of a second
  double learn_noise = 1.0 / 64.0;  // the noise's
  // A tone's signal-to-noise ratio in its filter (power) at which the level
  // measured around a bit counts half.
  float local_snr = 20.0f;
  // A bit's shortfall below the weaker tone's level counts as a fade of both
  // tones beyond this many times the noise's spread, where the tones' levels
  // are within `alike` of each other.
  float shortfall = 1.0f;
  float alike = 4.0f;
  // How far either side of a bit the tones' levels there are measured:
  // short enough to follow a fade of one tone on an HF path (about a fifth
  // of a second at 0.5 to 1 Hz Doppler spread), long enough to see both.
  int level_bits = 5;
  // How quickly the measures of how well each way (a tone's own bits, or
  // the bits either side) foretells a bit follow: a share a bit, some 6 s.
  float miss_rate = 1.0f / 256.0f;
  // The bits either side are taken only where they foretell clearly better:
  // without fading the two ways foretell about as well, and a tone faded
  // alone would be lost among the other's bits.
  float flat_better = 0.6f;
  // A tone whose mean power over the window is this much of its power
  // where it is on has stayed on: the line idles.
  float idle_on = 0.7f;
  // A tone is there when its power is this many times the noise's in a
  // filter (noise alone passes one time in twenty).
  float present = 3.0f;
  bool operator==(const LevelsTuning&) const = default;
};

// The rates the stages after the tone filters run at.
struct FiltersTuning {
  // The tone filters' correlations go on with some twenty samples a bit (at
  // eleven the frame tracker misframed now and then in weak copy) ...
  double samples_per_bit = 20.0;
  // ... and the rate detector's envelopes with some ten: at twenty, noise
  // crosses its hysteresis more often, and a 75-baud sender's crossings at
  // 0 dB add up less well.
  double rate_samples_per_bit = 10.0;
  bool operator==(const FiltersTuning&) const = default;
};

struct ReceiverTuning {
  FiltersTuning filters;
  LevelsTuning levels;
  SquelchTuning squelch;
  JudgingTuning judging;
  RateTuning rate;
  AfcTuning afc;
  bool operator==(const ReceiverTuning&) const = default;
};

// One constant, as --tune names it ("squelch.open").
struct TuningKey {
  const char* name;
  const char* means;
  std::variant<float& (*)(ReceiverTuning&), double& (*)(ReceiverTuning&), int& (*)(ReceiverTuning&)> field;
  double lowest, highest;  // the values that make sense
};
std::span<const TuningKey> tuning_keys();

// key=value into tuning; null when done, otherwise why not (a short English text).
const char* set_tuning(ReceiverTuning& tuning, std::string_view key_equals_value);
// The constant's value in tuning, as text.
std::string tuning_value(const ReceiverTuning& tuning, const TuningKey& key);

}  // namespace modem
