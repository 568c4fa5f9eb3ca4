#include "host/tu/rig_control.h"

#include <chrono>
#include <cmath>
#include <clocale>
#include <cstdarg>
#include <cstdio>

#if KENBEY_HAVE_HAMLIB
#include <hamlib/rig.h>
#include <hamlib/riglist.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "host/signals.h"
#endif

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

#if KENBEY_HAVE_HAMLIB

namespace {

// hamlib would print its trace on the station's screen: nothing at all.
int swallow_debug(enum rig_debug_level_e, rig_ptr_t, const char*, va_list) { return 0; }

void quiet_hamlib() {
  rig_set_debug(RIG_DEBUG_NONE);
  rig_set_debug_callback(swallow_debug, nullptr);
}

std::string cat_error(int status) {
  std::string text = rigerror2(status);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// An error that says the radio is not there (rather than that it refused
// one command): the connection is given up and made again.
bool lost_connection(int status) {
  const int code = status < 0 ? -status : status;
  return code == RIG_EIO || code == RIG_ETIMEOUT || code == RIG_EPROTO || code == RIG_BUSERROR ||
         code == RIG_EINTERNAL || code == RIG_ECONF;
}

std::string frequency_text(freq_t hz, rmode_t mode) {
  char text[64];
  std::snprintf(text, sizeof text, "rig: %.2f kHz %s", hz / 1000.0, rig_strrmode(mode));
  return text;
}

// rigctld that did not take the unkey at the station's end (stopped or
// hung, the connection lost): its unkey command is left on a connection
// of its own, written and closed without a byte read, so that rigctld finds
// it when it runs again (a close with unread replies would reset the
// connection, and rigctld drop what it had not read).  Bounded; no answer
// is waited for.
void leave_unkey_for_rigctld(const std::string& host_port) {
  const size_t colon = host_port.rfind(':');
  if (colon == std::string::npos || colon == 0) return;
  std::string host = host_port.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = host_port.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      connected = ::poll(&p, 1, RigControl::kTimeoutMs) == 1 &&
                  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    static const char kUnkey[] = "T 0\n";
    const bool sent = connected && send(fd, kUnkey, sizeof kUnkey - 1, MSG_NOSIGNAL) == sizeof kUnkey - 1;
    if (sent) shutdown(fd, SHUT_WR);
    ::close(fd);
    if (sent) break;
  }
  freeaddrinfo(found);
}

}  // namespace

struct RigControl::Hamlib {
  CatSettings settings;
  RIG* rig = nullptr;
  int crash_fd = -1;   // told to the crash handler while open

  ~Hamlib() { close(); }

  // A RIG set up as the settings say, not yet opened; false with the reason.
  bool make(std::string& error) {
    rig = rig_init(static_cast<rig_model_t>(settings.model));
    if (rig == nullptr) {
      error = "hamlib has no radio model " + std::to_string(settings.model) + " (rigctl -l lists them)";
      return false;
    }
    auto set = [this](const char* name, const std::string& value) {
      const token_t token = rig_token_lookup(rig, name);
      return token != 0 && rig_set_conf(rig, token, value.c_str()) == RIG_OK;
    };
    if (!set("rig_pathname", settings.port)) {
      error = "hamlib does not take the port " + settings.port;
      return false;
    }
    set("timeout", std::to_string(kTimeoutMs));
    set("retry", "0");
    if (settings.serial_speed > 0 && !set("serial_speed", std::to_string(settings.serial_speed))) {
      error = "radio model " + std::to_string(settings.model) + " does not take the serial speed " +
              std::to_string(settings.serial_speed);
      return false;
    }
    const char* ptt_type = nullptr;
    switch (settings.keying) {
      case CatKeying::kCommand:
        // A model that does not say how it keys is keyed by its CAT command.
        if (rig->caps->ptt_type == RIG_PTT_NONE) ptt_type = "RIG";
        break;
      case CatKeying::kDataCommand: ptt_type = "RIGMICDATA"; break;
      case CatKeying::kRts: ptt_type = "RTS"; break;
      case CatKeying::kDtr: ptt_type = "DTR"; break;
    }
    if (ptt_type && !set("ptt_type", ptt_type)) {
      error = "radio model " + std::to_string(settings.model) + " cannot be keyed that way (cat_ptt=)";
      return false;
    }
    if (settings.keying == CatKeying::kRts || settings.keying == CatKeying::kDtr) set("ptt_pathname", settings.port);
    return true;
  }

  bool open(std::string& error) {
    if (!rig && !make(error)) {
      close();
      return false;
    }
    const int status = rig_open(rig);
    if (status == RIG_OK) {
      watch_for_crash();
      return true;
    }
    error = cat_error(status);
    close();
    return false;
  }

  // What a crash can still do to unkey the radio: drop the CAT port's RTS
  // or DTR, or send rigctld its unkey command on the open connection (a new
  // line first ends whatever command the worker was in the middle of).
  // Other radios' CAT commands cannot be sent from a signal handler.
  void watch_for_crash() {
    if (settings.keying == CatKeying::kRts || settings.keying == CatKeying::kDtr) {
      crash_fd = rig->state.pttport.fd;
      if (crash_fd >= 0)
        add_keying_line(crash_fd, settings.keying == CatKeying::kRts ? TIOCM_RTS : TIOCM_DTR);
    } else if (settings.model == RIG_MODEL_NETRIGCTL) {
      crash_fd = rig->state.rigport.fd;
      if (crash_fd >= 0) add_unkey_command(crash_fd, "\nT 0\n");
    }
  }

  void close() {
    if (!rig) return;
    if (crash_fd >= 0) remove_keying_line(crash_fd);
    crash_fd = -1;
    rig_close(rig);
    rig_cleanup(rig);
    rig = nullptr;
  }

  int set_ptt(bool on) {
    const ptt_t value = !on ? RIG_PTT_OFF
                            : settings.keying == CatKeying::kDataCommand ? RIG_PTT_ON_DATA
                                                                          : RIG_PTT_ON;
    return rig_set_ptt(rig, RIG_VFO_CURR, value);
  }

  int read_frequency(std::string& text, freq_t& hz) {
    hz = 0;
    int status = rig_get_freq(rig, RIG_VFO_CURR, &hz);
    if (status != RIG_OK) return status;
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    status = rig_get_mode(rig, RIG_VFO_CURR, &mode, &width);
    if (status != RIG_OK && !lost_connection(status)) mode = RIG_MODE_NONE;  // frequency only
    else if (status != RIG_OK) return status;
    text = frequency_text(hz, mode);
    return RIG_OK;
  }
};

std::unique_ptr<RigControl> RigControl::open(const CatSettings& settings, std::string& error) {
  quiet_hamlib();
  // hamlib switches LC_NUMERIC to "C" and back inside its calls, on the
  // worker: with the numbers already in "C" that changes nothing (and
  // frees nothing that the station's thread could be using).
  std::setlocale(LC_NUMERIC, "C");
  auto rig = std::make_unique<Hamlib>();
  rig->settings = settings;
  if (!rig->make(error)) return nullptr;  // opened on the worker, not here
  return std::unique_ptr<RigControl>(new RigControl(settings, std::move(rig)));
}

RigControl::RigControl(const CatSettings& settings, std::unique_ptr<Hamlib> rig)
    : settings_(settings), rig_(std::move(rig)) {
  worker_ = std::thread([this] { run(); });
}

void RigControl::run() {
  const std::string radio = "radio model " + std::to_string(settings_.model) + " on " + settings_.port;
  bool connected = false;
  bool ever_connected = false;
  bool told_unreachable = false;
  bool applied_ptt = false;
  bool ptt_known = false;  // what the radio has is known (after each connection)
  std::string last_frequency;
  Clock::time_point retry_at = Clock::now();
  Clock::time_point read_at = Clock::now();
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool stopping = stopping_;
    const bool wanted = stopping ? false : wanted_ptt_;
    const uint64_t wish = wish_;
    lock.unlock();

    auto lose = [&](int status) {
      rig_->close();
      connected = false;
      ptt_known = false;
      last_frequency.clear();
      dial_hz_.store(0, std::memory_order_relaxed);
      retry_at = Clock::now() + std::chrono::nanoseconds(kRetryNs);
      post("CAT lost: " + radio + ": " + cat_error(status));
    };

    // At the end, one more try to reach a radio that may have been left keyed.
    if (!connected && (Clock::now() >= retry_at || (stopping && ever_connected))) {
      std::string error;
      if (rig_->open(error)) {
        connected = true;
        post((ever_connected ? "CAT back: " : "CAT: ") + radio);
        ever_connected = true;
        told_unreachable = false;
        read_at = Clock::now();
      } else {
        if (!told_unreachable) post("CAT: cannot reach " + radio + ": " + error);
        told_unreachable = true;
        retry_at = Clock::now() + std::chrono::nanoseconds(kRetryNs);
      }
    }
    bool took = false;
    if (connected && (!ptt_known || wanted != applied_ptt)) {
      const int status = rig_->set_ptt(wanted);
      if (status == RIG_OK) {
        applied_ptt = wanted;
        ptt_known = true;
        took = true;
      } else if (lost_connection(status)) {
        lose(status);
      } else {
        post("PTT failed: CAT: " + cat_error(status));
        applied_ptt = wanted;  // the radio refuses it: asking again would not help
        ptt_known = true;
      }
    } else if (connected) {
      took = true;
    }
    if (stopping) {
      rig_->close();
      // A radio behind rigctld that may be keyed and was not unkeyed now.
      if (!took && ever_connected && (applied_ptt || !ptt_known) && settings_.model == RIG_MODEL_NETRIGCTL &&
          (settings_.keying == CatKeying::kCommand || settings_.keying == CatKeying::kDataCommand))
        leave_unkey_for_rigctld(settings_.port);
      dial_hz_.store(0, std::memory_order_relaxed);
      lock.lock();
      if (took) applied_wish_ = wish;
      connected_ = false;
      wake_.notify_all();
      return;
    }
    if (connected && !stopping && Clock::now() >= read_at) {
      read_at = Clock::now() + std::chrono::nanoseconds(kReadIntervalNs);
      std::string text;
      freq_t hz = 0;
      const int status = rig_->read_frequency(text, hz);
      if (status == RIG_OK) dial_hz_.store(static_cast<int64_t>(std::llround(hz)), std::memory_order_relaxed);
      if (status == RIG_OK && text != last_frequency) {
        last_frequency = text;
        post(text);
      } else if (status != RIG_OK && lost_connection(status)) {
        lose(status);
      }
    }

    lock.lock();
    if (took) applied_wish_ = wish;
    connected_ = connected;
    wake_.notify_all();  // wait_applied()
    const Clock::time_point next = connected ? read_at : retry_at;
    wake_.wait_until(lock, next, [&] { return stopping_ || wish_ != wish; });
  }
}

#else  // KENBEY_HAVE_HAMLIB

struct RigControl::Hamlib {};

std::unique_ptr<RigControl> RigControl::open(const CatSettings&, std::string& error) {
  error = "this build has no hamlib, so no CAT keying";
  return nullptr;
}

RigControl::RigControl(const CatSettings& settings, std::unique_ptr<Hamlib> rig)
    : settings_(settings), rig_(std::move(rig)) {}

void RigControl::run() {}

#endif  // KENBEY_HAVE_HAMLIB

RigControl::~RigControl() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wanted_ptt_ = false;
    ++wish_;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void RigControl::set_ptt(bool on) {
  {
    std::lock_guard lock(mutex_);
    if (wanted_ptt_ == on) return;
    wanted_ptt_ = on;
    ++wish_;
  }
  wake_.notify_all();
}

bool RigControl::wait_applied(int64_t timeout_ns) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::nanoseconds(timeout_ns),
                        [&] { return applied_wish_ == wish_; });
}

std::string RigControl::take_notice() {
  std::lock_guard lock(mutex_);
  if (notices_.empty()) return {};
  std::string text = std::move(notices_.front());
  notices_.pop_front();
  return text;
}

bool RigControl::connected() {
  std::lock_guard lock(mutex_);
  return connected_;
}

void RigControl::post(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (notices_.size() == 8) notices_.pop_front();
  notices_.push_back(text);
}

}  // namespace host
