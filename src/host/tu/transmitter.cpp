/*
 * Keys a radio and feeds it tones through a four-state machine. set_rts() records the line,
 * serve() or send() turns a standing RTS into PTT and tones, and play() pumps the output, drops
 * PTT after the last tone and hands the watchdog a fresh deadline. The watchdog's own thread works
 * only on the two atomics, ptt_ and tx_; take_watchdog() later brings state_ and ptt_on_ into line
 * on the machine's thread. A keyed line therefore has to be serviced regularly, or the deadline
 * passes and the transmission is cut.
 */
#include "host/tu/transmitter.h"

#include <algorithm>

#include "host/signals.h"

namespace host {

Transmitter::Transmitter(const modem::ModemSettings& tones, std::unique_ptr<AudioSink> output,
                         std::unique_ptr<Ptt> ptt, float amplitude)
    : tones_(tones),
      output_(std::move(output)),
      ptt_(std::move(ptt)),
      character_ns_(750'000'000'000 / tones.baud_centi) {  // 7.5 bits
  modem::ModemSettings s = tones_;
  s.sample_rate = output_->sample_rate();
  tx_ = std::make_unique<TransmitAudio>(s, amplitude);
}

Transmitter::~Transmitter() {
  if (watchdog_) watchdog_->unwatch(this);
  // The output's callback plays from tx_: it stops before anything goes.
  output_.reset();
  if (ptt_on_) set_ptt(false);
}

void Transmitter::retune(const modem::ModemSettings& tones) {
  tones_ = tones;
  retune_pending_ = true;
  retune_if_off();
}

void Transmitter::retune_if_off() {
  if (!retune_pending_ || state_ != State::kOff) return;
  modem::ModemSettings s = tones_;
  s.sample_rate = tx_->sample_rate();
  if (tx_->retune(s)) retune_pending_ = false;
}

void Transmitter::drop_ptt_now() {
  set_ptt(false);
  tx_->cut();   // a VOX radio keys on the tones
  ptt_->wait_applied(kPttDropWaitNs);
}

// ---- the watchdog ----------------------------------------------------------------

void Transmitter::watch_with(KeyingWatchdog& watchdog) {
  watchdog_ = &watchdog;
  watchdog.watch(this);
}

void Transmitter::watchdog_check(int64_t now_ns) {
  int64_t deadline = watchdog_deadline_ns_.load(std::memory_order_acquire);
  if (now_ns < deadline) return;
  watchdog_unkey();
  // Cleared only if it is still the deadline that passed: one stored meanwhile by the machine's
  // thread stays in force.
  watchdog_deadline_ns_.compare_exchange_strong(deadline, pc98::kNever);
}

void Transmitter::watchdog_unkey() {
  std::string ignored;   // the machine's thread tells of the cut when it sees it
  ptt_->set(false, ignored);
  tx_->cut();
  // Set last, with release, so that the thread that takes the flag also sees the cut; ptt_on_ is
  // not atomic and is left to that thread.
  watchdog_fired_.store(true, std::memory_order_release);
}

// The exchange takes each firing once. A keyed transmission goes to kCut, where apply_keying()
// refuses it while RTS stays up; an ending one has already seen its RTS drop and goes to kOff.
void Transmitter::take_watchdog() {
  if (!watchdog_fired_.exchange(false, std::memory_order_acq_rel)) return;
  ptt_on_ = false;
  if (state_ == State::kKeyed) {
    state_ = State::kCut;
    if (notice_.empty() && !stop_requested())
      notice("the station stalled: PTT dropped until the next transmission");
  } else if (state_ == State::kEnding) {
    off_the_air();
    if (notice_.empty()) notice("sound output did not finish the tones: PTT dropped");
  }
}

// A latency of 300 ms gives 800 ms; one of 1.8 s would give 2.3 s and is held to 2 s.
int64_t Transmitter::ptt_margin_ns() const {
  return std::min(kPttMarginNs, output_->latency_ns() + 500'000'000);
}

void Transmitter::hand_watchdog_deadline(int64_t now_ns) {
  int64_t deadline = pc98::kNever;
  if (state_ == State::kEnding)
    deadline = ptt_deadline_ns_;
  else if (state_ == State::kKeyed)
    deadline = std::max(now_ns + kStationStallNs, tones_end_ns_ + ptt_margin_ns());
  watchdog_deadline_ns_.store(deadline, std::memory_order_release);
}

// ---- keying ------------------------------------------------------------------------

void Transmitter::set_ptt(bool on) {
  std::string error;
  if (!ptt_->set(on, error)) notice("PTT failed: " + error);
  ptt_on_ = on;
}

void Transmitter::off_the_air() {
  state_ = State::kOff;
  ptt_drop_at_ns_ = pc98::kNever;
  ptt_deadline_ns_ = pc98::kNever;
}

void Transmitter::apply_keying(int64_t now_ns) {
  if (!rts_ || state_ == State::kKeyed || state_ == State::kCut) return;
  // PTT first, then the tones; a transmitter still ending keeps its PTT.
  if (state_ == State::kOff) tones_end_ns_ = now_ns;
  if (!output_->has_output() || stop_requested()) {
    // Nothing can go out (or the program is being stopped): as for an
    // unkeyed transmitter, until the next keying.
    state_ = State::kCut;
    return;
  }
  if (!ptt_on_) set_ptt(true);
  tx_->key(now_ns);
  state_ = State::kKeyed;
  ptt_drop_at_ns_ = pc98::kNever;
  ptt_deadline_ns_ = pc98::kNever;
}

void Transmitter::cut_transmission() {
  tx_->cut();
  if (ptt_on_) set_ptt(false);
  // Read before off_the_air() resets the state: RTS is still up after kKeyed, and only kCut keeps
  // the next service from keying again.
  const bool keyed = state_ == State::kKeyed;
  off_the_air();
  if (keyed) state_ = State::kCut;
}

void Transmitter::play(int64_t now_ns) {
  take_watchdog();
  output_->pump(now_ns);
  // No tones can go out: the radio must not stay keyed on silence, and what
  // the transmission handed over must not play when the output comes back.
  if (!output_->has_output() && (state_ == State::kKeyed || state_ == State::kEnding))
    cut_transmission();
  TransmitAudio::Ended ended;
  while (tx_->take_ended(ended)) {
    // An end reported for an earlier generation must not drop PTT while a later one is still
    // playing.
    if (state_ == State::kEnding && ended.generation == tx_->generation())
      ptt_drop_at_ns_ = ended.played_at_ns;
  }
  if (state_ == State::kEnding) {
    const bool played = now_ns >= ptt_drop_at_ns_;
    if (played || now_ns >= ptt_deadline_ns_) {
      set_ptt(false);
      if (!played && notice_.empty()) notice("sound output did not finish the tones: PTT dropped");
      off_the_air();
    }
  }
  retune_if_off();
  hand_watchdog_deadline(now_ns);
}

void Transmitter::send(uint8_t code, int64_t now_ns) {
  apply_keying(now_ns);
  if (state_ != State::kKeyed) return;  // the transmitter is off: the code goes nowhere
  tx_->code(code, now_ns);
  // At baud_centi 4545 a character takes about 165 ms: two codes sent together end 165 and 330 ms
  // from now, while after a pause the count restarts at now_ns.
  tones_end_ns_ = std::max(tones_end_ns_, now_ns) + character_ns_;
  play(now_ns);
}

void Transmitter::set_rts(bool rts, int64_t now_ns) {
  rts_ = rts;
  take_watchdog();
  if (!rts && state_ == State::kCut) state_ = State::kOff;
  if (!rts && state_ == State::kKeyed) {
    tx_->unkey(now_ns);
    state_ = State::kEnding;
    ptt_drop_at_ns_ = pc98::kNever;
    ptt_deadline_ns_ = std::max(tones_end_ns_, now_ns) + ptt_margin_ns();
    play(now_ns);
  }
  hand_watchdog_deadline(now_ns);
}

void Transmitter::serve(int64_t now_ns) {
  apply_keying(now_ns);
  play(now_ns);
}

int64_t Transmitter::wake_by_ns(int64_t now_ns) const {
  int64_t due = pc98::kNever;
  if (state_ == State::kEnding) {
    // Until the player reports the end, the wait is cut into short checks; the deadline bounds it
    // either way.
    due = ptt_drop_at_ns_ != pc98::kNever ? ptt_drop_at_ns_ : now_ns + kEndingCheckNs;
    due = std::min(due, ptt_deadline_ns_);
  }
  return std::min(due, output_->wake_by_ns(now_ns));
}

std::string Transmitter::take_notice() {
  std::string text;
  text.swap(notice_);
  if (text.empty()) text = output_->take_notice();
  if (text.empty()) text = ptt_->take_notice();
  return text;
}

}  // namespace host
