#include "host/lines/tcp_line.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/host_settings.h"
#include "host/listeners.h"
#include "host/real_clock.h"

namespace host {

namespace {

constexpr uint8_t kCodeMask = 0x1F;
// A connect that has not completed by then (a host that drops SYNs) is given
// up and tried again, rather than waiting out the kernel's two minutes.
constexpr int64_t kConnectTimeoutNs = 5'000'000'000;
// While a connect is pending the clock's wait ends this often to look at it
// (the wait watches for input, and a completed connect is not input).
constexpr int64_t kConnectCheckNs = 50'000'000;

constexpr const char kNoPeer[] = "no peer";
constexpr const char kPeerConnected[] = "peer connected";
constexpr const char kPeerGone[] = "peer gone";
constexpr const char kSecondPeerRefused[] = "second peer refused";

void tune_connection(int fd) {
  int on = 1;
  // One byte a character: never hold it back to fill a segment.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A peer whose machine vanished without closing is noticed in about half
  // a minute, even while this station only listens.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  int idle = 10, interval = 5, count = 3;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

std::unique_ptr<TcpLine> TcpLine::open(const TcpSetting& setting, const Options& options,
                                       std::string& error) {
  std::string reason;
  std::vector<Address> addresses;
  std::unique_ptr<TcpLine> line;
  if (resolve_addresses(setting.host, setting.port, setting.listens, addresses, reason)) {
    if (!setting.listens) {
      line.reset(new TcpLine(std::move(addresses), options));
      line->start_connect();
    } else {
      line = listen_on(addresses, options, reason);
    }
  }
  if (!line) error = setting.text + ": " + reason;
  return line;
}

std::unique_ptr<TcpLine> make_tcp_line(const TcpSetting& setting, std::string& error) {
  return TcpLine::open(setting, TcpLine::Options{}, error);
}

TcpLine::TcpLine(std::vector<Address> peers, const Options& options)
    : options_(options), peers_(std::move(peers)) {}

std::unique_ptr<TcpLine> TcpLine::listen_on(const std::vector<Address>& addresses, const Options& options,
                                            std::string& error) {
  int failed_errno = 0;
  std::vector<int> listeners = open_listeners(addresses, 4, failed_errno);
  if (listeners.empty()) {
    error = failed_errno == EADDRINUSE ? std::string("address already in use")
                                       : std::string("cannot listen: ") + std::strerror(failed_errno);
    return nullptr;
  }
  int wait_fd = listeners.front();
  if (listeners.size() > 1) {
    // One descriptor for the clock's wait: readable while any listener is.
    wait_fd = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : listeners) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (wait_fd >= 0 && epoll_ctl(wait_fd, EPOLL_CTL_ADD, fd, &event) != 0) {
        close(wait_fd);
        wait_fd = -1;
      }
    }
    if (wait_fd < 0) {
      error = std::string("cannot listen: ") + std::strerror(errno);
      for (int fd : listeners) close(fd);
      return nullptr;
    }
  }
  return std::unique_ptr<TcpLine>(new TcpLine(std::move(listeners), wait_fd, options));
}

TcpLine::TcpLine(std::vector<int> listeners, int listen_fd, const Options& options)
    : options_(options), listeners_(std::move(listeners)), listen_fd_(listen_fd) {
  set_notice(kNoPeer);
  silence_announced_ = true;
}

TcpLine::~TcpLine() {
  if (peer_fd_ >= 0) close(peer_fd_);
  for (int fd : listeners_) close(fd);
  if (listeners_.size() > 1 && listen_fd_ >= 0) close(listen_fd_);
}

uint16_t TcpLine::local_port() const {
  if (listeners_.empty()) return 0;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(listeners_.front(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// ---- the connection ---------------------------------------------------------

void TcpLine::start_connect() {
  const Address& address = peers_[next_peer_];
  int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    connect_failed();
    return;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
    adopt_peer(fd);
    return;
  }
  if (errno == EINPROGRESS) {
    peer_fd_ = fd;
    ++opens_;
    connecting_ = true;
    retry_at_ns_ = monotonic_ns() + kConnectTimeoutNs;
    return;
  }
  close(fd);
  connect_failed();
}

void TcpLine::finish_connect() {
  pollfd p{peer_fd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) {
    if (monotonic_ns() < retry_at_ns_) return;  // still in progress
  } else {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(peer_fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      int fd = peer_fd_;
      peer_fd_ = -1;
      connecting_ = false;
      adopt_peer(fd);
      return;
    }
  }
  close(peer_fd_);
  peer_fd_ = -1;
  connecting_ = false;
  connect_failed();
}

void TcpLine::connect_failed() {
  // Try the host's other addresses at once, then pause before a new round.
  next_peer_ = (next_peer_ + 1) % peers_.size();
  int64_t now = monotonic_ns();
  retry_at_ns_ = next_peer_ == 0 ? now + retry_interval_ns() : now;
  if (next_peer_ == 0 && !silence_announced_) {
    set_notice(kNoPeer);
    silence_announced_ = true;
  }
}

void TcpLine::accept_waiting() {
  for (int listener : listeners_) accept_from(listener);
}

void TcpLine::accept_from(int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the caller stays queued and the socket
      // readable, so it is let be a while instead of woken on at once.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_rest_until_ns_ = monotonic_ns() + kAcceptRestNs;
      return;  // EAGAIN: nobody waiting
    }
    if (peer_fd_ >= 0) {
      // One contact at a time: the newcomer is let in and shut out at once.
      close(fd);
      set_notice(kSecondPeerRefused);
      continue;
    }
    adopt_peer(fd);
  }
}

void TcpLine::adopt_peer(int fd) {
  tune_connection(fd);
  peer_fd_ = fd;
  ++opens_;
  connecting_ = false;
  next_peer_ = 0;
  received_.clear();
  set_notice(kPeerConnected);
  silence_announced_ = false;
}

void TcpLine::drop_peer() {
  close(peer_fd_);
  peer_fd_ = -1;
  connecting_ = false;
  received_.clear();
  set_notice(kPeerGone);
  silence_announced_ = true;
  retry_at_ns_ = monotonic_ns() + retry_interval_ns();
}

// ---- codes ------------------------------------------------------------------

void TcpLine::read_available() {
  int64_t now = monotonic_ns();
  if (read_bound_.resting(now)) return;
  uint8_t buffer[ReadBound::kReadBytes];
  size_t taken = 0;
  // While the receiver is on, no more than the buffer has room for: the rest
  // waits in the kernel and holds the peer back.
  while (connected() && taken < sizeof buffer && (!receiving_ || received_.room() > 0)) {
    const size_t want = receiving_ ? std::min(sizeof buffer - taken, received_.room())
                                   : sizeof buffer - taken;
    ssize_t n = recv(peer_fd_, buffer, want, 0);
    if (n == 0) {
      drop_peer();
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) drop_peer();
      break;
    }
    taken += static_cast<size_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      if (!receiving_) {
        ++codes_dropped_;  // nobody listening: lost as on the air
        continue;
      }
      received_.put(pc98::ReceivedCode{static_cast<uint8_t>(buffer[i] & kCodeMask), false});
    }
  }
  read_bound_.read_done(taken, now);
}

void TcpLine::discard_pending() { codes_dropped_ += received_.clear(); }

void TcpLine::send(uint8_t code) {
  // Unkeyed, the transmitter puts nothing on the air.
  if (!keyed_ || !connected()) return;
  uint8_t byte = code & kCodeMask;
  for (;;) {
    ssize_t n = ::send(peer_fd_, &byte, 1, MSG_NOSIGNAL);
    if (n == 1) return;
    if (n < 0 && errno == EINTR) continue;
    // A full socket buffer means the peer has stopped reading: the code is
    // lost, as it would be on the air.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) drop_peer();
    return;
  }
}

void TcpLine::set_controls(bool tx_enable, bool rts, bool /*dtr*/, bool rx_enable) {
  keyed_ = tx_enable && rts;
  if (rx_enable && !receiving_) {
    // What is already waiting arrived while the receiver was off.
    read_available();
    receiving_ = true;
  } else if (!rx_enable && receiving_) {
    receiving_ = false;
    discard_pending();
  }
}

bool TcpLine::receive(pc98::ReceivedCode& out) { return receiving_ && received_.take(out); }

int64_t TcpLine::next_due_ns() {
  // A code is waiting: the receiver may take it as soon as it is free.
  return receiving_ && !received_.empty() ? 0 : pc98::kNever;
}

void TcpLine::poll() {
  if (listening()) {
    if (monotonic_ns() >= accept_rest_until_ns_) accept_waiting();
  } else if (connecting_) {
    finish_connect();
  } else if (peer_fd_ < 0 && monotonic_ns() >= retry_at_ns_) {
    start_connect();
  }
  if (connected()) read_available();
}

std::string TcpLine::take_notice() {
  if (notice_.empty()) return received_.take_notice();
  std::string notice;
  notice.swap(notice_);
  return notice;
}

int TcpLine::wait_fd() {
  // A pending connect is watched too: a refusal shows as an error on it.
  if (peer_fd_ >= 0) {
    // A full buffer is read again once the 8251A has taken a code.
    const bool full = receiving_ && received_.room() == 0;
    return connected() && (read_bound_.resting(monotonic_ns()) || full) ? -1 : peer_fd_;
  }
  if (listening() && monotonic_ns() < accept_rest_until_ns_) return -1;
  return listen_fd_;
}

int64_t TcpLine::wake_by_ns() {
  if (connected()) return read_bound_.wake_by_ns(monotonic_ns());
  if (listening()) return monotonic_ns() < accept_rest_until_ns_ ? accept_rest_until_ns_ : pc98::kNever;
  if (connecting_) return std::min(retry_at_ns_, monotonic_ns() + kConnectCheckNs);
  return retry_at_ns_;
}

void TcpLine::ready(short /*revents*/) {
  // Take the code, the peer or the end of the connection now, so that the
  // next wait does not wake at once for the same thing.
  poll();
}

}  // namespace host
