// Push-to-talk: how the software terminal unit keys the radio's transmitter
// (ptt=, read with the host settings into a PttSetting).
//
//   rts:PATH        the RTS line of a serial port (TIOCMBIS / TIOCMBIC)
//   dtr:PATH        its DTR line
//   cat:MODEL:PATH  the radio's CAT interface through hamlib (`rigctl -l`
//                   lists the models; PATH is the port, or HOST:PORT for a
//                   network model such as 2, rigctld), on a worker thread
//                   (rig_control.h): set() never waits for the radio
//   none            nothing: the radio keys itself on the audio (VOX)
//
// Opening a serial port raises RTS and DTR; the line that keys the radio is
// dropped again at once, so the transmitter keys for no more than a moment.
// Closing the port (or the program ending in any way) unkeys it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/host_settings.h"
#include "host/tu/rig_control.h"

namespace host {

class Ptt {
 public:
  virtual ~Ptt() = default;
  // Keys (true) or unkeys the transmitter; false with the reason when the
  // radio or the port did not take it.
  virtual bool set(bool on, std::string& error) = 0;
  // What a PTT on its own thread (CAT) has to tell: a failure, the radio
  // lost and back, its frequency; empty when nothing.
  virtual std::string take_notice() { return {}; }
  // For the ways out: waits at most timeout_ns for the last set() to reach
  // the radio.
  virtual void wait_applied(int64_t timeout_ns) { (void)timeout_ns; }
  // The radio's dial as its CAT interface last gave it (Hz), 0 unknown; for
  // the skimmer's frequencies on the air.  Never blocks.
  virtual int64_t dial_hz() const { return 0; }
};

// Opens what the setting names (none gives a Ptt that does nothing); nullptr
// and the reason when it cannot be used.
std::unique_ptr<Ptt> open_ptt(const PttSetting& setting, std::string& error);

}  // namespace host
