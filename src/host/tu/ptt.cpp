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

constexpr const char kPttChoices[] =
    "use rts:PATH or dtr:PATH (a line of a serial port), cat:MODEL:PATH (the radio's CAT "
    "interface through hamlib) or none (VOX)";

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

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
  ~SerialPtt() override {
    ioctl(fd_, TIOCMBIC, &bit_);
    remove_keying_line(fd_);
    ::close(fd_);
  }
  bool set(bool on, std::string& error) override {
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
  int fd = ::open(setting.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + setting.path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Opening the port has raised the line: drop it before anything else.
  if (ioctl(fd, TIOCMBIC, &bit) != 0) {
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
  void wait_applied(int64_t timeout_ns) override { rig_->wait_applied(timeout_ns); }

 private:
  std::unique_ptr<RigControl> rig_;
};

std::unique_ptr<Ptt> open_cat_ptt(const PttSetting& setting, std::string& error) {
  CatSettings cat;
  cat.model = setting.model;
  cat.port = setting.path;
  cat.serial_speed = setting.serial_speed;
  cat.keying = setting.cat_keying;
  auto rig = RigControl::open(cat, error);
  if (!rig) return nullptr;
  return std::make_unique<CatPtt>(std::move(rig));
}

}  // namespace

bool parse_ptt_setting(const std::string& text, PttSetting& out, std::string& error) {
  if (text == "none") {
    out = PttSetting{};
    return true;
  }
  for (const auto& [prefix, kind] : {std::pair{"rts:", PttKind::kRts}, std::pair{"dtr:", PttKind::kDtr}}) {
    if (!starts_with(text, prefix)) continue;
    std::string path = text.substr(std::strlen(prefix));
    if (path.empty()) {
      error = "ptt=" + text + " needs the serial device, as in ptt=" + prefix + "/dev/ttyUSB0";
      return false;
    }
    out = PttSetting{kind, path, 0};
    return true;
  }
  if (starts_with(text, "cat:")) {
    const std::string rest = text.substr(4);
    const size_t colon = rest.find(':');
    const std::string model = rest.substr(0, colon);
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(model.c_str(), &end, 10);
    if (model.empty() || *end != '\0' || errno != 0 || number < 1 || number > INT_MAX) {
      error = "ptt=" + text + " needs a hamlib model number, as in ptt=cat:3073:/dev/ttyUSB0";
      return false;
    }
    if (colon == std::string::npos || colon + 1 == rest.size()) {
      error = "ptt=" + text + " needs the radio's port after the model, as in ptt=cat:" + model +
              ":/dev/ttyUSB0";
      return false;
    }
#if !KENBEY_HAVE_HAMLIB
    error = "ptt=" + text + ": this build has no hamlib, so no CAT keying; use rts:PATH, "
            "dtr:PATH or none";
    return false;
#endif
    out = PttSetting{PttKind::kCat, rest.substr(colon + 1), static_cast<int>(number)};
    return true;
  }
  error = "unknown setting ptt=" + text + "; " + kPttChoices;
  return false;
}

bool parse_cat_speed(const std::string& text, int& out, std::string& error) {
  char* end = nullptr;
  errno = 0;
  const long speed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || speed < 300 || speed > 1'000'000) {
    error = "cat_speed=" + text + ": the CAT port's speed in baud, as in cat_speed=38400";
    return false;
  }
  out = static_cast<int>(speed);
  return true;
}

bool parse_cat_keying(const std::string& text, CatKeying& out, std::string& error) {
  static const std::pair<const char*, CatKeying> kKeyings[] = {
      {"cat", CatKeying::kCommand}, {"data", CatKeying::kDataCommand},
      {"rts", CatKeying::kRts},     {"dtr", CatKeying::kDtr}};
  for (const auto& [name, keying] : kKeyings) {
    if (text == name) {
      out = keying;
      return true;
    }
  }
  error = "cat_ptt=" + text + ": use cat (the CAT command), data (the CAT command for the data "
          "input), rts or dtr (a line of the CAT port)";
  return false;
}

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
