#include "host/tu/audio_line.h"

#include <algorithm>
#include <cmath>

#include "host/signals.h"

namespace host {

namespace {

// Samples taken from the input at a time.
constexpr size_t kInputBlock = 4096;

}  // namespace

AudioLine::AudioLine(pc98::HostClock& clock, const modem::ModemSettings& tones,
                     std::unique_ptr<AudioSource> input, std::unique_ptr<AudioSink> output,
                     std::unique_ptr<Ptt> ptt, float amplitude)
    : clock_(clock),
      tones_(tones),
      input_(std::move(input)),
      output_(std::move(output)),
      ptt_(std::move(ptt)),
      character_ns_(750'000'000'000 / tones.baud_centi),  // 7.5 bits
      samples_(kInputBlock) {
  modem::ModemSettings tx_settings = tones_;
  tx_settings.sample_rate = output_->sample_rate();
  tx_ = std::make_unique<TransmitAudio>(tx_settings, amplitude);
}

AudioLine::~AudioLine() {
  if (watchdog_) watchdog_->unwatch(this);
  // The output's callback plays from tx_: it stops before anything goes.
  output_.reset();
  if (ptt_on_) set_ptt(false);
}

bool AudioLine::start(std::string& error) { return output_->start(*tx_, error); }

const char* AudioLine::retune(const modem::ModemSettings& tones,
                              const modem::DemodulatorOptions& receiver) {
  for (int rate : {input_->sample_rate(), tx_->sample_rate()}) {
    modem::ModemSettings s = tones_;
    s.mark_hz = tones.mark_hz;
    s.shift_hz = tones.shift_hz;
    s.sample_rate = rate;
    if (rate == 0) continue;   // an input whose rate is not known yet
    if (const char* why = modem::settings_problem(s)) return why;
  }
  tones_.mark_hz = tones.mark_hz;
  tones_.shift_hz = tones.shift_hz;
  tones_.reverse = tones.reverse;
  rx_options_ = receiver;
  estimate_frame_ = -1;
  if (demodulator_) {
    modem::ModemSettings s = tones_;
    s.sample_rate = input_->sample_rate();
    demodulator_.emplace(s, rx_options_);
    if (skim_) skim_->start(s.sample_rate, s, rx_options_);
  }
  read_tuning();   // the offset is from the new mark
  tx_retune_pending_ = true;
  retune_transmitter_if_off();
  return nullptr;
}

void AudioLine::retune_transmitter_if_off() {
  if (!tx_retune_pending_ || tx_state_ != TxState::kOff) return;
  modem::ModemSettings s = tones_;
  s.sample_rate = tx_->sample_rate();
  if (tx_->retune(s)) tx_retune_pending_ = false;
}

void AudioLine::drop_ptt_now() {
  set_ptt(false);
  tx_->cut();   // a VOX radio keys on the tones
  ptt_->wait_applied(kPttDropWaitNs);
}

// ---- the watchdog ----------------------------------------------------------------

void AudioLine::watch_with(KeyingWatchdog& watchdog) {
  watchdog_ = &watchdog;
  watchdog.watch(this);
}

void AudioLine::watchdog_check(int64_t now_ns) {
  int64_t deadline = watchdog_deadline_ns_.load(std::memory_order_acquire);
  if (now_ns < deadline) return;
  watchdog_unkey();
  watchdog_deadline_ns_.compare_exchange_strong(deadline, pc98::kNever);
}

void AudioLine::watchdog_unkey() {
  std::string ignored;   // the machine's thread tells of the cut when it sees it
  ptt_->set(false, ignored);
  tx_->cut();
  watchdog_fired_.store(true, std::memory_order_release);
}

void AudioLine::take_watchdog() {
  if (!watchdog_fired_.exchange(false, std::memory_order_acq_rel)) return;
  ptt_on_ = false;
  if (tx_state_ == TxState::kKeyed) {
    tx_state_ = TxState::kCut;
    if (notice_.empty() && !stop_requested())
      notice("the station stalled: PTT dropped until the next transmission");
  } else if (tx_state_ == TxState::kEnding) {
    tx_state_ = TxState::kOff;
    ptt_drop_at_ns_ = pc98::kNever;
    ptt_deadline_ns_ = pc98::kNever;
    if (notice_.empty()) notice("sound output did not finish the tones: PTT dropped");
  }
}

int64_t AudioLine::ptt_margin_ns() const {
  return std::min(kPttMarginNs, output_->latency_ns() + 500'000'000);
}

void AudioLine::hand_watchdog_deadline(int64_t now_ns) {
  int64_t deadline = pc98::kNever;
  if (tx_state_ == TxState::kEnding)
    deadline = ptt_deadline_ns_;
  else if (tx_state_ == TxState::kKeyed)
    deadline = std::max(now_ns + kStationStallNs, tones_end_ns_ + ptt_margin_ns());
  watchdog_deadline_ns_.store(deadline, std::memory_order_release);
}

// ---- transmitter ---------------------------------------------------------------

void AudioLine::set_ptt(bool on) {
  std::string error;
  if (!ptt_->set(on, error)) notice("PTT failed: " + error);
  ptt_on_ = on;
}

void AudioLine::apply_keying(int64_t now_ns) {
  if (!rts_ || tx_state_ == TxState::kKeyed || tx_state_ == TxState::kCut) return;
  // PTT first, then the tones; a transmitter still ending keeps its PTT.
  if (tx_state_ == TxState::kOff) tones_end_ns_ = now_ns;
  if (!output_->has_output() || stop_requested()) {
    // Nothing can go out (or the program is being stopped): as for an
    // unkeyed transmitter, until the next keying.
    tx_state_ = TxState::kCut;
    return;
  }
  if (!ptt_on_) set_ptt(true);
  tx_->key(now_ns);
  tx_state_ = TxState::kKeyed;
  ptt_drop_at_ns_ = pc98::kNever;
  ptt_deadline_ns_ = pc98::kNever;
}

void AudioLine::cut_transmission() {
  tx_->cut();
  if (ptt_on_) set_ptt(false);
  tx_state_ = tx_state_ == TxState::kKeyed ? TxState::kCut : TxState::kOff;
  ptt_drop_at_ns_ = pc98::kNever;
  ptt_deadline_ns_ = pc98::kNever;
}

void AudioLine::pump_output(int64_t now_ns) {
  take_watchdog();
  output_->pump(now_ns);
  // No tones can go out: the radio must not stay keyed on silence, and what
  // the transmission handed over must not play when the output comes back.
  if (!output_->has_output() && (tx_state_ == TxState::kKeyed || tx_state_ == TxState::kEnding))
    cut_transmission();
  TransmitAudio::Ended ended;
  while (tx_->take_ended(ended)) {
    if (tx_state_ == TxState::kEnding && ended.generation == tx_->generation())
      ptt_drop_at_ns_ = ended.played_at_ns;
  }
  if (tx_state_ == TxState::kEnding) {
    const bool played = now_ns >= ptt_drop_at_ns_;
    if (played || now_ns >= ptt_deadline_ns_) {
      set_ptt(false);
      if (!played && notice_.empty()) notice("sound output did not finish the tones: PTT dropped");
      tx_state_ = TxState::kOff;
      ptt_drop_at_ns_ = pc98::kNever;
      ptt_deadline_ns_ = pc98::kNever;
    }
  }
  retune_transmitter_if_off();
  hand_watchdog_deadline(now_ns);
}

void AudioLine::send(uint8_t code) {
  const int64_t now = clock_.now_ns();
  apply_keying(now);
  if (tx_state_ != TxState::kKeyed) return;  // the transmitter is off: the code goes nowhere
  tx_->code(code, now);
  tones_end_ns_ = std::max(tones_end_ns_, now) + character_ns_;
  pump_output(now);
}

void AudioLine::set_controls(bool, bool rts, bool, bool rx_enable) {
  const int64_t now = clock_.now_ns();
  rts_ = rts;
  take_watchdog();
  if (!rts && tx_state_ == TxState::kCut) tx_state_ = TxState::kOff;
  if (!rts && tx_state_ == TxState::kKeyed) {
    tx_->unkey(now);
    tx_state_ = TxState::kEnding;
    ptt_drop_at_ns_ = pc98::kNever;
    ptt_deadline_ns_ = std::max(tones_end_ns_, now) + ptt_margin_ns();
    pump_output(now);
  }
  hand_watchdog_deadline(now);
  if (rx_enable != listening_) {
    take_input(now);  // what came before the change is taken as it was
    listening_ = rx_enable;
    input_->set_listening(rx_enable, now);
    read_tuning();
  }
}

// ---- receiver ------------------------------------------------------------------

void AudioLine::take_codes() {
  modem::DecodedCode d;
  while (demodulator_->take(d)) {
    if (!listening_) continue;  // decoded while the receiver is off: lost
    codes_.put(pc98::ReceivedCode{d.code, d.framing_error});
  }
}

void AudioLine::take_input(int64_t now_ns) {
  next_input_ns_ = now_ns + kInputIntervalNs;
  if (input_finished_) return;
  if (!input_->has_input()) {
    input_gap_ = true;
  } else if (input_gap_) {
    // Back after a gap: what the receiver had learnt was of another signal
    // (its levels, its lock); it starts anew.
    input_gap_ = false;
    demodulator_.reset();
    if (skim_) skim_->stop();
  }
  // At most a couple of seconds at a time: a device that delivers faster than
  // its rate must not keep the machine here.
  for (size_t taken = 0; taken < 2u * 48000u;) {
    const size_t n = input_->read(samples_.data(), samples_.size(), now_ns);
    if (n == 0) break;
    taken += n;
    if (!demodulator_) {
      const int rate = input_->sample_rate();
      if (rate == 0 || rate_refused_) continue;
      modem::ModemSettings s = tones_;
      s.sample_rate = rate;
      if (const char* why = modem::settings_problem(s)) {
        notice(std::string("audio input at ") + std::to_string(rate) + " Hz: " + why);
        rate_refused_ = true;
        continue;
      }
      demodulator_.emplace(s, rx_options_);
      if (!spectrum_) spectrum_.emplace(rate);
      if (skim_) skim_->start(rate, s, rx_options_);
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
    input_finished_ = true;
  }
  read_tuning();
}

bool AudioLine::receive(pc98::ReceivedCode& out) { return codes_.take(out); }

// ---- housekeeping ----------------------------------------------------------------

void AudioLine::poll() {
  const int64_t now = clock_.now_ns();
  apply_keying(now);
  pump_output(now);
  take_input(now);
  if (skim_) skim_->poll(now);
}

int64_t AudioLine::next_due_ns() {
  if (!codes_.empty()) return clock_.now_ns();
  if (!listening_ || input_finished_) return pc98::kNever;
  return next_input_ns_;
}

int64_t AudioLine::wake_by_ns() {
  int64_t due = pc98::kNever;
  const int64_t now = clock_.now_ns();
  if (tx_state_ == TxState::kEnding) {
    due = ptt_drop_at_ns_ != pc98::kNever ? ptt_drop_at_ns_ : now + kInputIntervalNs;
    due = std::min(due, ptt_deadline_ns_);
  }
  if (!input_finished_) due = std::min(due, next_input_ns_);
  return std::min(due, output_->wake_by_ns(now));
}

std::string AudioLine::take_notice() {
  std::string text;
  text.swap(notice_);
  if (text.empty()) text = codes_.take_notice();
  if (text.empty()) text = input_->take_notice();
  if (text.empty()) text = output_->take_notice();
  if (text.empty()) text = ptt_->take_notice();
  if (text.empty() && skim_) text = skim_->take_notice();
  return text;
}

void AudioLine::read_tuning() {
  reading_ = TuningReading{};
  if (!listening_) return;
  if (!input_->has_input()) {
    reading_.receiving = reading_.input_lost = true;
    return;
  }
  if (!demodulator_ || input_finished_) return;
  reading_.receiving = true;
  // The offset is looked for once a frame of the spectrum (and anew from a
  // new mark).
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

// ---- the factory -------------------------------------------------------------------

std::unique_ptr<AudioLine> make_audio_line(const AudioSettings& settings, pc98::HostClock& clock,
                                           std::string& error) {
  std::string why;
  auto input = open_audio_source(settings.input, settings.rate, why);
  if (!input) {
    if (settings.input.kind == AudioEnd::Kind::kFile) {
      error = "audio_in=" + settings.input.name + ": " + why;
    } else {
      error = "no sound input for the receiver: " + why +
              "; name a sound device, a WAV or raw file, or a named pipe with audio_in= "
              "in kenbey.cfg";
    }
    return nullptr;
  }
  if (input->sample_rate() != 0) {
    modem::ModemSettings rx = settings.tones;
    rx.sample_rate = input->sample_rate();
    if (const char* problem = modem::settings_problem(rx)) {
      error = "audio_in=" + settings.input.name + " at " + std::to_string(rx.sample_rate) +
              " Hz: " + problem;
      return nullptr;
    }
  }
  auto output = open_audio_sink(settings.output, settings.rate, why);
  if (!output) {
    if (settings.output.kind == AudioEnd::Kind::kFile) {
      error = "audio_out=" + settings.output.name + ": " + why;
    } else {
      error = "no sound output for the transmitter: " + why +
              "; name a sound device, a WAV or raw file, or a named pipe with audio_out= "
              "in kenbey.cfg";
    }
    return nullptr;
  }
  modem::ModemSettings tx = settings.tones;
  tx.sample_rate = output->sample_rate();
  if (const char* problem = modem::settings_problem(tx)) {
    error = "audio_out: " + std::string(problem);
    return nullptr;
  }
  auto ptt = open_ptt(settings.ptt, why);
  if (!ptt) {
    error = "ptt: " + why;
    return nullptr;
  }
  auto line = std::make_unique<AudioLine>(clock, settings.tones, std::move(input),
                                          std::move(output), std::move(ptt), settings.amplitude());
  line->retune(settings.tones, receiver_options(settings.afc, settings.squelch));
  if (!line->start(error)) return nullptr;
  return line;
}

}  // namespace host
