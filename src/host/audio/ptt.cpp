/*
 * Turns the text of a ptt setting into a PttSpec, and a PttSpec into an object that keys and
 * unkeys the transmitter. The two steps are separate: parse_ptt_spec looks only at the form, and
 * open_ptt then touches the port or the radio. Both openers unkey the transmitter before they hand
 * the object over, and its destructor unkeys again before it releases the device. Failures come
 * back as a false or null result with a sentence in the caller's error string.
 */
#include "host/audio/ptt.h"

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

#if KENBEY_HAVE_HAMLIB
#include <hamlib/rig.h>
#endif

namespace host {

namespace {

constexpr const char kPttChoices[] =
    "use rts:PATH or dtr:PATH (a line of a serial port), cat:MODEL:PATH (the radio's CAT "
    "interface through hamlib) or none (VOX)";

// compare stops at the end of a shorter text, so "rt" is simply unequal to "rts:".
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
  // Takes over the descriptor, which the destructor closes.
  SerialPtt(int fd, int bit, std::string path) : fd_(fd), bit_(bit), path_(std::move(path)) {
    add_keying_line(fd_, bit_);  // a crash drops it too
  }
  ~SerialPtt() override {
    // The line can only be dropped while the descriptor is open, so this comes before the close.
    ioctl(fd_, TIOCMBIC, &bit_);
    // Unregistered before the close, since the kernel may give the same descriptor number to the
    // next file opened.
    remove_keying_line(fd_);
    ::close(fd_);
  }
  bool set(bool on, std::string& error) override {
    // These calls change only the bits in the mask, so keying RTS leaves DTR as it was, and the
    // reverse.
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit_) == 0) return true;
    error = path_ + ": " + std::strerror(errno);
    return false;
  }

 private:
  int fd_;
  int bit_;
  std::string path_;
};

std::unique_ptr<Ptt> open_serial_ptt(const PttSpec& setting, std::string& error) {
  const int bit = setting.kind == PttKind::kRts ? TIOCM_RTS : TIOCM_DTR;
  const char* name = setting.kind == PttKind::kRts ? "RTS" : "DTR";
  // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the port from becoming
  // the controlling terminal, and O_CLOEXEC keeps child programs from holding it open.
  int fd = ::open(setting.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + setting.path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Opening the port has raised the line: drop it before anything else.
  if (ioctl(fd, TIOCMBIC, &bit) != 0) {
    // Saved first because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    error = setting.path + " has no " + name + " line to key the transmitter (" + std::strerror(e) +
            "); is it a serial port?";
    return nullptr;
  }
  return std::make_unique<SerialPtt>(fd, bit, setting.path);
}

#if KENBEY_HAVE_HAMLIB

// hamlib's error text, without the debug trace that some versions append.
std::string cat_error(int status) {
  std::string text = rigerror(status);
  const size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

class CatPtt : public Ptt {
 public:
  explicit CatPtt(RIG* rig) : rig_(rig) {}
  ~CatPtt() override {
    // Unkeying needs the connection, so it precedes rig_close; rig_cleanup then frees the handle
    // and must come last.
    rig_set_ptt(rig_, RIG_VFO_CURR, RIG_PTT_OFF);
    rig_close(rig_);
    rig_cleanup(rig_);
  }
  bool set(bool on, std::string& error) override {
    const int status = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
    if (status == RIG_OK) return true;
    error = "CAT: " + cat_error(status);
    return false;
  }

 private:
  RIG* rig_;
};

std::unique_ptr<Ptt> open_cat_ptt(const PttSpec& setting, std::string& error) {
  rig_set_debug(RIG_DEBUG_NONE);  // hamlib would talk on the terminal
  RIG* rig = rig_init(static_cast<rig_model_t>(setting.model));
  if (rig == nullptr) {
    error = "hamlib has no radio model " + std::to_string(setting.model) + " (rigctl -l lists them)";
    return nullptr;
  }
  const token_t path_token = rig_token_lookup(rig, "rig_pathname");
  // The port has to be set before rig_open uses it. Until that succeeds, a failure needs only
  // rig_cleanup.
  if (path_token == 0 || rig_set_conf(rig, path_token, setting.path.c_str()) != RIG_OK) {
    rig_cleanup(rig);
    error = "hamlib does not take the port " + setting.path;
    return nullptr;
  }
  // A model that does not say how it keys is keyed by its CAT command.
  if (rig->caps->ptt_type == RIG_PTT_NONE) rig_set_conf(rig, rig_token_lookup(rig, "ptt_type"), "RIG");
  const int status = rig_open(rig);
  if (status != RIG_OK) {
    rig_cleanup(rig);
    error = "cannot reach radio model " + std::to_string(setting.model) + " on " + setting.path + ": " +
            cat_error(status);
    return nullptr;
  }
  auto ptt = std::make_unique<CatPtt>(rig);
  std::string ignored;
  // A failure here does not refuse the radio.
  ptt->set(false, ignored);  // a radio left transmitting is unkeyed
  return ptt;
}

#endif

}  // namespace

// Writes `out` only on success, so a rejected text leaves the caller's setting as it was.
bool parse_ptt_spec(const std::string& text, PttSpec& out, std::string& error) {
  if (text == "none") {
    out = PttSpec{};
    return true;
  }
  for (const auto& [prefix, kind] : {std::pair{"rts:", PttKind::kRts}, std::pair{"dtr:", PttKind::kDtr}}) {
    if (!starts_with(text, prefix)) continue;
    std::string path = text.substr(std::strlen(prefix));
    if (path.empty()) {
      error = "ptt=" + text + " needs the serial device, as in ptt=" + prefix + "/dev/ttyUSB0";
      return false;
    }
    out = PttSpec{kind, path, 0};
    return true;
  }
  if (starts_with(text, "cat:")) {
    const std::string rest = text.substr(4);
    // Only the first colon divides, so "cat:2:radio:4532" gives model 2 and port "radio:4532".
    const size_t colon = rest.find(':');
    // Without a colon this takes everything: "cat:3073" passes the number check and is refused
    // below for its missing port.
    const std::string model = rest.substr(0, colon);
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(model.c_str(), &end, 10);
    // `end` catches trailing characters as in "30x", errno a number too big for long, and INT_MAX
    // guards the cast to int below.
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
    // Comes after the form checks, so a malformed cat setting gets the same message in either
    // build.
    error = "ptt=" + text + ": this build has no hamlib, so no CAT keying; use rts:PATH, "
            "dtr:PATH or none";
    return false;
#endif
    out = PttSpec{PttKind::kCat, rest.substr(colon + 1), static_cast<int>(number)};
    return true;
  }
  error = "unknown setting ptt=" + text + "; " + kPttChoices;
  return false;
}

std::unique_ptr<Ptt> open_ptt(const PttSpec& setting, std::string& error) {
  switch (setting.kind) {
    case PttKind::kNone:
      return std::make_unique<NoPtt>();
    case PttKind::kRts:
    case PttKind::kDtr:
      return open_serial_ptt(setting, error);
    case PttKind::kCat:
#if KENBEY_HAVE_HAMLIB
      return open_cat_ptt(setting, error);
#else
      error = "this build has no hamlib, so no CAT keying";
      return nullptr;
#endif
  }
  return nullptr;
}

}  // namespace host
