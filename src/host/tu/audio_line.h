// port=afsk: a terminal unit in software.  The 8251A's codes become RTTY
// tones on a sound card or an audio file, and the tones received become
// codes again, with the modem of src/modem/.  The line joins a Transmitter
// (host/tu/transmitter.h: RTS keys it, PTT and the watchdog) and a Receiver
// (host/tu/receiver.h: the 8251A's receiver enable, the demodulator, the
// tuning reading) to the 8251A model.
//
// The sound device's callbacks only move samples through lock-free rings;
// the modulator runs in the output callback, the demodulator here, on the
// machine's thread, at yield points (poll()).
//
// CS is always on, DSR on: the unit is there.  The terminal gets the
// receiver's tuning reading beside its spectrum (one feed), and line 25
// gets notices ("audio input ended: ...", "sound output lost: ...", "PTT
// failed: ...", and a CAT radio's own through the Ptt).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/keying_watchdog.h"
#include "host/terminal/tuning_view.h"
#include "host/tu/audio_io.h"
#include "host/tu/audio_settings.h"
#include "host/tu/ptt.h"
#include "host/tu/receiver.h"
#include "host/tu/transmitter.h"
#include "host/wait_source.h"
#include "modem/demodulator.h"
#include "modem/spectrum.h"
#include "pc98/host_interfaces.h"

namespace host {

class AudioLine : public pc98::Line, public WaitSource {
 public:
  // `tones` gives mark, shift and reverse; each end brings its own rate.
  // `amplitude` is the tones' peak (1.0 full scale).
  AudioLine(pc98::HostClock& clock, const modem::ModemSettings& tones,
            std::unique_ptr<AudioSource> input, std::unique_ptr<AudioSink> output,
            std::unique_ptr<Ptt> ptt, float amplitude = 0.5f);
  AudioLine(const AudioLine&) = delete;
  AudioLine& operator=(const AudioLine&) = delete;

  // Starts the output; false with the reason.
  bool start(std::string& error) { return tx_.start(error); }
  // The front panel's knobs: new tones (mark, shift, reverse) and receiver
  // options.  The receiver is built anew at once; the transmitter takes the
  // tones once it is off the air (at once when it is).  Null when taken,
  // else why the tones cannot be made at the ends' rates (nothing changes).
  const char* retune(const modem::ModemSettings& tones, const modem::DemodulatorOptions& receiver);
  const modem::DemodulatorOptions& receiver_options() const { return rx_.options(); }
  // PTT off at once, whatever is still playing: the program is being ended
  // without its destructors, and a radio must not stay on the air.
  void drop_ptt_now() { tx_.drop_ptt_now(); }

  // The watchdog that unkeys the transmitter when this line is not served
  // (the program's; tests drive the line on a virtual clock without one).
  void watch_with(KeyingWatchdog& watchdog) { tx_.watch_with(watchdog); }

  // Where a gap left by decoded codes dropped for want of room is told (the log).
  void set_dropped_codes_log(DroppedCodesLog* log) { rx_.set_dropped_codes_log(log); }

  // pc98::Line
  void send(uint8_t code) override { tx_.send(code, clock_.now_ns()); }
  void set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) override;
  bool cs() override { return true; }
  bool dsr() override { return true; }
  bool receive(pc98::ReceivedCode& out) override { return rx_.receive(out); }
  void poll() override;
  int64_t next_due_ns() override { return rx_.next_due_ns(clock_.now_ns()); }
  std::string take_notice() override;

  // WaitSource: no descriptor (audio is read by time); the wait ends for the
  // receiver's next batch of input and for the PTT to drop.
  int wait_fd() override { return -1; }
  int64_t wake_by_ns() override;

  // The tuning aid and the received audio's spectrum (once the input runs),
  // for the terminal; the tones as set.
  const TuningReading& tuning_reading() const { return rx_.tuning_reading(); }
  const modem::Spectrum* spectrum() const { return rx_.spectrum(); }
  const modem::ModemSettings& tones() const { return tones_; }

  // For the tests.
  bool ptt_on() const { return tx_.ptt_on(); }
  bool listening() const { return rx_.listening(); }
  const modem::Demodulator* demodulator() const { return rx_.demodulator(); }

  // The skimmer beside the main receiver (none: the line skims nothing).
  void skim_with(std::unique_ptr<SkimmerFeed> feed) { rx_.skim_with(std::move(feed)); }
  const SkimmerFeed* skimmer_feed() const { return rx_.skimmer_feed(); }
  const modem::Skimmer* skimmer() const { return rx_.skimmer_feed() ? rx_.skimmer_feed()->skimmer() : nullptr; }

 private:
  pc98::HostClock& clock_;
  modem::ModemSettings tones_;
  Receiver rx_;
  Transmitter tx_;
};

// The program's factory: the line from the settings, its devices or files
// open and the PTT ready; nullptr and a reason naming what to set when it
// cannot be used (no sound device and no file, a bad file, a PTT port that
// does not open).
std::unique_ptr<AudioLine> make_audio_line(const AudioSettings& settings, pc98::HostClock& clock,
                                           std::string& error);

}  // namespace host
