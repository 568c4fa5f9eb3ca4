#include "host/tu/spot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_settings.h"


namespace host {

namespace {

constexpr char kLoginPrompt[] = "login: ";

}  // namespace

SpotServer::~SpotServer() {
  for (Client& c : clients_) close(c.fd);
  for (int fd : listen_fds_) close(fd);
}

bool SpotServer::open(const std::string& setting, const std::string& spotter, std::string& error) {
  std::string h, p;
  if (!parse_spots_address(setting, h, p, error)) return false;
  spotter_ = spotter;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int status = getaddrinfo(h.c_str(), p.c_str(), &hints, &found); status != 0) {
    error = "spots=" + setting + ": cannot resolve \"" + h + "\": " + gai_strerror(status);
    return false;
  }
  std::vector<SocketAddress> addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return listen_at(addresses, setting, error);
}

// Every address the name gives ("localhost" may be ::1 and 127.0.0.1), on
// one port: a client of either family finds the server.  An address this
// machine does not have (IPv6 switched off) is passed over; any other
// failure (the port in use on one of them) refuses the setting.
bool SpotServer::listen_at(const std::vector<SocketAddress>& addresses, const std::string& setting,
                           std::string& error) {
  int failed_errno = 0;
  bool some_missing = false;
  uint16_t port = 0;
  for (size_t i = 0; i < addresses.size() && failed_errno == 0; ++i) {
    // An address given twice (a name on two lines of /etc/hosts) is one.
    bool seen = false;
    for (size_t k = 0; k < i; ++k)
      seen = seen || (addresses[k].length == addresses[i].length &&
                      std::memcmp(&addresses[k].storage, &addresses[i].storage, addresses[i].length) == 0);
    if (seen) continue;
    SocketAddress address = addresses[i];
    const int family = address.storage.ss_family;
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      some_missing = true;
      continue;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An IPv6 socket for its own addresses only, so that "::" and "0.0.0.0"
    // of one name do not collide.
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (port != 0) {
      // Port 0 (any free port, the tests') is the first socket's for the others too.
      if (family == AF_INET) reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
      else reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0 && listen(fd, 8) == 0) {
      listen_fds_.push_back(fd);
      if (port == 0) port = local_port();
    } else {
      const int e = errno;
      close(fd);
      if (e == EADDRNOTAVAIL || e == EAFNOSUPPORT) some_missing = true;
      else failed_errno = e;
    }
  }
  if (failed_errno != 0 || listen_fds_.empty()) {
    for (int fd : listen_fds_) close(fd);
    listen_fds_.clear();
    const int e = failed_errno != 0 ? failed_errno : some_missing ? EADDRNOTAVAIL : EINVAL;
    error = "spots=" + setting + ": " +
            (e == EADDRINUSE ? std::string("address already in use") : std::strerror(e));
    return false;
  }
  return true;
}

uint16_t SpotServer::local_port() const {
  sockaddr_storage s{};
  socklen_t n = sizeof s;
  if (listen_fds_.empty() || getsockname(listen_fds_.front(), reinterpret_cast<sockaddr*>(&s), &n) != 0) return 0;
  if (s.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  if (s.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  return 0;
}

int SpotServer::logged_in() const {
  int n = 0;
  for (const Client& c : clients_) n += c.logged_in ? 1 : 0;
  return n;
}

void SpotServer::accept_waiting(int64_t now_ns) {
  for (int listener : listen_fds_) accept_from(listener, now_ns);
}

void SpotServer::accept_from(int listener, int64_t now_ns) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none waiting (or a transient error: try at the next poll)
    if (clients_.size() >= kMaxClients) {
      static const char kFull[] = "too many clients\r\n";
      (void)!send(fd, kFull, sizeof kFull - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      close(fd);
      continue;
    }
    // A small send buffer, so that a client that does not read is seen soon.
    int size = 4096;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    Client c;
    c.fd = fd;
    c.since_ns = now_ns;
    c.output = kLoginPrompt;
    clients_.push_back(std::move(c));
  }
}

bool SpotServer::read_client(Client& c) {
  char buf[kReadBound];
  const ssize_t n = recv(c.fd, buf, c.logged_in ? sizeof buf : kLoginBytes + 1 - c.input.size(), MSG_DONTWAIT);
  if (n == 0) return false;  // closed
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (c.logged_in) return true;  // after the login nothing is looked at
  for (ssize_t i = 0; i < n; ++i) {
    const char ch = buf[i];
    if (ch == '\r' || ch == '\n') {
      // The call, as cluster clients send it (telnet's own bytes and blanks dropped).
      std::string call;
      for (char k : c.input)
        if ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || (k >= '0' && k <= '9') || k == '/' || k == '-')
          call += static_cast<char>(k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k);
      if (call.empty()) {
        c.input.clear();
        c.output += kLoginPrompt;
        continue;
      }
      c.call = call;
      c.logged_in = true;
      c.input.clear();
      c.output += "Hello " + call + ", this is " + spotter_ + ", an RTTY skimmer.\r\n" + spotter_ + " de " +
                  call + " >\r\n";
      return true;  // the rest of what it sent is not read
    }
    c.input += ch;
  }
  return c.input.size() <= kLoginBytes;
}

bool SpotServer::write_client(Client& c) {
  while (!c.output.empty()) {
    const ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.output.erase(0, static_cast<size_t>(n));
  }
  return true;
}

void SpotServer::drop(size_t i, const char* why) {
  close(clients_[i].fd);
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
  ++dropped_;
  last_drop_ = why;
}

void SpotServer::poll(int64_t now_ns) {
  if (listen_fds_.empty()) return;
  accept_waiting(now_ns);
  for (size_t i = clients_.size(); i-- > 0;) {
    Client& c = clients_[i];
    if (!read_client(c)) {
      drop(i, c.input.size() > kLoginBytes ? "login line too long" : "closed");
      continue;
    }
    if (!c.logged_in && now_ns - c.since_ns > kLoginSeconds * 1'000'000'000) {
      drop(i, "no login");
      continue;
    }
    if (!write_client(c)) {
      drop(i, "closed");
      continue;
    }
    if (c.output.size() > kPendingBytes) drop(i, "not reading");
  }
}

void SpotServer::publish(const std::string& line) {
  for (size_t i = clients_.size(); i-- > 0;) {
    Client& c = clients_[i];
    if (!c.logged_in) continue;
    c.output += line;
    c.output += "\r\n";
    if (!write_client(c)) drop(i, "closed");
    else if (c.output.size() > kPendingBytes) drop(i, "not reading");
  }
}

SpotFile::~SpotFile() {
  if (f_) std::fclose(f_);
}

bool SpotFile::open(const std::string& path, std::string& error) {
  f_ = std::fopen(path.c_str(), "a");
  if (!f_) {
    error = "spots_file=" + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

void SpotFile::append(const std::string& line) {
  if (!f_) return;
  if (std::fprintf(f_, "%s\n", line.c_str()) < 0 || std::fflush(f_) != 0) {
    problem_ = "spots file " + path_ + ": " + std::strerror(errno);
    std::fclose(f_);
    f_ = nullptr;
  }
}

std::string SpotFile::take_problem() {
  std::string p;
  p.swap(problem_);
  return p;
}

}  // namespace host
