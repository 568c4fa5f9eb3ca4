#include "modem/receiver_tuning.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace modem {

namespace {

#define KEY(stage, name, means, lowest, highest) \
  TuningKey { #stage "." #name, means, +[](ReceiverTuning& t) -> auto& { return t.stage.name; }, lowest, highest }

const TuningKey kKeys[] = {
    KEY(filters, samples_per_bit, "samples a bit the tone filters hand on, about", 4, 200),
    KEY(filters, rate_samples_per_bit, "and the rate detector takes", 2, 200),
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
    KEY(judging, guess_too_loud, "a noise guess this many times the weaker envelope is made again", 1, 100),
    KEY(judging, retune_step_hz, "Hz the whole frames' frequency may stray before the centre moves", 0, 50),
    KEY(judging, other_rate_share, "a sender this share off the bit rate set prints nothing", 0, 1),
    KEY(rate, hysteresis, "share of the envelopes' sum their difference changes tone at", 0, 1),
    KEY(rate, memory, "crossings remembered", 2, 10000),
    KEY(rate, coherent, "how well a rate's crossings must add up to be seen", 0, 1),
    KEY(rate, enough, "crossings before a rate can be seen", 1, 10000),
    KEY(rate, nearly, "a lower rate this nearly as good is the one seen", 0, 1),
    KEY(rate, forget, "poor crossings before a rate seen is forgotten", 1, 100000),
    KEY(rate, forget_share, "poor: adding up below this share of coherent", 0, 1),
    KEY(rate, long_memory, "crossings the longer memory leans over", 2, 100000),
    KEY(rate, leaning, "a rate leant to adds up at least this well there", 0, 1),
    KEY(rate, leaning_over, "and this many times as well as every other", 1, 100),
    KEY(afc, block_s, "seconds of a spectrum block", 0.01, 4),
    KEY(afc, average, "each block's weight in the averaged spectrum", 0.01, 1),
    KEY(afc, detect, "a tone pair's power over the noise beside the band, per bin", 1, 10000),
    KEY(afc, peak, "the best pair over the mean pair in the range", 1, 100),
    KEY(afc, home, "share of the offset kept per block with no signal", 0, 1),
    KEY(afc, jump_hz, "Hz off beyond which the centre jumps", 0, 1000),
    KEY(afc, jump, "share of the error taken when far off", 0, 1),
    KEY(afc, follow, "and when near", 0, 1),
};

#undef KEY

}  // namespace

std::span<const TuningKey> tuning_keys() { return kKeys; }

const char* set_tuning(ReceiverTuning& tuning, std::string_view key_equals_value) {
  const size_t eq = key_equals_value.find('=');
  if (eq == std::string_view::npos) return "needs key=value ('--tune help' lists the keys)";
  const std::string_view name = key_equals_value.substr(0, eq);
  const std::string value(key_equals_value.substr(eq + 1));
  for (const TuningKey& key : kKeys) {
    if (name != key.name) continue;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(v)) return "the value is not a number";
    if (v < key.lowest || v > key.highest) return "the value is out of range ('--tune help' gives each key's)";
    return std::visit(
        [&](auto field) -> const char* {
          auto& target = field(tuning);
          using T = std::remove_reference_t<decltype(target)>;
          if (std::is_integral_v<T> && v != std::floor(v)) return "the value must be a whole number";
          target = static_cast<T>(v);
          return nullptr;
        },
        key.field);
  }
  return "no such key ('--tune help' lists them)";
}

std::string tuning_value(const ReceiverTuning& tuning, const TuningKey& key) {
  ReceiverTuning copy = tuning;
  char text[32];
  std::visit([&](auto field) { std::snprintf(text, sizeof text, "%g", static_cast<double>(field(copy))); },
             key.field);
  return text;
}

}  // namespace modem
