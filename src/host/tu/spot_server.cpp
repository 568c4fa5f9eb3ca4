/*
 * Sends lines of text to logged-in TCP clients, and separately appends lines to a file. open()
 * turns a setting into listening sockets. From then on poll() must be called regularly, since only
 * it accepts clients, reads their logins and applies the login time limit. The login prompt, the
 * greeting and the published lines all pass through each client's output string, so they leave in
 * the order they were queued. What the socket does not take stays there until the next poll() or
 * publish().
 */
#include "host/tu/spot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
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
  std::vector<SocketAddress> addresses;
  if (!resolve_addresses(h, p, true, addresses, error)) {
    error = "spots=" + setting + ": " + error;
    return false;
  }
  return listen_at(addresses, setting, error);
}

// Every address the name gives ("localhost" may be ::1 and 127.0.0.1), on
// one port: a client of either family finds the server.  An address this
// machine does not have (IPv6 switched off) is passed over; any other
// failure (the port in use on one of them) refuses the setting.
bool SpotServer::listen_at(const std::vector<SocketAddress>& addresses, const std::string& setting,
                           std::string& error) {
  int failed_errno = 0;
  listen_fds_ = open_listeners(addresses, 8, failed_errno);
  if (listen_fds_.empty()) {
    error = "spots=" + setting + ": " +
            (failed_errno == EADDRINUSE ? std::string("address already in use") : std::strerror(failed_errno));
    return false;
  }
  return true;
}

// The port of the first listener, converted to host byte order; 0 when nothing is listening or the
// socket's address cannot be read.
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
    // Only a failing accept4 ends this loop, so the listeners must be non-blocking. The new socket
    // does not inherit that mode from its listener, hence the flags.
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
    // The login time runs from here; an empty login line does not restart it.
    c.since_ns = now_ns;
    c.output = kLoginPrompt;
    clients_.push_back(std::move(c));
  }
}

bool SpotServer::read_client(Client& c) {
  char buf[kReadBound];
  // Before the login at most one byte over the limit is asked for: with 64 held, 1 is read, which
  // either ends the line or makes 65 and fails the check at the end. The length is thus never 0,
  // and a result of 0 can only mean a closed connection.
  const ssize_t n = recv(c.fd, buf, c.logged_in ? sizeof buf : kLoginBytes + 1 - c.input.size(), MSG_DONTWAIT);
  if (n == 0) return false;  // closed
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (c.logged_in) return true;  // after the login nothing is looked at
  for (ssize_t i = 0; i < n; ++i) {
    const char ch = buf[i];
    if (ch == '\r' || ch == '\n') {
      // The call, as cluster clients send it (telnet's own bytes and blanks dropped).
      std::string call;
      // For example, "ab1c /p" becomes "AB1C/P".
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
    // A send may take only part of the output; the rest is kept in order. MSG_NOSIGNAL turns a
    // broken connection into an error return instead of a SIGPIPE, which would by default end the
    // process.
    const ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.output.erase(0, static_cast<size_t>(n));
  }
  return true;
}

// Erasing shifts the later clients down and invalidates references to them, so callers must not
// touch their Client& afterwards.
void SpotServer::drop(size_t i, const char* why) {
  close(clients_[i].fd);
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
  ++dropped_;
  last_drop_ = why;
}

void SpotServer::poll(int64_t now_ns) {
  if (listen_fds_.empty()) return;
  accept_waiting(now_ns);
  // Backwards, because drop() moves only clients already visited.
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
    // Checked after writing, so only bytes the socket would not take count.
    if (c.output.size() > kPendingBytes) drop(i, "not reading");
  }
}

// Tries to send at once rather than wait for the next poll(). Clients not logged in are skipped
// and get no earlier lines later.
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
  // Append mode keeps what the file already holds.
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
  // Flushing each line brings a write error out here, with the line that met it. The message is
  // built before fclose, which may change errno.
  if (std::fprintf(f_, "%s\n", line.c_str()) < 0 || std::fflush(f_) != 0) {
    problem_ = "spots file " + path_ + ": " + std::strerror(errno);
    std::fclose(f_);
    f_ = nullptr;
  }
}

std::string SpotFile::take_problem() {
  std::string p;
  // The swap leaves problem_ empty, so a problem is handed out once.
  p.swap(problem_);
  return p;
}

}  // namespace host
