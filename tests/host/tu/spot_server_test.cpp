// The spot server on loopback with raw sockets as cluster clients: the login,
// spots to every logged-in client, and the clients it drops (silent, too
// long a login line, never reading) while the others go on.  Socket progress
// is waited for in bounded polling loops; the login timeout runs on the time
// given to poll(), not on the wall clock.
#include "host/tu/spot_server.h"
#include "host/host_settings.h"
#include "support/spot_client.h"
#include "support/loopback_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using host::SpotServer;
using namespace std::chrono_literals;

// Times given to poll() are in nanoseconds, so a limit in seconds is multiplied by this.
constexpr int64_t kSecond = 1'000'000'000;

using Client = SpotClient;

// Polls the server (at `now`) and reads the clients until `done` holds.
bool settle(SpotServer& server, int64_t now, const std::function<bool()>& done,
            const std::function<void()>& read = [] {}) {
  // Up to 3000 rounds with a sleep of at least 1 ms each, so a condition that stays false ends the
  // wait with false after 3 s or a little more. The same `now` goes to each poll(), so waiting
  // here cannot bring on the login timeout.
  for (int i = 0; i < 3000; ++i) {
    server.poll(now);
    read();
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::unique_ptr<SpotServer> open_server() {
  auto server = std::make_unique<SpotServer>();
  std::string error;
  // Port 0 lets the system pick a free port, which the tests read back with local_port().
  // ASSERT_TRUE cannot be used here, because it returns without a value and this function has one
  // to return.
  EXPECT_TRUE(server->open("127.0.0.1:0", "MYCALL-#", error)) << error;
  return server;
}

// Held without a line ending: a client is expected to get it with CR LF, and SpotFile to write it
// with LF alone.
const std::string kSpot = "DX de MYCALL-#:  14083.5  QA2BBB       RTTY 12 dB 45 BPS CQ           1234Z";

TEST(SpotServer, ClientsLogInWithACallAndReceiveEverySpotFromThen) {
  auto server = open_server();
  Client a(server->local_port()), b(server->local_port());
  ASSERT_TRUE(settle(*server, 0, [&] { return a.got == "login: " && b.got == "login: "; }, [&] {
    a.read();
    b.read();
  }));
  server->publish(kSpot);  // nobody logged in yet: nobody gets it
  a.say("qb3ccc\r\n");
  // The login can be counted before the greeting has reached the client's socket, so the end of
  // the greeting is awaited too. Otherwise the search for the call below could run on half a text.
  ASSERT_TRUE(settle(*server, 0, [&] { return server->logged_in() == 1 && a.got.find(" >\r\n") != std::string::npos; },
                     [&] { a.read(); }));
  EXPECT_NE(a.got.find("Hello QB3CCC"), std::string::npos);
  server->publish(kSpot);
  server->publish(kSpot);
  ASSERT_TRUE(settle(*server, 0, [&] { return a.got.find(kSpot + "\r\n" + kSpot + "\r\n") != std::string::npos; },
                     [&] { a.read(); }));
  b.read();
  EXPECT_EQ(b.got, "login: ");  // b never logged in
  EXPECT_EQ(server->clients(), 2);
}

TEST(SpotServer, AClientThatNeverReadsIsDroppedAndTheOthersGoOn) {
  auto server = open_server();
  Client reader(server->local_port());
  Client sleeper(server->local_port(), 1024);
  reader.say("QB3CCC\n");
  sleeper.say("QC4DDD\r\n");
  ASSERT_TRUE(settle(*server, 0, [&] { return server->logged_in() == 2; }, [&] { reader.read(); }));
  // A day of spots: publishing never waits on the sleeper.
  int published = 0;
  // `published` counts the publish() calls exactly, as the final count of lines depends on it: if
  // the sleeper goes in the round that starts at 799, the increment still runs and leaves 800. The
  // reader is emptied every round so that it does not fall behind as well. The bound of 5000 ends
  // the loop if nobody is dropped.
  for (; published < 5000 && server->clients() == 2; ++published) {
    server->publish(kSpot);
    server->poll(0);
    reader.read();
  }
  EXPECT_EQ(server->clients(), 1);
  EXPECT_EQ(server->last_drop(), "not reading");
  // These go out with no poll() or read between them, and the same counter goes on, so it stays
  // the total the reader must have.
  for (int i = 0; i < 100; ++i, ++published) server->publish(kSpot);
  size_t lines = 0;
  ASSERT_TRUE(settle(*server, 0, [&] {
    lines = 0;
    // The count starts from zero each round because `got` holds all the text so far. Stepping `at`
    // one past a match keeps find() from returning the same match for ever. Equality with
    // `published` means no spot was lost or sent twice to the reader.
    for (size_t at = 0; (at = reader.got.find("DX de", at)) != std::string::npos; ++at) ++lines;
    return lines == static_cast<size_t>(published);
  }, [&] { reader.read(); }));
}

TEST(SpotServer, ASilentClientAndAFloodedLoginAreDropped) {
  auto server = open_server();
  Client silent(server->local_port()), flood(server->local_port()), late(server->local_port());
  // All three are taken in at time 0, before anything is sent, so the later times are measured
  // from a known start.
  ASSERT_TRUE(settle(*server, 0, [&] { return server->clients() == 3; }));
  // No line ending is sent, so it is the length alone that must get this client dropped, not a
  // finished line with a bad call.
  flood.say(std::string(SpotServer::kLoginBytes + 10, 'A'));
  ASSERT_TRUE(settle(*server, kSecond, [&] { return server->clients() == 2; }));
  EXPECT_EQ(server->last_drop(), "login line too long");
  // Past the login time only the one that has logged in stays.
  late.say("QD5EEE\r\n");
  ASSERT_TRUE(settle(*server, 2 * kSecond, [&] { return server->logged_in() == 1; }));
  // A single poll() one second past the limit must do it: the silent client has been waiting since
  // time 0, while the late one logged in at 2 s.
  server->poll((SpotServer::kLoginSeconds + 1) * kSecond);
  EXPECT_EQ(server->clients(), 1);
  EXPECT_EQ(server->last_drop(), "no login");
  // The server has already let the client go, so the time given no longer matters; the rounds only
  // wait for the close to reach the client's socket.
  ASSERT_TRUE(settle(*server, 0, [&] { return !silent.read(); }));  // its connection closed
}

TEST(SpotServer, TheAddressesASettingMayGive) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
  };
  // A port alone means the IPv4 loopback. An IPv6 address needs brackets, since in "::1:7300"
  // nothing tells where the address ends and the port begins. 70000 is above 65535, the highest
  // port.
  const Case cases[] = {
      {"7300", true, "127.0.0.1", "7300"},           {"0.0.0.0:7300", true, "0.0.0.0", "7300"},
      {"localhost:7300", true, "localhost", "7300"}, {"[::1]:7300", true, "::1", "7300"},
      {"", false, "", ""},                           {"70000", false, "", ""},
      {"host:", false, "", ""},                      {":7300", false, "", ""},
      {"::1:7300", false, "", ""},                   {"[::1]7300", false, "", ""},
      {"7300x", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string host, port, error;
    EXPECT_EQ(host::parse_spots_address(c.text, host, port, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_NE(error.find("spots="), std::string::npos) << c.text;
    }
  }
  // A port in use is refused with the reason.
  auto server = open_server();
  SpotServer second;
  std::string error;
  EXPECT_FALSE(second.open("127.0.0.1:" + std::to_string(server->local_port()), "X-#", error));
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST(SpotFile, LinesAreAppendedToWhatTheFileHeld) {
  const std::string path = testing::TempDir() + "/spots_test.txt";
  {
    // The unnamed stream is destroyed at the end of the statement, so the line is written and the
    // file closed before SpotFile opens it.
    std::ofstream(path) << "earlier\n";
  }
  {
    host::SpotFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, error)) << error;
    f.append(kSpot);
    EXPECT_EQ(f.take_problem(), "");
  }
  std::ifstream in(path);
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "earlier\n" + kSpot + "\n");
  std::remove(path.c_str());
  host::SpotFile bad;
  std::string error;
  EXPECT_FALSE(bad.open("/nonexistent-dir/spots.txt", error));
  EXPECT_NE(error.find("spots_file="), std::string::npos);
}

}  // namespace

namespace {

TEST(SpotServer, ANewcomerPastTheMostClientsIsToldAndClosed) {
  auto server = open_server();
  std::vector<std::unique_ptr<Client>> held;
  for (size_t i = 0; i < SpotServer::kMaxClients; ++i) {
    held.push_back(std::make_unique<Client>(server->local_port()));
    server->poll(0);   // taken as they come: the queue of callers is short
  }
  ASSERT_TRUE(settle(*server, 0, [&] { return server->clients() == static_cast<int>(SpotServer::kMaxClients); }));
  Client one_more(server->local_port());
  // read() also collects the refusal text on the way to the close, which the next check relies on.
  ASSERT_TRUE(settle(*server, 0, [&] { return !one_more.read(); }));   // closed
  EXPECT_NE(one_more.got.find("too many clients"), std::string::npos);
  EXPECT_EQ(server->clients(), static_cast<int>(SpotServer::kMaxClients));
}

}  // namespace

namespace {

bool have_ipv6_loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const SpotServer::SocketAddress a = loopback(AF_INET6, 0);
  // Creating an IPv6 socket can succeed on a machine without the ::1 address, so only a bind to it
  // settles the question. Port 0 avoids a clash with a port in use.
  const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0;
  close(fd);
  return ok;
}

TEST(SpotServer, ANameOfTwoAddressesIsServedOnBothAndTheClientsAreCountedTogether) {
  // "localhost" resolves to ::1 and 127.0.0.1 where /etc/hosts lists both:
  // a client of either family must find the server, on one port.
  if (!have_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  SpotServer server;
  std::string error;
  // Each address asks for port 0, yet both families must end up on the one port that local_port()
  // gives.
  ASSERT_TRUE(server.listen_at({loopback(AF_INET6, 0), loopback(AF_INET, 0), loopback(AF_INET6, 0)}, "localhost:0",
                               error))
      << error;
  EXPECT_EQ(server.listen_fds().size(), 2u) << "the address given twice is listened on once";
  Client six(server.local_port(), 0, AF_INET6), four(server.local_port());
  ASSERT_TRUE(settle(server, 0, [&] { return six.got == "login: " && four.got == "login: "; }, [&] {
    six.read();
    four.read();
  }));
  std::vector<std::unique_ptr<Client>> held;
  // Starts at 2 because `six` and `four` already hold two places. Even numbers connect over IPv6
  // and odd ones over IPv4, so both listeners share in filling the limit.
  for (int i = 2; i < static_cast<int>(SpotServer::kMaxClients); ++i) {
    held.push_back(std::make_unique<Client>(server.local_port(), 0, i % 2 ? AF_INET : AF_INET6));
    server.poll(0);
  }
  ASSERT_TRUE(settle(server, 0, [&] { return server.clients() == static_cast<int>(SpotServer::kMaxClients); }));
  for (int family : {AF_INET6, AF_INET}) {
    Client one_more(server.local_port(), 0, family);
    ASSERT_TRUE(settle(server, 0, [&] { return !one_more.read(); })) << family;
    EXPECT_NE(one_more.got.find("too many clients"), std::string::npos) << family;
  }
  EXPECT_EQ(server.clients(), static_cast<int>(SpotServer::kMaxClients));
}

TEST(SpotServer, APortInUseOnOneOfTheAddressesRefusesTheWholeSetting) {
  if (!have_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  auto other = open_server();   // holds 127.0.0.1:P
  const uint16_t port = other->local_port();
  SpotServer server;
  std::string error;
  // The IPv6 address comes first, so it can be bound before the IPv4 one fails; that is the case
  // in which something has to be undone.
  EXPECT_FALSE(server.listen_at({loopback(AF_INET6, port), loopback(AF_INET, port)}, "localhost:P", error));
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  EXPECT_FALSE(server.listening()) << "the address that bound is let go";
}

// Needs no check for IPv6: an IPv4 client must be served whether or not the name also resolves to
// ::1. Unlike the tests with listen_at(), this one goes through open() with the name itself.
TEST(SpotServer, LocalhostTakesIpv4Clients) {
  SpotServer server;
  std::string error;
  ASSERT_TRUE(server.open("localhost:0", "MYCALL-#", error)) << error;
  Client four(server.local_port());
  ASSERT_TRUE(settle(server, 0, [&] { return four.got == "login: "; }, [&] { four.read(); }));
}

}  // namespace
