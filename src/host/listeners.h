// Listening sockets for a host name, shared by the network line's
// `listen:` side and the skimmer's spot server: a name such as "localhost"
// may give ::1 and 127.0.0.1, and a client of either family must find us.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

namespace host {

// A resolved address, held by value.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Every IPv4 and IPv6 address of host:port (passive: to listen on);
// false with why not ("cannot resolve ...", "no usable address ...").
bool resolve_addresses(const std::string& host, const std::string& port, bool passive,
                       std::vector<SocketAddress>& out, std::string& error);

// One listening socket on each address, on one port (a port 0 is the first
// one's for all).  An address given twice is one; an address this machine
// does not have (IPv6 switched off) is passed over.  Any other failure, on
// any of them, closes what was opened: no sockets, and its errno in
// `failed_errno` (EADDRNOTAVAIL where none of the addresses was there).
std::vector<int> open_listeners(const std::vector<SocketAddress>& addresses, int backlog, int& failed_errno);

}  // namespace host
