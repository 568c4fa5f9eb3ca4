/*
 * Turns a host name and port into socket addresses, and a list of such addresses into non-blocking
 * listening sockets on one port. A listening caller runs both steps in that order, and the
 * descriptors it gets back are its own to close. Nothing is kept between calls. Resolving can
 * block on a name server; opening the sockets does not wait.
 */
#include "host/listeners.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace host {

bool resolve_addresses(const std::string& host, const std::string& port, bool passive,
                       std::vector<SocketAddress>& out, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With AI_NUMERICSERV a port such as "http" fails here instead of being looked up as a service.
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  if (const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); status != 0) {
    error = "cannot resolve \"" + host + "\": " + gai_strerror(status);
    return false;
  }
  for (addrinfo* a = found; a; a = a->ai_next) {
    // The length test keeps the copy below inside `storage`.
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    out.push_back(address);
  }
  freeaddrinfo(found);
  if (out.empty()) {
    error = "no usable address for \"" + host + "\"";
    return false;
  }
  return true;
}

namespace {

// The port in host byte order, or 0 when it cannot be read, which the caller takes as not known
// yet.
uint16_t port_of(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  if (bound.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
  return 0;
}

}  // namespace

std::vector<int> open_listeners(const std::vector<SocketAddress>& addresses, int backlog, int& failed_errno) {
  std::vector<int> fds;
  failed_errno = 0;
  uint16_t port = 0;
  for (size_t i = 0; i < addresses.size() && failed_errno == 0; ++i) {
    // An address given twice (a name on two lines of /etc/hosts) is one.
    bool seen = false;
    for (size_t k = 0; k < i; ++k)
      seen = seen || (addresses[k].length == addresses[i].length &&
                      std::memcmp(&addresses[k].storage, &addresses[i].storage, addresses[i].length) == 0);
    if (seen) continue;
    // A copy, since the port may be rewritten below: the duplicate test must go on comparing the
    // addresses as they were given.
    SocketAddress address = addresses[i];
    const int family = address.storage.ss_family;
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // Lets a restarted station listen again while the last connection
    // lingers in TIME_WAIT; a live listener still makes bind fail.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An IPv6 socket for its own addresses only: "::" and "0.0.0.0" of one
    // name do not collide.
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (port != 0) {
      if (family == AF_INET) reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
      else if (family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0 && listen(fd, backlog) == 0) {
      fds.push_back(fd);
      if (port == 0) port = port_of(fd);
      continue;
    }
    // Saved first, because close may overwrite errno.
    const int e = errno;
    close(fd);
    if (e != EADDRNOTAVAIL && e != EAFNOSUPPORT) failed_errno = e;
  }
  // All or nothing: one hard failure, such as EADDRINUSE on the second address, also closes the
  // first socket. An empty address list ends here as EADDRNOTAVAIL.
  if (failed_errno != 0 || fds.empty()) {
    for (int fd : fds) close(fd);
    fds.clear();
    if (failed_errno == 0) failed_errno = EADDRNOTAVAIL;
  }
  return fds;
}

}  // namespace host
