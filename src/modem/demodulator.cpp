#include "modem/demodulator.h"

#include <algorithm>
#include <cmath>

#include "modem/frame.h"

namespace modem {

namespace {

int bit_length_of(const ModemSettings& s, double decimated_rate) {
  return static_cast<int>(std::lround(decimated_rate * 100.0 / s.baud_centi));
}

// Every step-th sample at a rate, leaving at least so many samples a bit.
int step_for(const ModemSettings& s, double rate, double samples_per_bit) {
  return std::max(1, static_cast<int>(rate * 100.0 / (samples_per_bit * s.baud_centi)));
}

// A bit's length in fixed-point samples of the soft bits.
int64_t fixed_bit(const ModemSettings& s, int decimation) {
  return (static_cast<int64_t>(s.sample_rate) * 100 * SoftBits::kOne) /
         (static_cast<int64_t>(decimation) * s.baud_centi);
}

}  // namespace

Demodulator::Demodulator(const ModemSettings& settings, const DemodulatorOptions& options)
    : settings_(settings),
      options_(options),
      blanker_(settings.sample_rate, options.tuning.blanker),
      front_end_(settings),
      tone_filters_(settings.shift_hz, front_end_.decimated_rate(),
                    bit_length_of(settings, front_end_.decimated_rate()),
                    step_for(settings, front_end_.decimated_rate(), options.tuning.filters.samples_per_bit)),
      bits_rate_(front_end_.decimated_rate() / tone_filters_.step()),
      frequency_(settings, front_end_.decimated_rate(), options.afc_range_hz, options.tuning.afc),
      squelch_(bits_rate_, options.tuning.squelch, options.squelch_step, SoftBits::kHistory),
      bits_(bit_length_of(settings, bits_rate_), options.tuning.levels),
      detector_(settings.space_tone_hz() - settings.mark_tone_hz(), bits_rate_, options.decision,
                options.tuning.detector),
      tracker_(bits_, fixed_bit(settings, front_end_.decimation() * tone_filters_.step()), detector_,
               options.tuning.tracker),
      rate_filters_(settings.shift_hz, front_end_.decimated_rate(),
                    std::max(2, static_cast<int>(std::lround(front_end_.decimated_rate() /
                                                             options.tuning.filters.rate_filter_baud))),
                    step_for(settings, front_end_.decimated_rate(), options.tuning.filters.rate_samples_per_bit)),
      rate_(front_end_.decimated_rate() / rate_filters_.step(), options.tuning.rate),
      convert_(FrontEnd::kBlock, 0.0f),
      blanked_(FrontEnd::kBlock, 0.0f) {
  const JudgingTuning& judging = options.tuning.judging;
  squelch_delay_ = static_cast<int64_t>(judging.print_delay_s * bits_rate_);
  // The first character after a pause waits longer: a frame found among the
  // marks before a transmission shows itself wrong only by the next one.
  first_delay_ = static_cast<int64_t>(judging.first_delay_s * bits_rate_);
  doubt_delay_ = static_cast<int64_t>(judging.doubt_delay_s * bits_rate_);
  other_hold_ = static_cast<int64_t>(judging.other_hold_s * bits_rate_);
  front_end_.tune(settings.lower_hz() + settings.shift_hz / 2.0);
}

void Demodulator::process(const float* in, size_t n) {
  while (n > 0) {
    const size_t chunk = std::min(n, FrontEnd::kBlock);
    run_block(in, chunk);
    in += chunk;
    n -= chunk;
  }
}

void Demodulator::process(const int16_t* in, size_t n) {
  while (n > 0) {
    const size_t chunk = std::min(n, FrontEnd::kBlock);
    for (size_t i = 0; i < chunk; ++i) convert_[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    run_block(convert_.data(), chunk);
    in += chunk;
    n -= chunk;
  }
}

bool Demodulator::take(DecodedCode& out) { return out_.pop(out); }

TuningInfo Demodulator::tuning() const {
  TuningInfo t;
  // The mixers halve a tone's amplitude: 4 x power is relative to a full-scale sine.
  t.mark_db = static_cast<float>(10.0 * std::log10(4.0 * bits_.levels().mark_power() + 1e-12));
  t.space_db = static_cast<float>(10.0 * std::log10(4.0 * bits_.levels().space_power() + 1e-12));
  t.contrast_db = squelch_.contrast_db();
  t.offset_hz = static_cast<float>(frequency_.offset_hz());
  t.sender_offset_hz = static_cast<float>(detector_.offset_hz());
  t.squelch_open = squelch_.open();
  t.whole_frames = detector_.whole_frames_at(bits_.newest());
  t.baud_centi_seen = rate_.baud_centi() != 0 ? rate_.baud_centi() : other_rate() ? rate_.leaning_centi() : 0;
  t.other_rate = other_rate();
  t.baud_followed = bits_rate_ * static_cast<double>(SoftBits::kOne) / static_cast<double>(tracker_.bit());
  return t;
}

void Demodulator::run_block(const float* in, size_t n) {
  if (options_.blanker) {
    blanker_.process(in, blanked_.data(), n);
    in = blanked_.data();
  }
  const int64_t base = samples_in_;
  front_end_.process(in, n, [&](cfloat z, size_t read) {
    samples_in_ = base + static_cast<int64_t>(read);
    decimated(z);
  });
  samples_in_ = base + static_cast<int64_t>(n);
}

void Demodulator::decimated(cfloat z) {
  if (options_.afc && frequency_.push(z)) {
    double tuning = frequency_.offset_hz();
    if (detector_.whole_frames_at(bits_.newest())) {
      // The whole-frame detector measures the sender's frequency far finer
      // than the spectrum does: the centre follows it in steps and stays
      // still between them, for every step turns the tones' phases.
      const double step = options_.tuning.judging.retune_step_hz;
      tuning = std::fabs(detector_.offset_hz() - tuning_hz_) > step ? detector_.offset_hz() : tuning_hz_;
      frequency_.hold_at(tuning);
    }
    if (tuning != tuning_hz_) {
      tuning_hz_ = tuning;
      front_end_.tune(settings_.lower_hz() + settings_.shift_hz / 2.0 + tuning);
      detector_.retuned(bits_.newest() + 1, tuning);
    }
  }

  cfloat lower, upper;
  if (rate_filters_.push(z, lower, upper)) {
    // The squelch as it was at the tone filters' last output.
    rate_.push(std::norm(settings_.reverse ? upper : lower), std::norm(settings_.reverse ? lower : upper),
               squelch_.open());
  }
  if (!tone_filters_.push(z, lower, upper)) return;
  const cfloat m = settings_.reverse ? upper : lower;
  const cfloat s = settings_.reverse ? lower : upper;
  bits_.push(m, s);
  const int64_t k = bits_.newest();
  squelch_.update(k, std::norm(m), std::norm(s));
  // Before the averages have filled, only where they look like noise: a
  // signal there from the start is learnt from its own decisions.
  const bool noise_like =
      squelch_.settled() || squelch_.contrast_max() < squelch_.open_ratio() * squelch_.contrast_min();
  // Open on a signal that has taught the levels nothing, with the noise
  // guessed louder than the weaker envelope's mean, which holds the noise
  // and more: the guess came from the first few averages, which a click
  // filled, no tone stands out of that noise, no frame is read and nothing
  // is ever learnt (a whole file printed nothing).  Guessed again.
  const bool untaught = squelch_.settled() && squelch_.open() && bits_.levels().learnt() == 0 &&
                        bits_.levels().noise_power() > options_.tuning.judging.guess_too_loud * squelch_.contrast_min();
  if (options_.squelch && ((noise_like && !squelch_.open()) || untaught) && (k & 63) == 0 && k > 0) {
    // Closed: nothing is learnt from what the tracker makes of noise; the
    // levels follow the envelopes' averages, ready for a signal (from the
    // start: noise read against the levels' first guess would stand out).
    bits_.levels().guess(squelch_.contrast_max(), squelch_.contrast_min());
  }
  bits_.allow_learning(!options_.squelch || squelch_.open());
  tracked();
  release_pending(false);
}

void Demodulator::finish() {
  if (bits_.ended()) return;
  bits_.end();
  tracked();
  release_pending(true);
}

void Demodulator::release_pending(bool all) {
  // A character is printed if the squelch is open at its stop bit and still
  // open a little after it, when the averages have seen more of the signal
  // it came in.
  const int64_t newest = bits_.newest();
  while (!pending_.empty()) {
    Pending& p = pending_.front();
    // The rate as last seen while the carrier was there: a character held
    // for it is not printed because the carrier has gone and with it what
    // the rate detector saw.
    if (rate_.baud_centi() != 0 || rate_.leaning_centi() != 0) p.other = other_rate();
    const bool first = last_printed_ < 0 || p.start - last_printed_ > squelch_delay_;
    const int64_t judged_at = p.k + (first ? first_delay_ : squelch_delay_);
    if (!all && judged_at > newest) break;
    // Open at its start bit too: a character made of the noise just before
    // a carrier came up begins before the squelch opens.  (A signal from
    // the first sample on is judged where the squelch first can open.)
    const int64_t start = std::max(p.start, squelch_.first_judged());
    // A carrier that comes up on its first character, or just before it,
    // opens the squelch only within that character: then the line before it
    // must have been noise, and every bit of it stand out of the noise as
    // the frame does on the whole.
    const JudgingTuning& judging = options_.tuning.judging;
    const bool opened_within = squelch_.open_at(p.k, newest) && p.power >= judging.weak_max &&
                               p.least_power >= judging.rise_share * p.power && judging.rise * p.before_power < p.power;
    bool open = squelch_.open_at(judged_at, newest) && (squelch_.open_at(start, newest) || opened_within);
    if (!open && options_.squelch && squelch_.open_at(judged_at, newest)) {
      const int run = opens_run(0, newest);
      if (run < 0 && !all && newest < p.k + doubt_delay_) break;
      open = run > 0;
    }
    // Until the sender's bit rate is seen (a second at most), nothing
    // prints: at another rate the frames are made of nothing.
    if (!all && options_.squelch && rate_.baud_centi() == 0 && newest < p.k + doubt_delay_) break;
    // Nor is one after a pause dropped for another rate seen before it
    // until the rate has been seen again: a sender at the rate set may have
    // followed the other on its frequency.
    if (!all && options_.squelch && p.other && !rate_.settled() && newest < p.k + other_hold_) break;
    // Decided before the sender's phase rule was known: decided again.
    uint8_t code = p.code.code;
    const bool signal = detector_.revise(bits_, p.start, code);
    // A sender at another bit rate makes frames of nothing.
    bool print = (!options_.squelch || open) && signal && !p.other;
    if (print && options_.squelch && held_back(p, judged_at)) {
      // Doubtful: judged again on a longer stretch after it, for a fade of
      // a signal that goes on is seldom that long.
      const int64_t doubt_at = p.k + doubt_delay_;
      if (!all && doubt_at > newest) break;
      print = !held_back(p, doubt_at);
    }
    if (print) {
      DecodedCode d = p.code;
      d.code = code;
      out_.push(d);
      last_printed_ = p.k;
    }
    pending_.drop_oldest();
  }
}

int Demodulator::opens_run(size_t i, int64_t newest) const {
  // A weak carrier opens the squelch only a character or two after it came
  // up, for its averages fill slowly: characters back to back before the
  // first one begun with the squelch open are of the same carrier, if they
  // came exactly as far apart as that one and the next (a frame read a bit
  // early in the lead-in's marks does not).  Each must stand out of the
  // noise, every bit of it (not begun in the noise before the carrier), and
  // have read its start bit as space.
  const JudgingTuning& judging = options_.tuning.judging;
  const Pending& p = pending_[i];
  const int64_t bit = std::max<int64_t>(1, (p.k - p.start) * 2 / Frame::kStopBit);
  // The carrier was there before the first of them (its lead-in): a frame
  // begun in the noise just before it is none.
  if (judging.rise * p.before_power < p.power) return 0;
  size_t opened = i;
  for (size_t j = i; j < pending_.size(); ++j) {
    const Pending& q = pending_[j];
    if (q.start_mark || q.power < judging.weak_min || q.least_power < judging.rise_share * q.power) return 0;
    if (j > i && squelch_.open_at(q.start, newest)) {
      opened = j;
      break;
    }
  }
  if (opened == i || opened + 1 >= pending_.size()) {
    // The next characters may not have been found yet (the tracker looks
    // past a frame before it gives it, and further when it hunts).
    const int64_t last = pending_[pending_.size() - 1].k;
    return newest < last + 24 * bit ? -1 : 0;
  }
  const int64_t period = pending_[opened + 1].start - pending_[opened].start;
  if (period < 7 * bit - bit / 4 || period > 8 * bit + bit / 4) return 0;
  const double spread = judging.run_spread_bits * static_cast<double>(bit);
  for (size_t j = i; j < opened; ++j)
    if (static_cast<double>(std::llabs(pending_[j + 1].start - pending_[j].start - period)) > spread) return 0;
  return 1;
}

bool Demodulator::other_rate() const {
  const double share = options_.tuning.judging.other_rate_share;
  auto other = [&](int centi) {
    return centi != 0 && std::abs(centi - settings_.baud_centi) > share * settings_.baud_centi;
  };
  // Seen, or where no rate can be seen, leant to over a longer memory.
  return other(rate_.baud_centi()) || (rate_.baud_centi() == 0 && other(rate_.leaning_centi()));
}

bool Demodulator::held_back(const Pending& p, int64_t judged_at) const {
  // Where a carrier has ended, the stronger envelope's power over the
  // noise's is about 1.5 in noise alone (up to 3 once the noise level has
  // been learnt from it a while), 6 or more on a signal at the weakest copy.
  // Where a carrier has just ended the squelch stays open a while, and the
  // tracker reads frames in the noise after it: a character followed by
  // noise alone (or by the end of the input) is printed only if its own bits
  // stood out of the noise as a character's of this signal do.
  const int64_t bit = std::max<int64_t>(1, (p.k - p.start) * 2 / Frame::kStopBit);
  const int64_t to = std::min(judged_at, bits_.newest());
  double after = 0.0;
  int64_t n = 0;
  for (int64_t k = p.k + bit; k <= to; ++k, ++n) after += bits_.power_over_noise(k);
  const JudgingTuning& judging = options_.tuning.judging;
  const double quiet = std::clamp(judging.quiet_share * p.expected, judging.quiet_min, judging.quiet_max);
  const bool quiet_after = n < (judged_at - p.k) / 2 || after < quiet * static_cast<double>(n);
  // One whose start bit read as mark was a frame in the line's idling
  // before the carrier went, read on because text usually goes on.
  return quiet_after && (p.start_mark || p.power < std::clamp(judging.weak_share * p.expected, judging.weak_min, judging.weak_max));
}

void Demodulator::tracked() {
  for (Tracked t; tracker_.next(t);) {
    if (t.withdrawn > 0) pending_.drop_newest(static_cast<size_t>(t.withdrawn));
    else character(t);
  }
}

void Demodulator::character(const Tracked& t) {
  const int64_t start_sample = t.start_sample, stop_sample = t.stop_sample;
  Pending p;
  p.code.code = t.code;
  p.code.framing_error = t.framing_error;
  p.code.sample = samples_in_;
  p.k = stop_sample;
  p.start = start_sample;
  p.start_mark = bits_.llr(start_sample * SoftBits::kOne) > 0.0f;
  // The start bit, the data bits and the stop bit, a bit apart.
  constexpr int kBits = Frame::kStopBit / 2;
  float power = 0.0f, least = 1e30f;
  for (int i = 0; i <= kBits; ++i) {
    const float bit_power = bits_.power_over_noise(start_sample + (stop_sample - start_sample) * i / kBits);
    power += bit_power;
    least = std::min(least, bit_power);
  }
  p.power = power / (kBits + 1);
  p.least_power = least;
  // Two to four bits before the start bit: past a short lead-in.
  const int64_t bit = std::max<int64_t>(1, (stop_sample - start_sample) * 2 / Frame::kStopBit);
  float before = 0.0f;
  for (int64_t k = start_sample - 4 * bit; k < start_sample - 2 * bit; ++k) before += bits_.power_over_noise(k);
  p.before_power = before / static_cast<float>(2 * bit);
  const ToneLevels& levels = bits_.levels();
  p.expected = static_cast<float>(std::max(levels.mark_power(), levels.space_power()) / levels.noise_power());
  p.other = other_rate();
  pending_.push(p);
}

void set_squelch_step(DemodulatorOptions& options, int step) {
  options.squelch = step > 0;
  options.squelch_step = step;
}

}  // namespace modem
