// The software terminal unit's transmitter: RTS from the 8251A keys it.  PTT
// goes on, then the tones start (mark while nothing is sent); each code the
// 8251A starts on the wire is sent as a character.  When RTS drops, the
// characters already handed over are finished, the tones end, and PTT drops
// once the last sample has been played.  A watchdog drops it in any case at
// the expected end of the tones plus a margin (kPttMarginNs at most),
// whatever the player reports: a sound device that has stopped must not
// leave the radio on the air.  A raise of RTS that is dropped again before
// the next yield point keys nothing (the 8251A's set-up at line open raises
// it for a moment).  A code started while RTS is off goes nowhere.
//
// The watchdog does not wait on the machine's thread: the transmitter hands
// a deadline to the keying's watchdog (host/keying_watchdog.h) at every
// service, which unkeys on its own thread once it has passed: at the
// expected end of the tones plus the margin after an unkey, and while keyed
// kStationStallNs after the machine's thread last served the line (or the
// margin after the last character handed over, whichever is later).  The
// watchdog cuts the transmission's audio too (a VOX radio keys on it).
//
// A transmission that loses its sound output, or that the watchdog cut,
// stays unkeyed and silent until RTS drops and rises again: its codes go
// nowhere, and a stream that comes back plays nothing of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/keying_watchdog.h"
#include "host/tu/audio_io.h"
#include "host/tu/ptt.h"
#include "host/tu/transmit_audio.h"
#include "modem/modem_settings.h"
#include "pc98/host_interfaces.h"

namespace host {

class Transmitter : public WatchedKeying {
 public:
  // `tones` gives mark, shift, reverse and the bit rate; the output brings
  // its own sample rate.  `amplitude` is the tones' peak (1.0 full scale).
  Transmitter(const modem::ModemSettings& tones, std::unique_ptr<AudioSink> output,
              std::unique_ptr<Ptt> ptt, float amplitude);
  ~Transmitter() override;
  Transmitter(const Transmitter&) = delete;
  Transmitter& operator=(const Transmitter&) = delete;

  // Starts the output; false with the reason.
  bool start(std::string& error) { return output_->start(*tx_, error); }
  int sample_rate() const { return tx_->sample_rate(); }

  // RTS as the 8251A sets it; keying waits for the next service (serve()).
  void set_rts(bool rts, int64_t now_ns);
  // A code the 8251A starts on the wire.
  void send(uint8_t code, int64_t now_ns);
  // At yield points: keys on a standing RTS, plays, drops PTT when the tones
  // have ended, hands the watchdog its deadline.
  void serve(int64_t now_ns);
  // New tones, taken once the transmitter is off the air (at once when it is).
  void retune(const modem::ModemSettings& tones);
  // PTT off at once, whatever is still playing, waiting a moment
  // (kPttDropWaitNs at most) for a CAT radio to take it.
  void drop_ptt_now();
  static constexpr int64_t kPttDropWaitNs = 1'000'000'000;

  void watch_with(KeyingWatchdog& watchdog);
  // WatchedKeying, on the watchdog's thread.
  void watchdog_check(int64_t now_ns) override;
  void watchdog_unkey() override;
  bool watchdog_armed() const override { return watchdog_deadline_ns_.load() != pc98::kNever; }

  // When the wait must end for the PTT to drop or the output's watch.
  int64_t wake_by_ns(int64_t now_ns) const;
  std::string take_notice();
  bool ptt_on() const { return ptt_on_; }
  // The radio's dial as the PTT's CAT interface knows it (Hz), 0 unknown.
  int64_t dial_hz() const { return ptt_ ? ptt_->dial_hz() : 0; }

  // The watchdog's margin after the expected end of the tones: the output's
  // latency and half a second, at most this.
  static constexpr int64_t kPttMarginNs = 2'000'000'000;
  // How long the machine's thread may leave a keyed line unserved.
  static constexpr int64_t kStationStallNs = 1'000'000'000;
  // How often the wait ends while the tones end and the player has not said
  // when the last sample plays.
  static constexpr int64_t kEndingCheckNs = 20'000'000;

 private:
  // kCut: RTS is on, but the transmission lost its output or was cut by the
  // watchdog; nothing more of it goes out.
  enum class State : uint8_t { kOff, kKeyed, kEnding, kCut };

  void apply_keying(int64_t now_ns);
  void cut_transmission();
  void off_the_air();
  // What the watchdog did since the last call; the deadline handed over anew.
  void take_watchdog();
  void hand_watchdog_deadline(int64_t now_ns);
  int64_t ptt_margin_ns() const;
  void set_ptt(bool on);
  void play(int64_t now_ns);
  void retune_if_off();
  void notice(const std::string& text) { notice_ = text; }

  modem::ModemSettings tones_;
  std::unique_ptr<AudioSink> output_;
  std::unique_ptr<Ptt> ptt_;
  std::unique_ptr<TransmitAudio> tx_;
  bool retune_pending_ = false;

  bool rts_ = false;
  State state_ = State::kOff;
  bool ptt_on_ = false;
  int64_t ptt_drop_at_ns_ = pc98::kNever;
  int64_t character_ns_;
  // When the characters handed over will have been sent, as the machine
  // reckons; the watchdog's deadline after an unkey.
  int64_t tones_end_ns_ = 0;
  int64_t ptt_deadline_ns_ = pc98::kNever;
  std::string notice_;

  // Shared with the watchdog's thread.
  KeyingWatchdog* watchdog_ = nullptr;
  std::atomic<int64_t> watchdog_deadline_ns_{pc98::kNever};
  std::atomic<bool> watchdog_fired_{false};
};

}  // namespace host
