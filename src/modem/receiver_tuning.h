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
  // Characters back to back before the squelch opened print with the first
  // one after it where their starts lie this close (bits) to the run's
  // spacing there: a weak carrier opens it only a character or two in.
  double run_spread_bits = 0.125;
  // A noise level guessed this many times the weaker envelope's mean is wrong.
  double guess_too_loud = 2.0;
  // How far the whole-frame detector's measure of the sender's frequency
  // may stray from the tuning before the centre moves to it.
  double retune_step_hz = 2.0;
  // A sender seen this far off the rate set (a share of it) prints nothing.
  double other_rate_share = 0.02;
  // A character of a sender at another rate is held this long after its
  // stop bit where the rate does not yet fit what came since a pause: a
  // 45.45-baud sender after one at 75 on the frequency is seen as itself a
  // second and a half on.
  double other_hold_s = 2.0;
  bool operator==(const JudgingTuning&) const = default;
};

// The sender's bit rate from where the envelopes cross.
struct RateTuning {
  double hysteresis = 0.4;  // the envelopes' difference, as a share of their sum, that changes tone
  double memory = 32.0;     // crossings remembered, about
  double coherent = 0.6;    // a rate is seen where its crossings add up this well
  double enough = 16.0;     // over at least so many
  double early = 0.75;      // and while the memory holds less than this share of it
  double early_coherent = 0.8;  // this well
  double nearly = 0.8;      // and no lower rate adds up nearly as well
  int forget = 64;          // crossings adding up below forget_share of coherent forget it
  double forget_share = 0.5;
  // The longer memory's crossings, and how a rate stands out there to be
  // leant to: at least this well, and this many times as well as every other.
  double long_memory = 128.0;
  double leaning = 0.3;
  double leaning_over = 1.6;
  // A sender's clock is seldom exact (minimodem's 75 baud is 74.81, and a
  // sound card's clock at either end adds its own error): each rate is
  // tried across a share either side of it, in steps, as many hertz wide
  // at every rate as at 45.45 baud (at 75: 0.6 times the share).  Over the
  // shorter memory 2.5 % (minimodem's 44.54 baud is 44.45, 2.2 % slow) in
  // coarse steps: with a step for every twentieth of a per cent there, some
  // twenty crossings of a typist's text (pauses of any length between its
  // characters) added up at 110 baud by chance.  Over the longer memory at
  // the rate alone: there the steady period of back-to-back characters
  // with 1.75 stop bits (170.5 ms, 17 half bits of 49.85 baud) added up at
  // a step of 50 baud, and the sender was refused.
  double span = 0.0;
  double step = 0.0006;
  double short_span = 0.025;
  double short_step = 0.002;
  // Crossings half a bit of a rate apart (within a fifth of the half bit),
  // at least this share of them over the longer memory: not that rate's
  // sender (a 100-baud one with whole stop bits, all on 50's grid).
  double halves = 0.25;
  // And a bit apart (within a quarter of it) less than this share: not
  // that rate's sender either (one at a fraction of it, every change a
  // whole number of its half bits apart).
  double ones = 0.1;
  // The line on one tone this long is a pause, after which another sender
  // may come: what it sends waits for its rate to be seen.
  double pause_s = 0.5;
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
  // The off filter's power against the on tone's is followed over some six
  // seconds of decisions (a share a decision), and read as leakage only up to
  // `max_leak` (17 dB below the tone: more is not a filter's).
  double learn_leak = 1.0 / 256.0;
  double max_leak = 0.02;
  // The leakage is weighed from where it is this share of the off filter's
  // power, and wholly from the next.
  double leak_from = 0.5, leak_full = 0.8;
  // What a bit's own filter passes of the bits around it, beside the noise
  // (the paths' spreading and the timing's error, 25 dB below the stronger
  // tone): the fading levels measured around a bit foretell its power no
  // closer than that.
  float spreading = 0.003f;
  // The noise beside the leakage is taken for no less than this share of
  // what an off filter passes, where a tone's presence is judged.
  double alone_share = 0.3;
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
  // The rate detector's own tone filters are one bit long at this rate (the
  // fastest it looks for): a 75-baud sender's bits in the 45.45-baud
  // filters came out blurred, and in noise its crossings added up no
  // better than another rate's.
  double rate_filter_baud = 110.0;
  bool operator==(const FiltersTuning&) const = default;
};

// The noise blanker against clicks, at the input rate.
struct BlankerTuning {
  double threshold = 25.0;   // power over the held mean: 14 dB, never reached by a sine in noise
  double before_s = 0.0005;  // blanked before a click's first strong sample
  double after_s = 0.001;    // and after its last
  double longest_s = 0.01;   // longer than this it is no click
  double mean_s = 0.05;      // the mean's time constant
  double fast_s = 0.002;     // and that of the last few samples' mean
  double hold_s = 0.5;       // how long the mean is held after it falls
  bool operator==(const BlankerTuning&) const = default;
};

// The frame tracker's finding and following of start bits.
struct TrackerTuning {
  // How much more likely a start bit is, where the last character ends, than
  // the line idling: ln odds per character already seen back to back, and at most.
  float presence_step = 2.0f;
  float presence_max = 6.0f;
  // How clearly the start bit must read as space for a frame to be found there.
  float edge_margin = 2.0f;
  // A start bit and the mark before it this much weaker than the stop bit
  // are noise before a carrier came up.
  float carrier_rise = 10.0f;
  // A start bit the carrier comes up on is as loud as its stop bit, give or
  // take the noise, unless the carrier came up inside it.
  float whole_share = 0.5f;
  // While locked, the character before it must have been this much weaker:
  // far more than a fade of a signal that goes on rises by in that time.
  float quiet_rise = 100.0f;
  // A start beyond a quarter bit from where the sender's stop length puts it
  // must fit this share better.
  float beyond_share = 0.1f;
  // Below this share of characters where expected the sender is irregular
  // (a typist): each character is timed by its own start bit alone.
  float regular = 0.6f;
  // A frame whose timing metric is this high (its bits reading some 40
  // apiece), the mark before it and its start bit as clear, times a start
  // to a small fraction of a bit, noise and all ...
  float clear_metric = 320.0f, clear_edge = 40.0f;
  // ... and one this high (some 20 apiece, as at -7 dB), its edge as clear,
  // tells a start a quarter bit or more from where it was expected from one
  // that noise (or a fade of one tone) moved there.
  float sure_metric = 160.0f, sure_edge = 20.0f;
  // So many characters in a row more than three sixteenths of a bit off the
  // same way move the stop length by their mean error.
  int far_run = 5;
  // The bit length the period follows is tested against the changes of
  // tone inside the frames: the slope of how late they come against their
  // place, over at least bit_test_least characters (and about bit_test_most
  // at most), bit_test_sure times its standard error off zero, moves the
  // bit length by it, a bit_step'th part of it at most at a time.  Frames
  // whose weaker tone stands less than bit_level times the noise's
  // amplitude, or placed more than bit_placed of a bit off their own
  // changes, tell nothing.
  int bit_test_least = 128, bit_test_most = 2048, bit_step = 200;
  float bit_test_sure = 4.0f;
  float bit_level = 2.0f, bit_placed = 0.125f;
  // Pauses up to this many characters' time are waited out locked: the next
  // start bit is the first edge after the stop bit.  After a longer one the
  // frame is hunted for afresh.
  int wait_characters = 3;
  // A frame fits nearly as well as another at this share of its timing metric.
  float nearly_fits = 0.85f;
  // How far the sender's stop length is followed, in half bits.
  int shortest_stop_half_bits = 2, longest_stop_half_bits = 5;
  // A start bit is looked for on a grid of at least this many steps a bit,
  // whatever the samples a bit: on a coarser one the start found strays by
  // more, and five strays the same way move the stop length (a sender at
  // 45.45 baud at 11 samples a bit was followed at 0.98 of its rate with a
  // stop length of 1.64 bits).
  int start_steps = 22;
  // The frame lost among characters back to back is found again where start
  // and stop bits fit best over this many characters, each bit's
  // log-likelihood ratio clipped to resync_clip.
  int resync_frames = 4;
  float resync_clip = 4.0f;
  // Where a frame is found afresh, the sender's stop length is learnt from
  // this many characters after it, where they follow back to back: each
  // length senders use is tried, and the one whose frames fit best is kept
  // if it fits them by learn_margin (clipped log-likelihood ratios) better
  // than the length followed until then.
  int learn_frames = 4;
  float learn_margin = 10.0f;
  // And only from characters whose timing metric is this high on average
  // (some 15 a bit, as at -7 dB): a sender at another rate makes frames
  // that fit a length less clearly.
  float learn_metric = 100.0f;
  bool operator==(const TrackerTuning&) const = default;
};

// The whole-frame detector's deciding and its following of the sender's frequency.
struct DetectorTuning {
  // The characters' bits add up at least this well (see coherence_of) where
  // whole-frame decisions pay; random phases add up to about 0.5.
  double coherent = 0.75;
  // And nearly as well as the runs of one tone's bits do on their own: where
  // the phase jumps at every shift, those still add up.
  double of_runs = 0.85;
  // A frame whose data bits all read at least this clearly (log-likelihood
  // ratio) keeps its per-bit decisions: the whole frame can only be wrong
  // there, where its phase rule has broken for a moment.
  float clear = 8.0f;
  // Characters seen before the measure is trusted.
  int settle = 3;
  // A pause this long: the next character may come from another sender.
  double pause_seconds = 2.0;
  // How far the frequency error is followed from the spectrum's tuning, and
  // how fast it may drift.
  double offset_range = 10.0;
  double drift_range = 3.0;
  // The frequency loop's gains a character, once settled: of the error, and
  // of the drift (a second-order loop, damped about 0.55).
  double follow_gain = 0.1;
  double drift_gain = 0.05;
  // A run's first characters measure it together, each by how much its
  // bits' turning adds up to (a frame of noise, or one read partly before
  // the carrier, adds little), the spectrum's tuning counted as so many
  // pairs of bits of one tone at the learnt levels; the loop's gains go on
  // from there.  (Over eight characters a sender with one stop bit at
  // -9 dB, whose first frames are timed poorly, lost more to its
  // whole-frame decisions than the openings gained; with the tuning
  // counted as two pairs, white noise at -12 dB lost a little, a lone
  // frame's measure then weighing more than half.)
  int acquire_frames = 2;
  double acquire_prior = 8.0;
  // The shift's error: followed this fast a character, and this far.
  double wide_gain = 0.05;
  double wide_range = 15.0;
  // A frame whose sums hold no more than this over what noise alone gives
  // (about one a sum; a character at -12 dB gives some 30) is noise: where a
  // carrier has gone, the tracker reads on in the noise.  (Not where one tone
  // has faded far below the other: there the per-bit tests judge.)
  double noise_frame = 10.0;
  // Each character is also tried this far either side of it.
  double search_hz = 1.2;
  // A frame found anew counts the mark before its start bit only if that is
  // at least this share of the frame's bits' power: else the carrier came up
  // on the start bit.
  float carrier_share = 0.3f;
  // Tones within this ratio of each other's power (10 dB).
  float balance = 10.0f;
  bool operator==(const DetectorTuning&) const = default;
};

struct ReceiverTuning {
  BlankerTuning blanker;
  FiltersTuning filters;
  DetectorTuning detector;
  TrackerTuning tracker;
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
