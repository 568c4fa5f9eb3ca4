// port=afsk: a terminal unit in software.  The 8251A's codes become RTTY
// tones on a sound card or an audio file, and the tones received become
// codes again, with the modem of src/modem/.
//
// Transmitter: RTS from the 8251A keys it.  PTT goes on, then the tones
// start (mark while nothing is sent); each code the 8251A starts on the wire
// is sent as a character.  When RTS drops, the characters already handed
// over are finished, the tones end, and PTT drops once the last sample has
// been played.  A watchdog drops it in any case at the expected end of the
// tones plus a margin (kPttMarginNs at most), whatever the player reports:
// a sound device that has stopped must not leave the radio on the air.  A
// raise of RTS that is dropped again before the next yield
// point keys nothing (the 8251A's set-up at line open raises it for a
// moment).  A code started while RTS is off goes nowhere.
//
// The watchdog does not wait on the machine's thread: the line hands a
// deadline to the keying's watchdog (host/keying_watchdog.h) at every
// service, which unkeys on its own thread once it has passed: at the
// expected end of the tones plus the margin after an unkey, and while
// keyed kStationStallNs after the machine's thread last served the line
// (or the margin after the last character handed over, whichever is
// later).  The watchdog cuts the transmission's audio too (a VOX radio keys
// on it).
//
// A transmission that loses its sound output, or that the watchdog cut,
// stays unkeyed and silent until RTS drops and rises again: its codes go
// nowhere, and a stream that comes back plays nothing of it.
//
// Receiver: decodes only while the 8251A's receiver is enabled, as a
// hardware terminal unit feeds it; codes decoded meanwhile are dropped.
// Each code reaches the 8251A with its framing flag (a missing stop bit).
//
// The sound device's callbacks only move samples through lock-free rings;
// the modulator runs in the output callback, the demodulator here, on the
// machine's thread, at yield points (poll()).
//
// CS is always on, DSR on: the unit is there.  The terminal gets a tuning
// reading while receiving (tuning_reading(), read anew with each batch of
// input; the input lost while receiving shows as such) beside the spectrum,
// and line 25 gets notices ("audio input ended: ...", "sound output lost: ...", "PTT
// failed: ...", and a CAT radio's own through the Ptt).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/tu/audio_io.h"
#include "host/tu/audio_settings.h"
#include "host/lines/received_codes.h"
#include "host/tu/ptt.h"
#include "host/tu/skimmer_feed.h"
#include "host/tu/transmit_audio.h"
#include "host/keying_watchdog.h"
#include "host/terminal/tuning_view.h"
#include "host/wait_source.h"
#include "modem/demodulator.h"
#include "modem/spectrum.h"
#include "pc98/host_interfaces.h"

namespace host {

class AudioLine : public pc98::Line, public WaitSource, public WatchedKeying {
 public:
  // `tones` gives mark, shift and reverse; each end brings its own rate.
  // `amplitude` is the tones' peak (1.0 full scale).
  AudioLine(pc98::HostClock& clock, const modem::ModemSettings& tones,
            std::unique_ptr<AudioSource> input, std::unique_ptr<AudioSink> output,
            std::unique_ptr<Ptt> ptt, float amplitude = 0.5f);
  ~AudioLine() override;
  AudioLine(const AudioLine&) = delete;
  AudioLine& operator=(const AudioLine&) = delete;

  // Starts the output; false with the reason.
  bool start(std::string& error);
  // The front panel's knobs: new tones (mark, shift, reverse) and receiver
  // options.  The receiver is built anew at once; the transmitter takes the
  // tones once it is off the air (at once when it is).  Null when taken,
  // else why the tones cannot be made at the ends' rates (nothing changes).
  const char* retune(const modem::ModemSettings& tones, const modem::DemodulatorOptions& receiver);
  const modem::DemodulatorOptions& receiver_options() const { return rx_options_; }
  // PTT off at once, whatever is still playing: the program is being ended
  // without its destructors, and a radio must not stay on the air.  Waits
  // a moment (kPttDropWaitNs at most) for a CAT radio to take it.
  void drop_ptt_now();
  static constexpr int64_t kPttDropWaitNs = 1'000'000'000;

  // The watchdog that unkeys the transmitter when this line is not served
  // (the program's; tests drive the line on a virtual clock without one).
  void watch_with(KeyingWatchdog& watchdog);

  // WatchedKeying, on the watchdog's thread.
  void watchdog_check(int64_t now_ns) override;
  void watchdog_unkey() override;
  bool watchdog_armed() const override { return watchdog_deadline_ns_.load() != pc98::kNever; }

  // Where a gap left by decoded codes dropped for want of room is told (the log).
  void set_dropped_codes_log(DroppedCodesLog* log) { codes_.set_gap_log(log); }

  // pc98::Line
  void send(uint8_t code) override;
  void set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) override;
  bool cs() override { return true; }
  bool dsr() override { return true; }
  bool receive(pc98::ReceivedCode& out) override;
  void poll() override;
  int64_t next_due_ns() override;
  std::string take_notice() override;

  // WaitSource: no descriptor (audio is read by time); the wait ends for the
  // next batch of input and for the PTT to drop.
  int wait_fd() override { return -1; }
  int64_t wake_by_ns() override;

  // The tuning aid: the signal's offset from the set mark, the quality and
  // the lock (host/terminal/tuning_view.h); not receiving while the
  // receiver is off or its input is over.
  const TuningReading& tuning_reading() const { return reading_; }
  // The received audio's spectrum once the input runs; the tones as set.
  const modem::Spectrum* spectrum() const { return spectrum_ ? &*spectrum_ : nullptr; }
  const modem::ModemSettings& tones() const { return tones_; }
  // How far either way the tuning aid looks for the signal.
  static constexpr float kTuningRangeHz = 200.0f;

  // The skimmer beside the main receiver (none: the line skims nothing).
  void skim_with(std::unique_ptr<SkimmerFeed> feed) { skim_ = std::move(feed); }
  const SkimmerFeed* skimmer_feed() const { return skim_.get(); }
  const modem::Skimmer* skimmer() const { return skim_ ? skim_->skimmer() : nullptr; }

  // For the tests and the tuning aid.
  bool ptt_on() const { return ptt_on_; }
  bool listening() const { return listening_; }
  const modem::Demodulator* demodulator() const { return demodulator_ ? &*demodulator_ : nullptr; }

  // How often the input is taken while it runs.
  static constexpr int64_t kInputIntervalNs = 20'000'000;
  // The watchdog's margin after the expected end of the tones: the output's
  // latency and half a second, at most this.
  static constexpr int64_t kPttMarginNs = 2'000'000'000;
  // How long the machine's thread may leave a keyed line unserved.
  static constexpr int64_t kStationStallNs = 1'000'000'000;

 private:
  // kCut: RTS is on, but the transmission lost its output or was cut by the
  // watchdog; nothing more of it goes out.
  enum class TxState : uint8_t { kOff, kKeyed, kEnding, kCut };

  void apply_keying(int64_t now_ns);
  void cut_transmission();
  // What the watchdog did since the last call; the deadline handed over anew.
  void take_watchdog();
  void hand_watchdog_deadline(int64_t now_ns);
  int64_t ptt_margin_ns() const;
  void set_ptt(bool on);
  void pump_output(int64_t now_ns);
  void take_input(int64_t now_ns);
  void take_codes();
  void read_tuning();
  void retune_transmitter_if_off();
  void notice(const std::string& text) { notice_ = text; }

  pc98::HostClock& clock_;
  modem::ModemSettings tones_;
  std::unique_ptr<AudioSource> input_;
  std::unique_ptr<AudioSink> output_;
  std::unique_ptr<Ptt> ptt_;
  std::unique_ptr<TransmitAudio> tx_;

  // Transmitter.
  bool rts_ = false;
  TxState tx_state_ = TxState::kOff;
  bool ptt_on_ = false;
  int64_t ptt_drop_at_ns_ = pc98::kNever;
  int64_t character_ns_;
  // When the characters handed over will have been sent, as the machine
  // reckons; the watchdog's deadline after an unkey.
  int64_t tones_end_ns_ = 0;
  int64_t ptt_deadline_ns_ = pc98::kNever;

  // Receiver.
  bool listening_ = false;
  bool input_finished_ = false;
  bool rate_refused_ = false;
  std::optional<modem::Demodulator> demodulator_;
  std::optional<modem::Spectrum> spectrum_;
  bool input_gap_ = false;   // the sound input was lost since the receiver was built
  modem::DemodulatorOptions rx_options_;
  TuningReading reading_;
  int64_t estimate_frame_ = -1;   // the spectrum's frame the offset was looked for in
  modem::OffsetEstimate estimate_;
  bool tx_retune_pending_ = false;
  std::vector<float> samples_;
  int64_t next_input_ns_ = 0;
  ReceivedCodes codes_;   // decoded, not yet taken by the 8251A
  std::unique_ptr<SkimmerFeed> skim_;

  std::string notice_;

  // Shared with the watchdog's thread.
  KeyingWatchdog* watchdog_ = nullptr;
  std::atomic<int64_t> watchdog_deadline_ns_{pc98::kNever};
  std::atomic<bool> watchdog_fired_{false};
};

// The program's factory: the line from the settings, its devices or files
// open and the PTT ready; nullptr and a reason naming what to set when it
// cannot be used (no sound device and no file, a bad file, a PTT port that
// does not open).
std::unique_ptr<AudioLine> make_audio_line(const AudioSettings& settings, pc98::HostClock& clock,
                                           std::string& error);

}  // namespace host
