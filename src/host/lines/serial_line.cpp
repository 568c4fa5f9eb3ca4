#include "host/lines/serial_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host/real_clock.h"
#include "host/signals.h"

namespace host {

namespace {

// The rate that the station's 8253 divisor gives: 1.9968 MHz / 2746 / 16.
constexpr double kLineRate = 1996800.0 / 2746.0 / 16.0;

// Drivers of the 8250/16550 family, which take a custom divisor.
bool is_8250_family(const std::string& driver) {
  return driver.find("8250") != std::string::npos || driver == "serial" ||
         driver == "dw-apb-uart" || driver == "exar_serial";
}

std::string last_component(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// From the crash handler: ioctl and memcpy only.
void restore_after_crash(int fd, const void* saved) {
  serial_port_restore(fd, *static_cast<const SavedPortSettings*>(saved));
}

}  // namespace

// ---- the PARMRK escape -------------------------------------------------------------

bool ParmrkDecoder::feed(uint8_t byte, pc98::ReceivedCode& out) {
  switch (state_) {
    case State::kData:
      if (byte == 0xFF) {
        state_ = State::kMark;
        return false;
      }
      out = {static_cast<uint8_t>(byte & 0x1F), false};
      return true;
    case State::kMark:
      if (byte == 0x00) {
        state_ = State::kMarkZero;
        return false;
      }
      // 0FFh 0FFh is a data byte 0FFh; anything else cannot follow the mark
      // and is taken as data.
      state_ = State::kData;
      out = {static_cast<uint8_t>(byte & 0x1F), false};
      return true;
    case State::kMarkZero:
      state_ = State::kData;
      out = {static_cast<uint8_t>(byte & 0x1F), true};
      return true;
  }
  return false;
}

// ---- which driver ------------------------------------------------------------------

std::string serial_driver_name(const std::string& path, const std::string& sysfs_tty) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  std::string link = sysfs_tty + "/" + last_component(resolved) + "/device/driver";
  char target[PATH_MAX];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  target[n] = 0;
  return last_component(target);
}

std::string driver_refusal(const std::string& driver) {
  constexpr const char* kWorking =
      "use an adapter with a PL2303 or CH340/CH341 chip, or a 16550 UART";
  if (driver == "ftdi_sio")
    return std::string("FTDI adapters cannot send 5-bit characters and make a wrong rate at "
                       "45 baud; ") + kWorking;
  if (driver == "cp210x")
    return std::string("CP210x adapters go no slower than 300 baud; ") + kWorking;
  return {};
}

// ---- the line ----------------------------------------------------------------------

SerialLine::SerialLine(std::string path, CsMode cs_mode, std::string sysfs_tty)
    : path_(std::move(path)), cs_mode_(cs_mode), sysfs_tty_(std::move(sysfs_tty)) {}

// ---- RTS after the output has drained ---------------------------------------------

bool RtsRelease::may_drop(int64_t now_ns, int queued, std::optional<bool> transmitter_empty) {
  if (!pending_) return true;
  bool drained;
  if (queued > 0) {
    empty_since_ns_ = -1;
    drained = false;
  } else if (transmitter_empty) {
    drained = *transmitter_empty;
  } else {
    // The UART's last character is still on its way out.
    if (empty_since_ns_ < 0) empty_since_ns_ = now_ns;
    drained = now_ns - empty_since_ns_ >= kLastCharacterNs;
  }
  timed_out_ = !drained && now_ns - asked_ns_ >= kLimitNs;
  if (!drained && !timed_out_) return false;
  pending_ = false;
  return true;
}

SerialLine::~SerialLine() {
  if (watchdog_) watchdog_->unwatch(this);
  rts_ = dtr_ = false;
  rts_release_.cancel();
  apply_controls();
  close_port();
}

void SerialLine::release_now() {
  rts_ = dtr_ = false;
  rts_release_.cancel();
  apply_controls();
  if (fd_ >= 0) serial_port_restore(fd_, saved_);
}

bool SerialLine::open(std::string& error) { return open_port(error); }

// ---- the watchdog ----------------------------------------------------------------

void SerialLine::watch_with(KeyingWatchdog& watchdog) {
  watchdog_ = &watchdog;
  watchdog.watch(this);
}

void SerialLine::watchdog_check(int64_t now_ns) {
  const int fd = watchdog_fd_.load();
  int64_t after = watchdog_after_ns_.load(std::memory_order_acquire);
  if (fd < 0 || now_ns < after) {
    watchdog_release_.cancel();
    return;
  }
  // The machine's thread has left RTS on unserved: off once the port has
  // sent what it holds.
  if (!watchdog_release_.pending()) watchdog_release_.request(now_ns);
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0) queued = 0;
  std::optional<bool> transmitter_empty;
  unsigned int lsr = 0;
  if (ioctl(fd, TIOCSERGETLSR, &lsr) == 0) transmitter_empty = lsr & TIOCSER_TEMT;
  if (!watchdog_release_.may_drop(now_ns, queued, transmitter_empty)) return;
  watchdog_unkey();
  watchdog_after_ns_.compare_exchange_strong(after, pc98::kNever);
}

void SerialLine::watchdog_unkey() {
  const int fd = watchdog_fd_.load();
  int rts = TIOCM_RTS;
  if (fd >= 0) ioctl(fd, TIOCMBIC, &rts);
  watchdog_fired_.store(true, std::memory_order_release);
}

void SerialLine::take_watchdog() {
  if (!watchdog_fired_.exchange(false, std::memory_order_acq_rel)) return;
  if (!rts_on_port()) return;
  rts_cut_ = true;
  rts_release_.cancel();
  if (notice_.empty() && !stop_requested())
    notice_ = "the station stalled: RTS dropped until the next transmission";
  apply_controls();
}

void SerialLine::hand_watchdog_deadline() {
  const bool keyed = fd_ >= 0 && modem_control_ && rts_on_port();
  watchdog_after_ns_.store(keyed ? monotonic_ns() + kStationStallNs : pc98::kNever,
                           std::memory_order_release);
}

bool SerialLine::open_port(std::string& error) {
  int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  // Linux has just raised RTS and DTR: drop them before anything else, so
  // that the transmitter is not keyed.
  int lines = TIOCM_RTS | TIOCM_DTR;
  bool modem_control = ioctl(fd, TIOCMBIC, &lines) == 0;
  if (!isatty(fd)) {
    ::close(fd);
    error = path_ + " is not a serial port";
    return false;
  }
  std::string driver = serial_driver_name(path_, sysfs_tty_);
  std::string refusal = driver_refusal(driver);
  if (!refusal.empty()) {
    ::close(fd);
    error = path_ + ": " + refusal;
    return false;
  }
  identity_ = identify_port(path_, sysfs_tty_);
  rate_setting_ = serial_port_setup(fd, is_8250_family(driver), kLineRate, saved_);
  tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  ++opens_;
  // A crash drops them too, and puts the port's settings back.
  add_keying_line(fd_, modem_control ? TIOCM_RTS | TIOCM_DTR : 0, restore_after_crash, &saved_);
  modem_control_ = modem_control;
  watchdog_fd_.store(modem_control ? fd_ : -1);
  decoder_ = ParmrkDecoder{};
  rts_release_.cancel();
  apply_controls();
  return true;
}

void SerialLine::close_port() {
  if (fd_ >= 0) {
    watchdog_fd_.store(-1);
    watchdog_after_ns_.store(pc98::kNever);
    if (watchdog_) watchdog_->wait_out(this);
    remove_keying_line(fd_);
    serial_port_restore(fd_, saved_);
    ::close(fd_);
  }
  fd_ = -1;
}

void SerialLine::lose(const char* why) {
  close_port();
  lost_ = true;
  rts_release_.cancel();
  retry_at_ns_ = monotonic_ns() + retry_interval_ns;
  notice_ = "serial line lost: " + path_ + " (" + why + ")";
  if (identity_.kind == PortIdentity::Kind::kPty) notice_ += ", a pty is not opened again";
}

void SerialLine::apply_controls() {
  if (fd_ < 0 || !modem_control_) return;
  int rts = TIOCM_RTS, dtr = TIOCM_DTR;
  // Once the program is asked to stop, the watchdog has dropped RTS: it is
  // not raised again.
  ioctl(fd_, rts_on_port() && !stop_requested() ? TIOCMBIS : TIOCMBIC, &rts);
  ioctl(fd_, dtr_ ? TIOCMBIS : TIOCMBIC, &dtr);
}

int SerialLine::output_queued() {
  int queued = 0;
  if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

void SerialLine::try_release_rts(int64_t now_ns) {
  if (!rts_release_.pending()) return;
  std::optional<bool> transmitter_empty;
  unsigned int lsr = 0;
  if (fd_ >= 0 && ioctl(fd_, TIOCSERGETLSR, &lsr) == 0) transmitter_empty = lsr & TIOCSER_TEMT;
  if (!rts_release_.may_drop(now_ns, output_queued(), transmitter_empty)) return;
  // Given up on a port that does not drain: what it still holds goes, so
  // that it is not sent unkeyed.
  if (rts_release_.timed_out() && fd_ >= 0) tcflush(fd_, TCOFLUSH);
  apply_controls();
}

void SerialLine::send(uint8_t code) {
  take_watchdog();
  hand_watchdog_deadline();
  if (fd_ < 0) return;
  uint8_t byte = code & 0x1F;
  ssize_t n = ::write(fd_, &byte, 1);
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    lose(std::strerror(errno));
    return;
  }
  if (!modem_control_ || slow_told_) return;
  int queued = output_queued();
  if (queued >= kSlowPortBacklog) {
    slow_told_ = true;
    notice_ = "serial port slower than the line: " + std::to_string(queued) +
              " characters waiting";
  }
}

void SerialLine::set_controls(bool, bool rts, bool dtr, bool) {
  take_watchdog();
  if (rts == rts_ && dtr == dtr_) return;
  if (rts && !rts_) {
    rts_release_.cancel();
    rts_cut_ = false;
    slow_told_ = false;
  } else if (!rts && rts_ && !rts_cut_ && modem_control_ && fd_ >= 0) {
    rts_release_.request(monotonic_ns());
  }
  rts_ = rts;
  dtr_ = dtr;
  try_release_rts(monotonic_ns());
  apply_controls();
  hand_watchdog_deadline();
}

bool SerialLine::cs() {
  // While the device is gone the line is silent but open for sending, so
  // that the station does not wait for ever.
  if (cs_mode_ == CsMode::kOn || fd_ < 0 || !modem_control_) return true;
  int status = 0;
  if (ioctl(fd_, TIOCMGET, &status) != 0) return true;
  return status & TIOCM_CTS;
}

bool SerialLine::dsr() {
  if (fd_ < 0 || !modem_control_) return false;
  int status = 0;
  if (ioctl(fd_, TIOCMGET, &status) != 0) return false;
  return status & TIOCM_DSR;
}

void SerialLine::read_input() {
  int64_t now = monotonic_ns();
  if (fd_ < 0 || read_bound_.resting(now)) return;
  uint8_t buffer[ReadBound::kReadBytes];
  size_t taken = 0;
  // No more bytes than the buffer has room for codes (a code is a byte or
  // more): the rest waits in the kernel.
  while (fd_ >= 0 && taken < sizeof buffer && received_.room() > 0) {
    ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer - taken, received_.room()));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) lose(std::strerror(errno));
      break;
    }
    if (n == 0) break;
    taken += static_cast<size_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      pc98::ReceivedCode code;
      if (decoder_.feed(buffer[i], code)) received_.put(code);
    }
  }
  read_bound_.read_done(taken, now);
}

// The port is read when the clock's wait finds it readable and at the yield
// points (poll) after waits that did not watch it (the machine's short
// spun waits, a full buffer), not on every call here: the 8251A model asks
// on every interrupt boundary.
bool SerialLine::receive(pc98::ReceivedCode& out) { return received_.take(out); }

void SerialLine::poll() {
  take_watchdog();
  if (fd_ >= 0) {
    if (!watched_) read_input();
    watched_ = false;
    try_release_rts(monotonic_ns());
    hand_watchdog_deadline();
    return;
  }
  if (lost_ && monotonic_ns() >= retry_at_ns_) try_reopen();
}

void SerialLine::try_reopen() {
  retry_at_ns_ = monotonic_ns() + retry_interval_ns;
  PortIdentity now = identify_port(path_, sysfs_tty_);
  if (!same_device_back(identity_, now)) {
    // Something else has the name now (another adapter, another program's
    // terminal behind an unchanged link): said once, left alone.
    if (now.kind != PortIdentity::Kind::kMissing && identity_.kind == PortIdentity::Kind::kPort &&
        !other_device_told_) {
      other_device_told_ = true;
      notice_ = "serial line: " + path_ + " is another device now, not opened";
    }
    return;
  }
  std::string error;
  if (open_port(error)) {
    lost_ = false;
    other_device_told_ = false;
    notice_ = "serial line back: " + path_;
  }
}

std::string SerialLine::take_notice() {
  if (notice_.empty()) return received_.take_notice();
  std::string notice = std::move(notice_);
  notice_.clear();
  return notice;
}

int SerialLine::wait_fd() {
  // A full buffer is read again once the 8251A has taken a code (at the
  // next yield point), not woken for.
  return read_bound_.resting(monotonic_ns()) || received_.room() == 0 ? -1 : fd_;
}

int64_t SerialLine::wake_by_ns() {
  // A pty named directly is never tried again: nothing to wake for.
  if (lost_) return identity_.kind == PortIdentity::Kind::kPty ? pc98::kNever : retry_at_ns_;
  int64_t now = monotonic_ns();
  return std::min(read_bound_.wake_by_ns(now), rts_release_.wake_by_ns(now));
}

void SerialLine::ready(short revents) {
  if (revents & POLLIN) read_input();
  // A hung-up device keeps polling ready: let it go and try again later.
  if (fd_ >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
    read_input();
    if (fd_ >= 0) lose("hung up");
  }
}

}  // namespace host
