// A DX cluster client of the spot server on loopback, for the tests: it
// says its login and reads what has come, never waiting.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

struct SpotClient {
  int fd = -1;
  bool connected = false;
  std::string got;
  // rcvbuf: a small receive buffer, for a client that does not read;
  // family: AF_INET connects to 127.0.0.1, AF_INET6 to ::1.
  explicit SpotClient(uint16_t port, int rcvbuf = 0, int family = AF_INET) {
    fd = socket(family, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (family == AF_INET6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr = in6addr_loopback;
      connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    EXPECT_TRUE(connected) << "to port " << port << (family == AF_INET6 ? " on ::1" : " on 127.0.0.1");
  }
  ~SpotClient() { close(fd); }
  SpotClient(const SpotClient&) = delete;
  SpotClient& operator=(const SpotClient&) = delete;
  void say(const std::string& s) {
    ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // Reads what has come; false once the server closed the connection.
  bool read() {
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return true;
  }
};
