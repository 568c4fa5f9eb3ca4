/*
 * Ties textual names such as "rate.memory" to the fields of a ReceiverTuning through one constant
 * table, so that a setting can be listed, changed or printed by name. Each row carries its name, a
 * description, an accessor that returns a reference to the field, and the range allowed. Setting a
 * value finds the row by name, parses and checks the number, then writes through the accessor;
 * printing goes through the same accessor the other way. Nothing but the table is kept between
 * calls: the tuning itself belongs to the caller.
 */
#include "modem/receiver_tuning.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace modem {

namespace {

// The same two tokens make both the text and the member access, so a name cannot drift from its
// field: KEY(rate, memory, ...) gives "rate.memory" and t.rate.memory, and a misspelt field does
// not compile. The lambda returns auto& so that the caller gets the field itself to write to, not
// a copy. It captures nothing, so the unary plus turns it into a plain function pointer, whose
// type carries the field's type.
#define KEY(stage, name, means, lowest, highest) \
  TuningKey { #stage "." #name, means, +[](ReceiverTuning& t) -> auto& { return t.stage.name; }, lowest, highest }

// Both ends of a range are allowed, and each range bounds its own key alone. Some lowest values
// keep later arithmetic finite: RateDetector keeps 1 - 1/memory, which is 0.5 at the lowest memory
// of 2 but would be 0, and then divided by, at 1; rate.step is a divisor too, so it stops short of
// 0. Many descriptions carry on from the row above ("and when near"), so rows have to stay in
// order to read properly.
const TuningKey kKeys[] = {
    KEY(filters, samples_per_bit, "samples a bit the tone filters hand on, about", 4, 200),
    KEY(filters, rate_samples_per_bit, "and the rate detector takes", 2, 200),
    KEY(filters, rate_filter_baud, "the rate detector's tone filters are a bit long at this rate", 10, 1000),
    KEY(levels, learn_on, "share a decision teaches a tone's level", 0.0001, 1),
    KEY(levels, learn_noise, "share a decision teaches the noise's", 0.0001, 1),
    KEY(levels, local_snr, "a tone's SNR at which its level measured around a bit counts half", 0, 10000),
    KEY(levels, shortfall, "a bit this many noise spreads below the weaker tone is a fade of both", 0, 100),
    KEY(levels, alike, "and the tones' levels within this ratio", 1, 1000),
    KEY(levels, level_bits, "bits either side a tone's level is measured over", 1, 20),
    KEY(levels, miss_rate, "share a bit the foretelling measures follow", 0.00001, 1),
    KEY(levels, flat_better, "the bits either side taken where they foretell this much better", 0, 10),
    KEY(levels, idle_on, "a tone this share of its level over the window has stayed on", 0, 10),
    KEY(levels, present, "a tone is there at this many times the noise's power", 0, 1000),
    KEY(levels, learn_leak, "share a decision teaches the filters' leakage", 0.00001, 1),
    KEY(levels, alone_share, "the least share of an off filter's power taken for the noise beside the leakage", 0, 1),
    KEY(levels, max_leak, "the most of the other tone a filter is taken to pass", 0, 1),
    KEY(levels, leak_from, "the leakage weighed from this share of the off filter's power", 0, 1),
    KEY(levels, leak_full, "and wholly from this share", 0, 1),
    KEY(levels, spreading, "a bit's own filter's share of the bits around it", 0, 1),
    KEY(squelch, open, "envelope contrast that opens the squelch at step 3", 1, 100),
    KEY(squelch, close, "and that closes it again", 1, 100),
    KEY(squelch, step, "each squelch step moves both thresholds by this", 0, 10),
    KEY(squelch, average_s, "seconds the contrast is averaged over", 0.05, 10),
    KEY(squelch, weak_contrast, "the slow contrast of a signal at the weakest copy", 1, 100),
    KEY(squelch, weak_slow_s, "seconds of the slow contrast", 0.1, 60),
    KEY(squelch, weak_hold_s, "seconds a weak signal may dip to the closing ratio", 0, 10),
    KEY(squelch, quiet, "digital silence: envelopes this share of the average", 0, 1),
    KEY(squelch, quiet_s, "seconds of digital silence that end a signal", 0.01, 60),
    KEY(judging, print_delay_s, "seconds after its stop bit a character is judged", 0, 2),
    KEY(judging, first_delay_s, "and the first after a pause", 0, 4),
    KEY(judging, doubt_delay_s, "and one that may be noise after a carrier", 0, 4),
    KEY(judging, quiet_min, "noise after a character: below this power over the noise", 0, 100),
    KEY(judging, quiet_max, "and at most this", 0, 100),
    KEY(judging, quiet_share, "or this share of a tone's power where it is on", 0, 10),
    KEY(judging, weak_min, "a character's own bits noise below this", 0, 100),
    KEY(judging, weak_max, "and at most this", 0, 100),
    KEY(judging, weak_share, "or this share of a tone's power", 0, 10),
    KEY(judging, rise_share, "a frame's weakest bit over its mean, on a carrier just come up", 0, 1),
    KEY(judging, rise, "a carrier just come up over the noise before it", 1, 1000),
    KEY(judging, run_spread_bits, "characters before the squelch opened print this close to the run's spacing", 0, 2),
    KEY(judging, guess_too_loud, "a noise guess this many times the weaker envelope is made again", 1, 100),
    KEY(judging, retune_step_hz, "Hz the whole frames' frequency may stray before the centre moves", 0, 50),
    KEY(judging, other_rate_share, "a sender this share off the bit rate set prints nothing", 0, 1),
    KEY(judging, other_hold_s, "seconds one at another rate waits for the rate to fit after a pause", 0, 10),
    KEY(rate, hysteresis, "share of the envelopes' sum their difference changes tone at", 0, 1),
    KEY(rate, memory, "crossings remembered", 2, 10000),
    KEY(rate, coherent, "how well a rate's crossings must add up to be seen", 0, 1),
    KEY(rate, enough, "crossings before a rate can be seen", 1, 10000),
    KEY(rate, early, "share of the memory over which a rate must add up better", 0, 1),
    KEY(rate, early_coherent, "and how well", 0, 1),
    KEY(rate, nearly, "a lower rate this nearly as good is the one seen", 0, 1),
    KEY(rate, forget, "poor crossings before a rate seen is forgotten", 1, 100000),
    KEY(rate, forget_share, "poor: adding up below this share of coherent", 0, 1),
    KEY(rate, long_memory, "crossings the longer memory leans over", 2, 100000),
    KEY(rate, leaning, "a rate leant to adds up at least this well there", 0, 1),
    KEY(rate, leaning_over, "and this many times as well as every other", 1, 100),
    KEY(rate, span, "share either side of each rate its sender's clock may be off", 0, 0.2),
    KEY(rate, step, "steps across that span", 0.00001, 0.1),
    KEY(rate, short_span, "and over the shorter memory", 0, 0.2),
    KEY(rate, short_step, "steps across that", 0.00001, 0.1),
    KEY(rate, halves, "share of crossings half a bit apart that rule a rate out", 0, 1),
    KEY(rate, ones, "share of crossings a bit apart below which a rate is ruled out", 0, 1),
    KEY(rate, pause_s, "seconds on one tone after which another sender may come", 0.01, 60),
    KEY(afc, block_s, "seconds of a spectrum block", 0.01, 4),
    KEY(afc, average, "each block's weight in the averaged spectrum", 0.01, 1),
    KEY(afc, detect, "a tone pair's power over the noise beside the band, per bin", 1, 10000),
    KEY(afc, peak, "the best pair over the mean pair in the range", 1, 100),
    KEY(afc, home, "share of the offset kept per block with no signal", 0, 1),
    KEY(afc, jump_hz, "Hz off beyond which the centre jumps", 0, 1000),
    KEY(afc, jump, "share of the error taken when far off", 0, 1),
    KEY(afc, follow, "and when near", 0, 1),
    KEY(blanker, threshold, "a click: power this many times the held mean", 1, 10000),
    KEY(blanker, before_s, "seconds blanked before a click's first strong sample", 0, 0.1),
    KEY(blanker, after_s, "and after its last", 0, 0.1),
    KEY(blanker, longest_s, "seconds beyond which a click is the signal coming up", 0.0005, 1),
    KEY(blanker, mean_s, "seconds of the mean power clicks are measured against", 0.0005, 10),
    KEY(blanker, fast_s, "seconds of the mean of the last few samples", 0.0001, 1),
    KEY(blanker, hold_s, "seconds the mean is held after it falls", 0.0001, 60),
    KEY(tracker, presence_step, "ln odds for a start bit where the last character ends, per character", 0, 100),
    KEY(tracker, presence_max, "and at most", 0, 100),
    KEY(tracker, edge_margin, "how clearly a start bit must read as space to find a frame there", 0, 100),
    KEY(tracker, carrier_rise, "a stop bit this much louder than the start bit: noise before a carrier", 1, 10000),
    KEY(tracker, whole_share, "a start bit the carrier comes up on is this share of its stop bit", 0, 1),
    KEY(tracker, quiet_rise, "while locked, a carrier comes up this much louder than before it", 1, 100000),
    KEY(tracker, beyond_share, "a start beyond a quarter bit off must fit this share better", 0, 10),
    KEY(tracker, regular, "below this share of characters where expected the sender is a typist", 0, 1),
    KEY(tracker, clear_metric, "a frame's timing metric that times a start finely", 0, 100000),
    KEY(tracker, clear_edge, "and its edge", 0, 10000),
    KEY(tracker, sure_metric, "a frame's timing metric that tells a start well off where expected", 0, 100000),
    KEY(tracker, sure_edge, "and its edge", 0, 10000),
    KEY(tracker, far_run, "characters in a row off the same way that move the stop length", 1, 1000),
    KEY(tracker, bit_test_least, "characters the bit length is tested over inside the frames, at least", 2, 1000000),
    KEY(tracker, bit_test_most, "and about this many at most", 2, 1000000),
    KEY(tracker, bit_test_sure, "standard errors off zero the changes' slope moves the bit length", 0, 100),
    KEY(tracker, bit_step, "the bit length moves by at most this part of it at a time", 1, 100000),
    KEY(tracker, bit_level, "a frame whose weaker tone is less than this times the noise tells no bit length", 0, 1000),
    KEY(tracker, bit_placed, "nor one placed more than this share of a bit off its changes of tone", 0, 1),
    KEY(tracker, wait_characters, "pauses up to this many characters' time are waited out locked", 1, 1000),
    KEY(tracker, nearly_fits, "a frame fits nearly as well as another at this share of its metric", 0, 1),
    KEY(tracker, shortest_stop_half_bits, "the shortest stop length followed, in half bits", 1, 20),
    KEY(tracker, longest_stop_half_bits, "the longest", 1, 40),
    KEY(tracker, start_steps, "a start bit is looked for on a grid of at least this many steps a bit", 1, 1000),
    KEY(tracker, resync_frames, "characters a lost frame is found again over", 1, 50),
    KEY(tracker, resync_clip, "each bit's log-likelihood ratio clipped to this there", 0, 1000),
    KEY(tracker, learn_frames, "characters back to back a found frame's stop length is learnt from", 1, 50),
    KEY(tracker, learn_margin, "and how much better another stop length must fit them", 0, 1000),
    KEY(tracker, learn_metric, "and the mean timing metric of those characters", 0, 100000),
    KEY(detector, coherent, "the characters' bits add up this well where whole frames pay", 0, 1),
    KEY(detector, of_runs, "and this share of how well one tone's runs do", 0, 10),
    KEY(detector, clear, "a frame whose data bits all read this clearly keeps its bits", 0, 1000),
    KEY(detector, settle, "characters seen before the phase rule's measure is trusted", 1, 1000),
    KEY(detector, pause_seconds, "seconds of pause after which another sender may come", 0, 600),
    KEY(detector, offset_range, "Hz the frequency error is followed from the spectrum's tuning", 0, 100),
    KEY(detector, drift_range, "Hz a second it may drift", 0, 100),
    KEY(detector, follow_gain, "the frequency loop's gain a character, of the error", 0, 1),
    KEY(detector, acquire_frames, "a run's first characters measuring its frequency together", 0, 100),
    KEY(detector, acquire_prior, "the spectrum's tuning among them, in pairs of bits", 0, 1000),
    KEY(detector, drift_gain, "and of the drift", 0, 1),
    KEY(detector, wide_gain, "the shift's error followed this fast a character", 0, 1),
    KEY(detector, wide_range, "and this far, Hz", 0, 200),
    KEY(detector, noise_frame, "a frame's sums this far over noise alone's or less are noise", 0, 10000),
    KEY(detector, search_hz, "Hz either side each character is also tried", 0, 50),
    KEY(detector, carrier_share, "the mark before a frame found anew counts at this share of its bits", 0, 1),
    KEY(detector, balance, "tones within this power ratio are balanced", 1, 10000),
};

#undef KEY

}  // namespace

// A view of the table, not a copy: it has static storage, so the span stays valid for the whole
// run, in the table's order.
std::span<const TuningKey> tuning_keys() { return kKeys; }

// Returns nullptr when the value was set, otherwise a message that is a string literal, so the
// caller never frees it. The write comes after every check, so a refused setting leaves the tuning
// as it was.
const char* set_tuning(ReceiverTuning& tuning, std::string_view key_equals_value) {
  // Splits at the first '=': in "rate.span=0.1=2" the value is "0.1=2", which the number check
  // then refuses.
  const size_t eq = key_equals_value.find('=');
  if (eq == std::string_view::npos) return "needs key=value ('--tune help' lists the keys)";
  const std::string_view name = key_equals_value.substr(0, eq);
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string value(key_equals_value.substr(eq + 1));
  for (const TuningKey& key : kKeys) {
    // The whole name must match exactly, case and spaces included: "rate.memory =40" finds no key.
    if (name != key.name) continue;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error left
    // there would refuse a good number.
    errno = 0;
    const double v = std::strtod(value.c_str(), &end);
    // An empty value needs its own test: strtod converts nothing, leaves end on the terminating
    // zero and returns 0, which would pass for a number. A nonzero *end means text left over, as
    // in "5s". "inf" and "nan" parse without an error, and a NaN would slip through the range test
    // below, since both of its comparisons are false.
    if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(v)) return "the value is not a number";
    if (v < key.lowest || v > key.highest) return "the value is out of range ('--tune help' gives each key's)";
    // The visitor is compiled once for each accessor type that key.field can hold. Its return type
    // is spelt out because the returns mix string literals and nullptr, from which no single type
    // could be deduced.
    return std::visit(
        [&](auto field) -> const char* {
          // A reference into the caller's tuning, so the assignment below changes the field
          // itself. Its type has the reference stripped for T, as is_integral is false for a
          // reference.
          auto& target = field(tuning);
          using T = std::remove_reference_t<decltype(target)>;
          // Whether a key takes whole numbers only follows from its field's type, not from the
          // table. For such a field 2.5 is refused rather than cut to 2, while "1e1" is taken as
          // 10.
          if (std::is_integral_v<T> && v != std::floor(v)) return "the value must be a whole number";
          // The range test has to come before this cast, because converting a double that does not
          // fit an integer type is undefined. The table's greatest bound is 1000000, which fits a
          // 32-bit int.
          target = static_cast<T>(v);
          return nullptr;
        },
        key.field);
  }
  // Reached before any number is parsed, so an unknown key with a bad value is reported as an
  // unknown key.
  return "no such key ('--tune help' lists them)";
}

std::string tuning_value(const ReceiverTuning& tuning, const TuningKey& key) {
  // The accessors take a non-const reference, so a const tuning is read through a copy.
  ReceiverTuning copy = tuning;
  char text[32];
  // The cast lets whole and fractional fields share one format, since %g must be given a double.
  // It prints six significant digits: 1000000 comes out as "1e+06", which set_tuning reads back as
  // the same number, but a value with more digits comes out rounded. The longest such text is well
  // within the 32 bytes.
  std::visit([&](auto field) { std::snprintf(text, sizeof text, "%g", static_cast<double>(field(copy))); },
             key.field);
  return text;
}

}  // namespace modem
