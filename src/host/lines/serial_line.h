// port=serial:PATH: the 8251A's line on a Linux serial port (a UART, a USB
// adapter) or a pseudo-terminal.
//
// The port is set to raw mode, 5 data bits and 1.5 stop bits (CS5 with
// CSTOPB), receiver on, CLOCAL, no hardware or software flow control (CRTSCTS
// would fight RTS, which keys the transmitter), HUPCL kept so that a crash
// drops RTS and unkeys the transmitter.  The rate nearest the 8253's 45.45
// baud: on an 8250/16550 UART the custom divisor 2535 of its 115200 base
// (45.44 baud); elsewhere termios2 with 45 baud (PL2303 and CH340/CH341
// adapters make about 45.9).  FTDI and CP210x adapters cannot do the job
// (FTDI chips send no 5-bit characters, CP210x stop at 300 baud) and are
// refused.
//
// Linux raises RTS and DTR when a port opens; they are dropped at once
// (a pulse of microseconds cannot be avoided), and afterwards follow the
// 8251A's command byte.  CS is the CTS wire unless the host setting cs=on
// keeps it on; DSR is the DSR wire.  Framing errors come through INPCK with
// PARMRK (the 0FFh 00h escape), a break as a framing error with code 0.
//
// A code on the wire is one byte whose low five bits are the Baudot code.
// The 8251A model hands the line one code per character time, so the
// kernel's buffer holds no more than a code unless the port runs slower.  What arrives waits in a
// ReceivedCodes until the 8251A takes it; the port is read at most
// ReadBound's amount at a wake-up, and never more than the buffer has room
// for, so that a far end faster than the line waits in the kernel.
//
// The port's own settings (termios and, on an 8250, the serial settings with
// the custom divisor) are kept at open and put back at close and on every
// way out, so that the next program finds the port as it was.
//
// RTS asked off by the 8251A stays on until the port has sent what it was
// given (the driver's queue empty and the UART's transmitter empty where it
// tells), polled without blocking, at most RtsRelease::kLimitNs: a port a
// little slower than the station's pace (termios2's 45 baud on an 8250, a
// CH341 with two stop bits) would otherwise cut off the end of a
// transmission.  A port so slow that characters pile up is told on line 25.
//
// RTS does not wait on the machine's thread either: while it is on at the
// port the line hands the keying's watchdog (host/keying_watchdog.h) a time
// kStationStallNs after each service; once that has passed the watchdog
// drops RTS on its own thread as soon as the port has drained (as above),
// and RTS stays off until the 8251A raises it again.
//
// On a pseudo-terminal the modem-control ioctls and the rate are refused:
// the line goes on with CS on and DSR off and says nothing.  When the device
// goes away (an unplugged adapter, an I/O error) line 25 says so, the line is
// silent (CS on, nothing arrives, codes go nowhere), and PATH is tried again
// about once a second until it plainly names the operator's device again
// (serial_port_identity.h); a pty named directly is never opened again.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "host/host_settings.h"
#include "host/keying_watchdog.h"
#include "host/lines/received_codes.h"
#include "host/lines/serial_port_identity.h"
#include "host/wait_source.h"
#include "pc98/host_interfaces.h"

namespace host {

// The bytes of the port as codes with their framing flag: a byte is a code;
// 0FFh 00h X is X received with a framing error; 0FFh 0FFh is a byte 0FFh.
class ParmrkDecoder {
 public:
  // Feeds one byte; true when it completed a code.
  bool feed(uint8_t byte, pc98::ReceivedCode& out);

 private:
  enum class State : uint8_t { kData, kMark, kMarkZero } state_ = State::kData;
};

// The kernel driver behind a tty device ("serial8250", "pl2303", ...), read
// from <sysfs_tty>/<name>/device/driver; empty when there is none (a pty).
std::string serial_driver_name(const std::string& path,
                               const std::string& sysfs_tty = "/sys/class/tty");
// Why a driver cannot carry the line, naming adapters that can; empty when
// it can.
std::string driver_refusal(const std::string& driver);

// The port's settings as found at open (kernel structures kept as bytes:
// they cannot share a file with <termios.h>).
struct SavedPortSettings {
  bool termios_saved = false;
  bool serial_saved = false;   // TIOCGSERIAL's, kept before the custom divisor
  alignas(8) unsigned char termios[64] = {};
  alignas(8) unsigned char serial[128] = {};
};

// When RTS, asked off, may drop: once the port's output has drained (its
// queue empty and, where the UART tells, its transmitter empty; where it
// cannot tell, one character after the queue emptied), and at the latest
// kLimitNs after the request, so that a port that never drains cannot keep
// the transmitter keyed.
class RtsRelease {
 public:
  static constexpr int64_t kPollNs = 10'000'000;
  static constexpr int64_t kLastCharacterNs = 170'000'000;
  static constexpr int64_t kLimitNs = 5'000'000'000;

  void request(int64_t now_ns) {
    pending_ = true;
    asked_ns_ = now_ns;
    empty_since_ns_ = -1;
  }
  void cancel() { pending_ = false; }
  bool pending() const { return pending_; }
  // queued: bytes in the driver's queue; transmitter_empty: the UART's
  // TEMT, nullopt where the port cannot tell.  True once RTS may drop.
  bool may_drop(int64_t now_ns, int queued, std::optional<bool> transmitter_empty);
  // The drop came at the limit, with output still waiting.
  bool timed_out() const { return timed_out_; }
  int64_t wake_by_ns(int64_t now_ns) const { return pending_ ? now_ns + kPollNs : pc98::kNever; }

 private:
  bool pending_ = false;
  bool timed_out_ = false;
  int64_t asked_ns_ = 0;
  int64_t empty_since_ns_ = -1;
};

class SerialLine : public pc98::Line, public WaitSource, public WatchedKeying {
 public:
  SerialLine(std::string path, CsMode cs_mode, std::string sysfs_tty = "/sys/class/tty");
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens and sets up the port; false with the reason.
  bool open(std::string& error);
  // The watchdog that drops RTS when the line is not served (the program's).
  void watch_with(KeyingWatchdog& watchdog);
  // WatchedKeying, on the watchdog's thread.
  void watchdog_check(int64_t now_ns) override;
  void watchdog_unkey() override;
  bool watchdog_armed() const override { return watchdog_after_ns_.load() != pc98::kNever; }

  // Line
  void send(uint8_t code) override;
  void set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) override;
  bool cs() override;
  bool dsr() override;
  bool receive(pc98::ReceivedCode& out) override;
  void poll() override;
  std::string take_notice() override;

  // WaitSource
  int wait_fd() override;
  int64_t opens() override { return opens_; }
  int64_t wake_by_ns() override;
  void due() override { poll(); }
  void ready(short revents) override;
  void quiet() override { watched_ = true; }

  bool connected() const { return fd_ >= 0; }
  // Received codes dropped for want of room (a sender faster than the line).
  uint64_t codes_dropped() const { return received_.dropped(); }
  // Where such a gap is told (the log).
  void set_dropped_codes_log(DroppedCodesLog* log) { received_.set_gap_log(log); }
  // The port takes modem-control ioctls (false on a pty).
  bool has_modem_control() const { return modem_control_; }
  // How the rate was set, for the user guide's table and the tests.
  const std::string& rate_setting() const { return rate_setting_; }

  // RTS and DTR off and the port's own settings back, at once: the program
  // is being ended without its destructors.
  void release_now();
  // RTS is on at the port (asked on, or held until the output has drained).
  bool rts_on_port() const { return (rts_ && !rts_cut_) || rts_release_.pending(); }

  // How long a lost device waits before PATH is tried again.
  int64_t retry_interval_ns = 1'000'000'000;
  // Characters waiting in the port that count as piling up.
  static constexpr int kSlowPortBacklog = 3;
  // How long RTS may stay on at the port with the line not served.
  static constexpr int64_t kStationStallNs = 1'000'000'000;

 private:
  bool open_port(std::string& error);
  void try_reopen();
  void try_release_rts(int64_t now_ns);
  int output_queued();
  void apply_controls();
  void read_input();
  void lose(const char* why);
  void close_port();
  void take_watchdog();
  void hand_watchdog_deadline();

  std::string path_;
  CsMode cs_mode_;
  std::string sysfs_tty_;
  int fd_ = -1;
  int64_t opens_ = 0;
  // The clock's last wait watched the port and found nothing: the next yield
  // point need not read it (a system call at every tick of an idle line).
  bool watched_ = false;
  bool modem_control_ = false;
  bool lost_ = false;
  int64_t retry_at_ns_ = 0;
  bool rts_ = false, dtr_ = false;   // as the 8251A asks
  RtsRelease rts_release_;
  bool slow_told_ = false;           // "characters pile up" said this transmission
  SavedPortSettings saved_;
  PortIdentity identity_;            // what PATH named when it was opened
  bool other_device_told_ = false;
  std::string rate_setting_;
  std::string notice_;
  ParmrkDecoder decoder_;
  ReceivedCodes received_;   // read from the port, not yet taken
  ReadBound read_bound_;

  bool rts_cut_ = false;   // the watchdog dropped RTS; off until raised anew
  // Shared with the watchdog's thread.
  KeyingWatchdog* watchdog_ = nullptr;
  std::atomic<int> watchdog_fd_{-1};   // the port, while it takes modem control
  std::atomic<int64_t> watchdog_after_ns_{pc98::kNever};
  std::atomic<bool> watchdog_fired_{false};
  RtsRelease watchdog_release_;   // the watchdog's own
};

// In serial_port_setup.cpp (it needs the kernel's termios2, which cannot
// share a file with <termios.h>): raw 5N1.5 as above at the nearest rate to
// `rate`, the port's settings as found kept in `saved`.  Returns how the rate
// was set ("custom divisor 2535", "45 baud", or "" when the port refused
// every way).
std::string serial_port_setup(int fd, bool uart_8250, double rate, SavedPortSettings& saved);
// Puts back what serial_port_setup found.
void serial_port_restore(int fd, const SavedPortSettings& saved);

}  // namespace host
