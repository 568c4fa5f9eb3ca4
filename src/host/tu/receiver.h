// The software terminal unit's receiver: decodes only while the 8251A's
// receiver is enabled, as a hardware terminal unit feeds it; codes decoded
// meanwhile are dropped.  Each code reaches the 8251A with its framing flag
// (a missing stop bit).  The demodulator and the spectrum run on the
// machine's thread, a batch of input at a time (serve(), every
// kInputIntervalNs while there is input to take).
//
// With each batch it reads the signal for the tuning aid (tuning_reading()):
// the offset from the set mark, the quality and the lock; "input lost"
// while receiving from a sound input that is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/lines/received_codes.h"
#include "host/terminal/tuning_view.h"
#include "host/tu/audio_io.h"
#include "host/tu/skimmer_feed.h"
#include "modem/demodulator.h"
#include "modem/modem_settings.h"
#include "modem/spectrum.h"
#include "pc98/host_interfaces.h"

namespace host {

class Receiver {
 public:
  Receiver(const modem::ModemSettings& tones, std::unique_ptr<AudioSource> input);

  int sample_rate() const { return input_->sample_rate(); }
  // New tones and options: the demodulator is built anew at once.
  void retune(const modem::ModemSettings& tones, const modem::DemodulatorOptions& options);
  const modem::DemodulatorOptions& options() const { return options_; }

  // The 8251A's receiver enable; what came before the change is taken as it was.
  void set_listening(bool on, int64_t now_ns);
  bool listening() const { return listening_; }
  // At yield points: takes the input that is due.
  void serve(int64_t now_ns);
  bool receive(pc98::ReceivedCode& out) { return codes_.take(out); }

  // When receive() may have something new (the next batch while receiving).
  int64_t next_due_ns(int64_t now_ns) const;
  // When the wait must end for the next batch: never earlier than `now_ns`
  // plus a batch's time after the last one was taken, so that a machine
  // that waits without serving the line is not woken at once over and over;
  // never for a recording while the receiver is off (it stands still) or
  // for an input that has ended.
  int64_t wake_by_ns(int64_t now_ns) const;
  std::string take_notice();
  void set_dropped_codes_log(DroppedCodesLog* log) { codes_.set_gap_log(log); }

  const TuningReading& tuning_reading() const { return reading_; }
  const modem::Spectrum* spectrum() const { return spectrum_ ? &*spectrum_ : nullptr; }
  const modem::Demodulator* demodulator() const { return demodulator_ ? &*demodulator_ : nullptr; }

  // The skimmer, fed the same samples beside the demodulator (none: nothing
  // is skimmed).
  void skim_with(std::unique_ptr<SkimmerFeed> feed) { skim_ = std::move(feed); }
  SkimmerFeed* skimmer_feed() const { return skim_.get(); }

  // How often the input is taken while it runs.
  static constexpr int64_t kInputIntervalNs = 20'000'000;
  // How far either way the tuning aid looks for the signal.
  static constexpr float kTuningRangeHz = 200.0f;

 private:
  void take_codes();
  void read_tuning();
  void notice(const std::string& text) { notice_ = text; }

  modem::ModemSettings tones_;
  std::unique_ptr<AudioSource> input_;
  modem::DemodulatorOptions options_;
  bool listening_ = false;
  bool finished_ = false;
  int refused_rate_ = 0;   // the input's rate the receiver could not take
  bool input_gap_ = false;   // the sound input was lost since the demodulator was built
  std::optional<modem::Demodulator> demodulator_;
  int demodulator_rate_ = 0;   // the input's rate it was built for
  std::optional<modem::Spectrum> spectrum_;
  std::vector<float> samples_;
  int64_t next_input_ns_ = 0;
  ReceivedCodes codes_;   // decoded, not yet taken by the 8251A
  std::unique_ptr<SkimmerFeed> skim_;
  TuningReading reading_;
  int64_t estimate_frame_ = -1;   // the spectrum's frame the offset was looked for in
  modem::OffsetEstimate estimate_;
  std::string notice_;
};

}  // namespace host
