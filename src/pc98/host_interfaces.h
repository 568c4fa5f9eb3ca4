// What the machine needs from outside it: implemented in host/ (and by fakes in
// the tests).  Nothing here knows about Linux or about the station.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace pc98 {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The machine's time: monotonic nanoseconds.  Real in the program, virtual in
// tests (wait_until then simply moves time to the deadline).
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual int64_t now_ns() = 0;
  // Wall-clock seconds since the epoch at machine time now_ns(); the calendar
  // and the DOS clock read local time from it.
  virtual int64_t epoch_seconds() = 0;
  // Block until deadline_ns or until host input may have arrived (a key, a
  // line byte, a signal); returning early is always allowed.
  virtual void wait_until(int64_t deadline_ns) = 0;
};

// A code the line has delivered to the 8251A's receiver.
struct ReceivedCode {
  uint8_t code = 0;          // low five bits used
  bool framing_error = false;
};

// The RS-232C line behind the 8251A: a terminal unit, a pty, a socket, a modem.
class Line {
 public:
  virtual ~Line() = default;
  // A character starts on the wire (the 8251A moved it into its shift register).
  virtual void send(uint8_t code) = 0;
  // The command byte's outputs, given on every command write.
  virtual void set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) = 0;
  virtual bool cs() = 0;   // clear to send (CTS) is on
  virtual bool dsr() = 0;  // data set ready is on
  // Take the next received code, if one has arrived.
  virtual bool receive(ReceivedCode& out) = 0;
  // Housekeeping at yield points: reconnecting, reopening a lost device.
  virtual void poll() {}
  // The earliest time at which receive() may have something new (virtual lines).
  virtual int64_t next_due_ns() { return kNever; }
  // A short notice for line 25 ("line lost"), empty when none; taken once.
  virtual std::string take_notice() { return {}; }
  // The tuning-aid field of line 25 (a software terminal unit's levels),
  // empty when the line has none to show.
  virtual std::string tuning() { return {}; }
};

// Key events from the host keyboard, before the console's function-key
// expansion.
struct KeyEvent {
  enum Kind : uint8_t { kByte, kFunction, kShiftFunction, kUp, kDown, kLeft, kRight,
                        kInsert, kDelete, kHome, kHelp, kRollUp, kRollDown };
  Kind kind = kByte;
  uint8_t value = 0;  // the byte for kByte; 1..10 for function keys
};

class Keyboard;
class Machine;

// The host end of the keyboard: moves waiting key events into the machine.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual void poll(Machine& machine) = 0;
  virtual int64_t next_due_ns() { return kNever; }
  // Standard input has ended for good (no more keys will ever come).
  virtual bool ended() { return false; }
};

class TextVram;

// What is shown on line 25, the machine's own line.
struct StatusLine {
  std::string labels[10];   // F1..F10 labels as the console shows them
  std::string notice;       // a host notice, shown instead of the labels
  std::string tuning;       // the tuning-aid field at the right end
};

class Display {
 public:
  virtual ~Display() = default;
  // Draw what changed.  Called at yield points, at most about 50 times a second.
  virtual void present(const TextVram& vram, const StatusLine& status, bool cursor_visible,
                       int cursor_row, int cursor_column) = 0;
};

// The speaker behind 8255 port 37h.
class Buzzer {
 public:
  virtual ~Buzzer() = default;
  virtual void set(bool on, int64_t at_ns) = 0;
};

}  // namespace pc98
