/*
 * Gives the three ways of keying one interface, chosen by open_ptt() from the setting's kind. A
 * serial line is switched inside set(), which reports a failure at once. CAT keying only hands the
 * wish to a worker thread, so set() succeeds straight away and trouble turns up later through
 * take_notice(). Each object owns its port or rig connection and gives it up when destroyed.
 */
#include "host/tu/ptt.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

#include "host/signals.h"


namespace host {

namespace {

class NoPtt : public Ptt {
 public:
  bool set(bool, std::string&) override { return true; }
};

// One modem-control line of a serial port.
class SerialPtt : public Ptt {
 public:
  SerialPtt(int fd, int bit, std::string path) : fd_(fd), bit_(bit), path_(std::move(path)) {
    add_keying_line(fd_, bit_);  // a crash drops it too
  }
  // The order matters: the line drops while the descriptor is still open, and the crash handler
  // forgets the descriptor before it is closed, since its number may then be reused for another
  // file.
  ~SerialPtt() override {
    ioctl(fd_, TIOCMBIC, &bit_);
    remove_keying_line(fd_);
    ::close(fd_);
  }
  bool set(bool on, std::string& error) override {
    // These calls set or clear just the bits in bit_, so the port's other control line keeps its
    // state.
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit_) == 0) return true;
    error = path_ + ": " + std::strerror(errno);
    return false;
  }

 private:
  int fd_;
  int bit_;
  std::string path_;
};

std::unique_ptr<Ptt> open_serial_ptt(const PttSetting& setting, std::string& error) {
  const int bit = setting.kind == PttKind::kRts ? TIOCM_RTS : TIOCM_DTR;
  const char* name = setting.kind == PttKind::kRts ? "RTS" : "DTR";
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the controlling terminal.
  int fd = ::open(setting.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + setting.path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Opening the port has raised the line: drop it before anything else.
  if (ioctl(fd, TIOCMBIC, &bit) != 0) {
    // Saved first, because close() may overwrite errno.
    const int e = errno;
    ::close(fd);
    error = setting.path + " has no " + name + " line to key the transmitter (" + std::strerror(e) +
            "); is it a serial port?";
    return nullptr;
  }
  return std::make_unique<SerialPtt>(fd, bit, setting.path);
}

// The radio's CAT interface: the worker of RigControl does the talking.
class CatPtt : public Ptt {
 public:
  explicit CatPtt(std::unique_ptr<RigControl> rig) : rig_(std::move(rig)) {}
  bool set(bool on, std::string&) override {
    rig_->set_ptt(on);
    return true;  // a failure comes back as a notice
  }
  std::string take_notice() override { return rig_->take_notice(); }
  // Whether the wish got through in time is not passed on: the caller cannot tell a timeout from
  // success.
  void wait_applied(int64_t timeout_ns) override { rig_->wait_applied(timeout_ns); }
  int64_t dial_hz() const override { return rig_->dial_hz(); }

 private:
  std::unique_ptr<RigControl> rig_;
};

std::unique_ptr<Ptt> open_cat_ptt(const PttSetting& setting, std::string& error) {
  CatSettings cat;
  cat.model = setting.model;
  cat.port = setting.path;
  cat.serial_speed = setting.serial_speed;
  cat.keying = setting.cat_keying;
  // Success means that the settings were accepted, not that the radio answered: the worker makes
  // the connection afterwards.
  auto rig = RigControl::open(cat, error);
  if (!rig) return nullptr;
  return std::make_unique<CatPtt>(std::move(rig));
}

}  // namespace

std::unique_ptr<Ptt> open_ptt(const PttSetting& setting, std::string& error) {
  switch (setting.kind) {
    case PttKind::kNone:
      return std::make_unique<NoPtt>();
    case PttKind::kRts:
    case PttKind::kDtr:
      return open_serial_ptt(setting, error);
    case PttKind::kCat:
      return open_cat_ptt(setting, error);
  }
  return nullptr;
}

}  // namespace host
