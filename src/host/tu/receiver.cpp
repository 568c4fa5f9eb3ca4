#include "host/tu/receiver.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// Samples taken from the input at a time.
constexpr size_t kInputBlock = 4096;

}  // namespace

Receiver::Receiver(const modem::ModemSettings& tones, std::unique_ptr<AudioSource> input)
    : tones_(tones), input_(std::move(input)), samples_(kInputBlock) {}

void Receiver::retune(const modem::ModemSettings& tones, const modem::DemodulatorOptions& options) {
  tones_ = tones;
  options_ = options;
  estimate_frame_ = -1;   // the offset is from the new mark
  if (demodulator_ && input_->sample_rate() == 0) {
    demodulator_.reset();   // a pipe between streams: built with the next
  } else if (demodulator_) {
    modem::ModemSettings s = tones_;
    s.sample_rate = input_->sample_rate();
    demodulator_.emplace(s, options_);
    demodulator_rate_ = s.sample_rate;
    if (skim_) skim_->start(s.sample_rate, s, options_);
  }
  read_tuning();
}

void Receiver::set_listening(bool on, int64_t now_ns) {
  if (on == listening_) return;
  serve(now_ns);
  listening_ = on;
  input_->set_listening(on, now_ns);
  read_tuning();
}

void Receiver::take_codes() {
  modem::DecodedCode d;
  while (demodulator_->take(d)) {
    if (!listening_) continue;  // decoded while the receiver is off: lost
    codes_.put(pc98::ReceivedCode{d.code, d.framing_error});
  }
}

void Receiver::serve(int64_t now_ns) {
  next_input_ns_ = now_ns + kInputIntervalNs;
  if (finished_) return;
  if (!input_->has_input()) {
    // What the receiver holds of the signal before the gap is printed.
    if (!input_gap_ && demodulator_) {
      demodulator_->finish();
      take_codes();
      if (skim_) skim_->finish();
    }
    input_gap_ = true;
  } else if (input_gap_) {
    // Back after a gap: what the receiver had learnt was of another signal
    // (its levels, its lock); it starts anew.
    input_gap_ = false;
    demodulator_.reset();
  }
  // At most a couple of seconds at a time: a device that delivers faster than
  // its rate must not keep the machine here.
  for (size_t taken = 0; taken < 2u * 48000u;) {
    const size_t n = input_->read(samples_.data(), samples_.size(), now_ns);
    if (n == 0) break;
    taken += n;
    if (demodulator_ && demodulator_rate_ != input_->sample_rate()) {
      // A new stream at another rate through a pipe: the receiver starts anew.
      demodulator_->finish();
      take_codes();
      demodulator_.reset();
      if (skim_) skim_->finish();
    }
    if (!demodulator_) {
      const int rate = input_->sample_rate();
      if (rate == 0 || rate == refused_rate_) continue;
      modem::ModemSettings s = tones_;
      s.sample_rate = rate;
      if (const char* why = modem::settings_problem(s)) {
        notice(std::string("audio input at ") + std::to_string(rate) + " Hz: " + why);
        refused_rate_ = rate;   // a pipe's next writer at another rate is tried
        continue;
      }
      demodulator_.emplace(s, options_);
      demodulator_rate_ = rate;
      if (!spectrum_ || spectrum_->sample_rate() != rate) spectrum_.emplace(rate);
      if (skim_) skim_->start(rate, s, options_);
    }
    demodulator_->process(samples_.data(), n);
    spectrum_->process(samples_.data(), n);
    if (skim_) skim_->process(samples_.data(), n);
    take_codes();
  }
  if (input_->ended()) {
    if (demodulator_) {
      demodulator_->finish();
      take_codes();
      if (skim_) skim_->finish();
    }
    finished_ = true;
  }
  read_tuning();
}

void Receiver::read_tuning() {
  reading_ = TuningReading{};
  if (!listening_) return;
  if (!input_->has_input()) {
    reading_.receiving = reading_.input_lost = true;
    return;
  }
  if (!demodulator_ || finished_) return;
  reading_.receiving = true;
  // The offset is looked for once a frame of the spectrum.
  if (spectrum_->frames() != estimate_frame_) {
    estimate_frame_ = spectrum_->frames();
    estimate_ = spectrum_->offset(static_cast<float>(tones_.mark_tone_hz()),
                                  static_cast<float>(tones_.space_tone_hz()), kTuningRangeHz);
  }
  const modem::TuningInfo t = demodulator_->tuning();
  reading_.signal = estimate_.found;
  reading_.offset_hz = estimate_.offset_hz;
  reading_.quality = static_cast<int>(std::lround(t.contrast_db));
  reading_.locked = t.squelch_open;
  reading_.whole_frames = t.whole_frames;
  if (t.other_rate) reading_.other_baud = static_cast<int>(std::lround(t.baud_centi_seen / 100.0));
}

int64_t Receiver::next_due_ns(int64_t now_ns) const {
  if (!codes_.empty()) return now_ns;
  if (!listening_ || finished_) return pc98::kNever;
  return next_input_ns_;
}

int64_t Receiver::wake_by_ns(int64_t now_ns) const {
  if (finished_ || (!listening_ && !input_->delivers_while_off())) return pc98::kNever;
  if (next_input_ns_ > now_ns) return next_input_ns_;
  // Due and not yet served: the machine takes it at its next yield point,
  // which the wait cannot bring nearer; the next batch's time from now.
  return now_ns + kInputIntervalNs;
}

std::string Receiver::take_notice() {
  std::string text;
  text.swap(notice_);
  if (text.empty()) text = codes_.take_notice();
  if (text.empty()) text = input_->take_notice();
  return text;
}

}  // namespace host
