// 127.0.0.1 or ::1 at a port, as the listening code takes addresses.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "host/listeners.h"

// Fills the address storage in place through a family-specific view and sets the length to match;
// any family other than AF_INET6 gives the IPv4 loopback.
inline host::SocketAddress loopback(int family, uint16_t port) {
  host::SocketAddress a;
  if (family == AF_INET6) {
    auto* six = reinterpret_cast<sockaddr_in6*>(&a.storage);
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(port);
    six->sin6_addr = in6addr_loopback;
    a.length = sizeof(sockaddr_in6);
  } else {
    auto* four = reinterpret_cast<sockaddr_in*>(&a.storage);
    four->sin_family = AF_INET;
    four->sin_port = htons(port);
    // INADDR_LOOPBACK is a host-order constant, so it needs htonl; in6addr_loopback is already in
    // network order.
    four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.length = sizeof(sockaddr_in);
  }
  return a;
}
