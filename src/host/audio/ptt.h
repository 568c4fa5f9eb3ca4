// Push-to-talk: how the software terminal unit keys the radio's transmitter.
//
//   rts:PATH        the RTS line of a serial port (TIOCMBIS / TIOCMBIC)
//   dtr:PATH        its DTR line
//   cat:MODEL:PATH  the radio's CAT interface through hamlib (`rigctl -l`
//                   lists the models; PATH is the port, or HOST:PORT for a
//                   network model such as 2, rigctld)
//   none            nothing: the radio keys itself on the audio (VOX)
//
// Opening a serial port raises RTS and DTR; the line that keys the radio is
// dropped again at once, so the transmitter keys for no more than a moment.
// Closing the port (or the program ending in any way) unkeys it.
#pragma once

#include <memory>
#include <string>

namespace host {

enum class PttKind { kNone, kRts, kDtr, kCat };

struct PttSpec {
  PttKind kind = PttKind::kNone;
  std::string path;  // rts, dtr: the serial device; cat: the rig's port
  int model = 0;     // cat: the hamlib model number
};

// The form only; nothing is opened.  On failure `error` says what is wrong
// and which settings there are.
bool parse_ptt_spec(const std::string& text, PttSpec& out, std::string& error);

class Ptt {
 public:
  virtual ~Ptt() = default;
  // Keys (true) or unkeys the transmitter; false with the reason when the
  // radio or the port did not take it.
  virtual bool set(bool on, std::string& error) = 0;
};

// Opens what the setting names (none gives a Ptt that does nothing); nullptr
// and the reason when it cannot be used.
std::unique_ptr<Ptt> open_ptt(const PttSpec& setting, std::string& error);

}  // namespace host
