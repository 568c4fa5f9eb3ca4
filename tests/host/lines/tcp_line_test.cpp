// The network line on loopback: two stations, a raw socket as a foreign peer.
// Socket progress is waited for in bounded polling loops; nothing depends on
// how long anything takes.
#include "host/lines/tcp_line.h"
#include "host/host_settings.h"
#include "host/real_clock.h"
#include "support/loopback_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using host::TcpLine;
using namespace std::chrono_literals;

TcpLine::Options quick_retry() {
  TcpLine::Options options;
  // With 5 ms between attempts, the 3000 turns of settle() leave room for hundreds of retries.
  options.retry_interval = 5ms;
  return options;
}

// A setting as the host settings parse it.
host::TcpSetting parsed(const std::string& text) {
  host::TcpSetting setting;
  std::string reason;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. After
  // a failure the test runs on with whatever the parser left in the setting.
  EXPECT_TRUE(host::parse_tcp_setting(text, setting, reason)) << text << ": " << reason;
  return setting;
}

// Gives null when the line cannot be opened, after recording the reason as a non-fatal failure, so
// a test has to ASSERT the result before using it.
std::unique_ptr<TcpLine> open_line(const std::string& setting,
                                   TcpLine::Options options = quick_retry()) {
  std::string error;
  auto line = TcpLine::open(parsed(setting), options, error);
  EXPECT_TRUE(line) << error;
  return line;
}

// The listeners are mostly opened on port 0, where the kernel picks a free port, so the real
// number has to be asked for.
std::string connect_setting(const TcpLine& listener) {
  return "tcp:127.0.0.1:" + std::to_string(listener.local_port());
}

// Poll the lines until `done` holds; false if it never does.
bool settle(std::initializer_list<TcpLine*> lines, const std::function<bool()>& done) {
  // At least 1 ms a turn, so the loop gives up after three seconds or a little more. That limit is
  // reached only on failure.
  for (int i = 0; i < 3000; ++i) {
    // Both ends live in this one thread: a line that is not in the list makes no progress unless
    // `done` polls it.
    for (TcpLine* line : lines) line->poll();
    // Runs once a turn, after the polling, so a predicate may have side effects such as taking a
    // notice.
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// The codes `to` delivers until `last` arrives (or the loop gives up).
std::vector<uint8_t> receive_through(TcpLine& to, uint8_t last,
                                     std::initializer_list<TcpLine*> others = {}) {
  std::vector<uint8_t> codes;
  // The result of settle() is ignored on purpose: after a time-out the list lacks `last`, and the
  // caller's comparison fails showing what did arrive.
  settle(others, [&] {
    // `to` is polled here and not through the list, so callers name only the other lines that must
    // be kept moving.
    to.poll();
    pc98::ReceivedCode code;
    while (to.receive(code)) {
      EXPECT_FALSE(code.framing_error);
      codes.push_back(code.code);
      // Stops at the first match and leaves later codes in the line, so `last` must not occur
      // earlier in the sequence a test expects.
      if (code.code == last) return true;
    }
    return false;
  });
  return codes;
}

// The first two arguments are transmit enable and RTS, and both are needed to send. The fourth
// switches the receiver, which stays on here, so a keyed line can still receive.
void key_transmitter(TcpLine& line) { line.set_controls(true, true, true, true); }
void listen_only(TcpLine& line) { line.set_controls(false, false, true, true); }

// A listener and a caller in contact, with the caller keyed and the listener receiving. The
// notices of the set-up are already taken, so a test sees only those it causes. A fatal failure in
// SetUp keeps the test body from running on null or unconnected lines.
class TcpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = open_line("listen:0");
    ASSERT_TRUE(listener);
    EXPECT_EQ(listener->take_notice(), "no peer");
    EXPECT_FALSE(listener->dsr());
    caller = open_line(connect_setting(*listener));
    ASSERT_TRUE(caller);
    // Both ends are awaited because they learn of the contact at different moments: the caller's
    // connect can complete in the kernel before the listener has accepted.
    ASSERT_TRUE(settle({listener.get(), caller.get()},
                       [&] { return listener->connected() && caller->connected(); }));
    EXPECT_EQ(listener->take_notice(), "peer connected");
    EXPECT_EQ(caller->take_notice(), "peer connected");
    listen_only(*listener);
    key_transmitter(*caller);
  }

  // Owned through pointers so that a test can drop one end with reset() and open another in its
  // place.
  std::unique_ptr<TcpLine> listener;
  std::unique_ptr<TcpLine> caller;
};

TEST(TcpLineSetting, BadSettingsAreRefusedWithAReason) {
  struct Case {
    const char* setting;
    const char* reason;
  } cases[] = {
      {"tcp:127.0.0.1", "HOST:PORT"},
      {"tcp::4000", "no host"},
      {"tcp:127.0.0.1:0", "bad port"},
      {"tcp:127.0.0.1:65536", "bad port"},
      {"tcp:127.0.0.1:40x0", "bad port"},
      {"tcp:127.0.0.1:-1", "bad port"},
      {"tcp:no.such.host.invalid:4000", "cannot resolve"},
      {"listen:", "bad port"},
      {"listen:127.0.0.1:", "bad port"},
      {"listen:99999", "bad port"},
      {"listen:[::1", "[ADDRESS]:PORT"},
      {"serial:/dev/ttyS0", "not a network line"},
  };
  for (const Case& c : cases) {
    // The form alone is checked with the settings, without the network;
    // only the name fails later, when the line opens.
    std::string error;
    // One row has a valid form, the unresolvable name; for it the form check must pass and the
    // failure come from make_tcp_line.
    const bool resolves_later = std::string(c.reason) == "cannot resolve";
    const bool form_ok = host::check_tcp_setting(c.setting, error);
    EXPECT_EQ(form_ok, resolves_later) << c.setting;
    if (form_ok) {
      // The .invalid domain is reserved and never resolves, so the row does not depend on the
      // machine's network. The call also fills `error` for the two checks below.
      EXPECT_EQ(host::make_tcp_line(parsed(c.setting), error), nullptr) << c.setting;
    }
    // rfind with position 0 matches only at the start: each message must begin with the setting as
    // it was written.
    EXPECT_EQ(error.rfind(c.setting, 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.setting << ": " << error;
  }
  std::string error;
  for (const char* good : {"tcp:localhost:7373", "tcp:[::1]:7373", "listen:7373",
                           "listen:0.0.0.0:7373", "listen:[::1]:7373"})
    EXPECT_TRUE(host::check_tcp_setting(good, error)) << good << ": " << error;
  EXPECT_TRUE(host::is_tcp_setting("tcp:a:1"));
  EXPECT_TRUE(host::is_tcp_setting("listen:1"));
  EXPECT_FALSE(host::is_tcp_setting("serial:/dev/ttyS0"));
}

TEST(TcpLineSetting, AnAddressInUseIsRefused) {
  auto first = open_line("listen:0");
  ASSERT_TRUE(first);
  // `first` stays open to the end of the test; if it were closed here the port would be free and
  // the second open could succeed.
  std::string setting = "listen:127.0.0.1:" + std::to_string(first->local_port());
  std::string error;
  EXPECT_EQ(host::make_tcp_line(parsed(setting), error), nullptr);
  EXPECT_NE(error.find("address already in use"), std::string::npos) << error;
}

TEST_F(TcpPair, ControlLinesFollowThePeer) {
  // CS does not depend on a peer, as the caller without a listener shows below; DSR is true only
  // while there is contact.
  EXPECT_TRUE(listener->cs());
  EXPECT_TRUE(caller->cs());
  EXPECT_TRUE(listener->dsr());
  EXPECT_TRUE(caller->dsr());
}

TEST_F(TcpPair, OnlyAKeyedTransmitterPutsCodesOnTheAir) {
  struct Case {
    bool tx_enable, rts, crosses;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false},
               {false, false, false}};
  // Sent after each tested code with the transmitter keyed. The stream keeps its order, so a code
  // that crossed would arrive before the marker, and its absence is proved without waiting for a
  // time-out. With RTS off, for example, just 0x1F arrives.
  constexpr uint8_t kMarker = 0x1F;
  for (const Case& c : cases) {
    caller->set_controls(c.tx_enable, c.rts, true, true);
    caller->send(0x11);
    // Keying up again must not release the code refused a moment ago: it is judged by the controls
    // at the time of sending, not held back.
    key_transmitter(*caller);
    caller->send(kMarker);
    std::vector<uint8_t> expected;
    if (c.crosses) expected.push_back(0x11);
    expected.push_back(kMarker);
    EXPECT_EQ(receive_through(*listener, kMarker), expected)
        << "TxEN " << c.tx_enable << " RTS " << c.rts;
  }
}

TEST_F(TcpPair, CodesCrossBothWaysInOrderAsFiveBits) {
  // 0xE2 is 1110 0010 in binary; its low five bits are 0 0010, so it arrives as 0x02. 0x1F comes
  // last because it ends the reception.
  for (uint8_t code : {0x03, 0x08, 0xE2, 0x1F}) caller->send(code);
  EXPECT_EQ(receive_through(*listener, 0x1F), (std::vector<uint8_t>{0x03, 0x08, 0x02, 0x1F}));

  key_transmitter(*listener);
  listen_only(*caller);
  for (uint8_t code : {0x04, 0x1B, 0x1F}) listener->send(code);
  EXPECT_EQ(receive_through(*caller, 0x1F), (std::vector<uint8_t>{0x04, 0x1B, 0x1F}));
}

TEST_F(TcpPair, TheWaitDescriptorWakesForAnArrivingCode) {
  ASSERT_GE(listener->wait_fd(), 0);
  // The caller is not polled after this, so send() has to put the byte on the socket itself.
  caller->send(0x05);
  pollfd p{listener->wait_fd(), POLLIN, 0};
  // Waits on the descriptor alone, without polling the line, as a sleeping clock would.
  ASSERT_EQ(::poll(&p, 1, 3000), 1);
  listener->poll();
  // Zero means a code is in the buffer and can be taken now; once it is taken the line has nothing
  // due and reports kNever.
  EXPECT_EQ(listener->next_due_ns(), 0);
  EXPECT_EQ(receive_through(*listener, 0x05), std::vector<uint8_t>{0x05});
  EXPECT_EQ(listener->next_due_ns(), pc98::kNever);
}

TEST_F(TcpPair, CodesArrivingWhileTheReceiverIsOffAreLost) {
  // Off while the code arrives.
  listener->set_controls(false, false, true, false);
  caller->send(0x05);
  // A line with its receiver off still reads its socket, and counts what it discards. The count
  // runs on through the whole test.
  ASSERT_TRUE(settle({listener.get()}, [&] { return listener->codes_dropped() == 1; }));
  pc98::ReceivedCode code;
  EXPECT_FALSE(listener->receive(code));
  listen_only(*listener);
  caller->send(0x06);
  EXPECT_EQ(receive_through(*listener, 0x06), std::vector<uint8_t>{0x06});

  // Arrived while off and still unread in the socket when the receiver comes
  // on (nobody polled the line meanwhile).
  listener->set_controls(false, false, true, false);
  caller->send(0x08);
  pollfd p{listener->wait_fd(), POLLIN, 0};
  // Waits until the code is in the kernel without letting the line read it, which is the state
  // this case needs.
  ASSERT_EQ(::poll(&p, 1, 3000), 1);
  // Switching on must first discard what is unread in the socket, or 0x08 would be delivered ahead
  // of 0x09.
  listen_only(*listener);
  caller->send(0x09);
  EXPECT_EQ(receive_through(*listener, 0x09), std::vector<uint8_t>{0x09});

  // Arrived while on but not yet taken when the receiver goes off.
  for (uint8_t c : {0x01, 0x02, 0x03}) caller->send(c);
  // One buffered code is enough to go on; the other two may still be in the socket, and both kinds
  // must be lost.
  ASSERT_TRUE(settle({listener.get()}, [&] { return listener->next_due_ns() == 0; }));
  listener->set_controls(false, false, true, false);
  // One from the first case, one from the second and these three make five.
  ASSERT_TRUE(settle({listener.get()}, [&] { return listener->codes_dropped() == 5; }));
  listen_only(*listener);
  caller->send(0x07);
  EXPECT_EQ(receive_through(*listener, 0x07), std::vector<uint8_t>{0x07});
}

TEST_F(TcpPair, ASecondPeerIsRefusedAndTheContactGoesOn) {
  TcpLine::Options patient;
  // An hour keeps the intruder from calling again during the test; with quick_retry() it would be
  // back every few milliseconds.
  patient.retry_interval = std::chrono::hours(1);
  auto intruder = open_line(connect_setting(*listener), patient);
  ASSERT_TRUE(intruder);
  std::string notice;
  ASSERT_TRUE(settle({listener.get(), intruder.get()}, [&] {
    std::string n = listener->take_notice();
    // Taking a notice clears it, and most turns give an empty one, so the last real notice is
    // kept.
    if (!n.empty()) notice = n;
    // The intruder may see itself connected at first, since the kernel accepts the connection
    // before the listener can refuse it. Hence the wait for its side to drop as well.
    return notice == "second peer refused" && !intruder->connected();
  }));
  EXPECT_FALSE(intruder->dsr());
  EXPECT_TRUE(listener->connected());
  caller->send(0x09);
  EXPECT_EQ(receive_through(*listener, 0x09, {intruder.get()}), std::vector<uint8_t>{0x09});
}

void collect_notices(TcpLine& line, std::vector<std::string>& into) {
  std::string n = line.take_notice();
  if (!n.empty()) into.push_back(n);
}

TEST_F(TcpPair, TheCallerReconnectsWhenTheListenerComesBack) {
  // Read before the reset, as the new listener must open on the port the caller keeps trying.
  uint16_t port = listener->local_port();
  listener.reset();
  std::vector<std::string> notices;
  ASSERT_TRUE(settle({caller.get()}, [&] {
    collect_notices(*caller, notices);
    return !caller->connected();
  }));
  EXPECT_FALSE(caller->dsr());
  caller->send(0x05);  // into the silence, harmlessly
  // Let a few attempts fail before the listener is back.
  for (int i = 0; i < 20; ++i) {
    caller->poll();
    collect_notices(*caller, notices);
    std::this_thread::sleep_for(1ms);
  }
  // The old listener closed its end first, so that connection may linger in TIME_WAIT; the port
  // must be usable again all the same.
  listener = open_line("listen:127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(listener);
  ASSERT_TRUE(settle({listener.get(), caller.get()}, [&] {
    collect_notices(*caller, notices);
    return listener->connected() && caller->connected();
  }));
  // Failed attempts after the loss stay quiet.
  EXPECT_EQ(notices, (std::vector<std::string>{"peer gone", "peer connected"}));
  // This is a new line whose controls have to be set. The caller is the same object and is not
  // keyed again: its controls outlast the lost contact.
  listen_only(*listener);
  caller->send(0x0A);
  // Only 0x0A is expected, so the 0x05 sent without a peer was discarded and not kept for the next
  // contact.
  EXPECT_EQ(receive_through(*listener, 0x0A, {caller.get()}), std::vector<uint8_t>{0x0A});
}

TEST_F(TcpPair, TheListenerAwaitsTheNextPeer) {
  caller.reset();
  ASSERT_TRUE(settle({listener.get()}, [&] { return !listener->connected(); }));
  EXPECT_EQ(listener->take_notice(), "peer gone");
  EXPECT_FALSE(listener->dsr());
  caller = open_line(connect_setting(*listener));
  ASSERT_TRUE(caller);
  ASSERT_TRUE(settle({listener.get(), caller.get()},
                     [&] { return listener->connected() && caller->connected(); }));
  EXPECT_EQ(listener->take_notice(), "peer connected");
  // The new caller needs keying, while the listener keeps receiving with the controls set before
  // the first peer left.
  key_transmitter(*caller);
  caller->send(0x0C);
  EXPECT_EQ(receive_through(*listener, 0x0C, {caller.get()}), std::vector<uint8_t>{0x0C});
}

TEST(TcpLineAlone, ACallerWithoutAListenerIsASilentLine) {
  uint16_t port;
  {
    // Borrows a free port from the kernel and gives it back at the end of the block, so that calls
    // to it are refused.
    auto probe = open_line("listen:0");
    ASSERT_TRUE(probe);
    port = probe->local_port();
  }
  auto caller = open_line("tcp:127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(caller);
  key_transmitter(*caller);
  std::string notice;
  ASSERT_TRUE(settle({caller.get()}, [&] {
    std::string n = caller->take_notice();
    if (!n.empty()) notice = n;
    return !notice.empty();
  }));
  EXPECT_EQ(notice, "no peer");
  EXPECT_TRUE(caller->cs());
  EXPECT_FALSE(caller->dsr());
  caller->send(0x05);
  pc98::ReceivedCode code;
  EXPECT_FALSE(caller->receive(code));
  // The pending retry does not show here: this is the time of the next code. The retry's time is
  // given by wake_by_ns().
  EXPECT_EQ(caller->next_due_ns(), pc98::kNever);
}

// The retry's time come while the station busy-waits (nobody polls the
// line): the clock's wait makes the attempt itself and sleeps, rather than
// return at once for a deadline that stays in the past.
TEST(TcpLineAlone, ARetryDueInAWaitIsMadeThereAndTheWaitSleeps) {
  uint16_t port;
  {
    auto probe = open_line("listen:0");
    ASSERT_TRUE(probe);
    port = probe->local_port();
  }
  TcpLine::Options options;
  // Longer than the 20 ms waited below, so after the attempt made in the wait the next one falls
  // beyond `end`.
  options.retry_interval = 50ms;
  auto caller = open_line("tcp:127.0.0.1:" + std::to_string(port), options);
  ASSERT_TRUE(caller);
  ASSERT_TRUE(settle({caller.get()}, [&] { return caller->take_notice() == "no peer"; }));
  host::RealClock clock;
  // The clock is handed a plain pointer. It is declared after the caller and so destroyed before
  // it.
  clock.add_source(caller.get());
  std::this_thread::sleep_for(60ms);   // the next attempt is due
  ASSERT_LE(caller->wake_by_ns(), clock.now_ns());
  // 20 ms of waiting, as a busy loop does it: the attempt and its refusal
  // end a wait or two, the rest is slept.
  const int64_t end = clock.now_ns() + 20'000'000;
  while (clock.now_ns() < end) clock.wait_until(end);
  // Returning at once for a past deadline would turn the loop above into a spin with far more
  // waits than this.
  EXPECT_LE(clock.waits, 4u);
  EXPECT_GT(caller->wake_by_ns(), end) << "the next attempt is an interval on";
}

// What goes over the socket: one byte a code, whatever the peer is.
// A peer faster than the line: the receiver reads only what its buffer
// has room for, the rest waits in the kernel (holding the peer back), and
// every code comes through in order, none dropped.
TEST(TcpLineAlone, AFloodingPeerWaitsInTheKernelAndNoneIsDropped) {
  auto listener = open_line("listen:0");
  ASSERT_TRUE(listener);
  int peer = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener->local_port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Completes although nobody has accepted yet, because the kernel queues the connection.
  // Otherwise a blocking connect in this single thread would hang.
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(settle({listener.get()}, [&] { return listener->connected(); }));
  // Must come before the flood, since codes that find the receiver off are dropped.
  listen_only(*listener);
  // The "no peer" of the opening was never taken here; the later notice has replaced it.
  EXPECT_EQ(listener->take_notice(), "peer connected");
  std::vector<uint8_t> flood(5000);
  // Values run from 0 to 30 and fit in five bits, so the bytes arrive unchanged and can be
  // compared directly with what was sent.
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>(i % 31);
  ASSERT_EQ(::send(peer, flood.data(), flood.size(), 0), static_cast<ssize_t>(flood.size()));
  int waiting = 0;
  for (int tries = 0; tries < 400 && waiting < 5000; ++tries) {
    pollfd p{listener->wait_fd(), POLLIN, 0};
    ::poll(&p, 1, 5);
    // FIONREAD gives the bytes unread in the socket. All 5000 must be there before the single poll
    // below, so that it surely finds more than the buffer holds.
    ioctl(listener->wait_fd(), FIONREAD, &waiting);
  }
  ASSERT_EQ(waiting, 5000);
  listener->poll();
  EXPECT_EQ(listener->wait_fd(), -1) << "a full buffer is not woken for";
  std::vector<uint8_t> received;
  pc98::ReceivedCode code;
  while (listener->receive(code)) received.push_back(code.code);
  // One poll fills the buffer exactly; from here on each poll can read only as much as was taken
  // out.
  EXPECT_EQ(received.size(), host::ReceivedCodes::kCapacity);
  for (int tries = 0; tries < 2000 && received.size() < flood.size(); ++tries) {
    listener->poll();
    while (listener->receive(code)) received.push_back(code.code);
  }
  EXPECT_EQ(received, flood);
  EXPECT_EQ(listener->codes_dropped(), 0u);
  EXPECT_EQ(listener->take_notice(), "");
  ::close(peer);
}

TEST(TcpLineAlone, OneByteACodeOnTheWire) {
  auto listener = open_line("listen:0");
  ASSERT_TRUE(listener);
  int raw = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener->local_port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(settle({listener.get()}, [&] { return listener->connected(); }));

  key_transmitter(*listener);
  // 0xE4 is 1110 0100 in binary and goes out as 0x04; zero is a code like the others and must be
  // sent too.
  for (uint8_t code : {0x1F, 0xE4, 0x00}) listener->send(code);
  uint8_t bytes[3] = {};
  size_t got = 0;
  while (got < 3) {
    // TCP may deliver the three bytes in pieces, so they are gathered. A result of 0 means the
    // line closed the connection, and the check then ends the test instead of looping for ever.
    ssize_t n = recv(raw, bytes + got, 3 - got, 0);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{0x1F, 0x04, 0x00}));

  // The upper bits are cut off on reception as well: 0x83 becomes 0x03.
  const uint8_t sent[] = {0x83, 0x1F};
  ASSERT_EQ(::send(raw, sent, sizeof sent, 0), 2);
  EXPECT_EQ(receive_through(*listener, 0x1F), (std::vector<uint8_t>{0x03, 0x1F}));
  close(raw);
}

}  // namespace

namespace {

// A raw caller on 127.0.0.1 or ::1; -1 when it cannot connect.
int raw_connect(int family, uint16_t port) {
  const TcpLine::Address a = loopback(family, port);
  const int fd = socket(family, SOCK_STREAM, 0);
  // On success the descriptor belongs to the test, which has to close it.
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

TEST(TcpLineAlone, AListenerOnANameOfTwoAddressesTakesACallerOnEither) {
  // listen:localhost:PORT where localhost is ::1 and 127.0.0.1: a peer of
  // either family reaches it, and its wait descriptor wakes for either.
  {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    const TcpLine::Address any = loopback(AF_INET6, 0);
    // Creating the socket can succeed on a machine without the address ::1, so the bind decides.
    const bool ipv6 = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&any.storage), any.length) == 0;
    if (fd >= 0) close(fd);
    if (!ipv6) GTEST_SKIP() << "no IPv6 loopback here";
  }
  std::string error;
  // ::1 is given twice: the repeated address must not collide with the first. Port 0 must lead to
  // one common port, as both families are called on local_port().
  auto listener = TcpLine::listen_on({loopback(AF_INET6, 0), loopback(AF_INET, 0), loopback(AF_INET6, 0)},
                                     quick_retry(), error);
  ASSERT_TRUE(listener) << error;
  ASSERT_NE(listener->local_port(), 0);
  EXPECT_EQ(listener->take_notice(), "no peer");
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "::1");
    const int caller = raw_connect(family, listener->local_port());
    ASSERT_GE(caller, 0) << std::strerror(errno);
    pollfd p{listener->wait_fd(), POLLIN, 0};
    // The line is not polled before this, so its one descriptor must cover the listening sockets
    // of both families.
    EXPECT_EQ(::poll(&p, 1, 3000), 1) << "the wait descriptor did not wake for the caller";
    ASSERT_TRUE(settle({listener.get()}, [&] { return listener->connected(); }));
    EXPECT_EQ(listener->take_notice(), "peer connected");
    close(caller);
    // The line takes one peer at a time, so this one must be gone before the other family calls.
    ASSERT_TRUE(settle({listener.get()}, [&] { return !listener->connected(); }));
    EXPECT_EQ(listener->take_notice(), "peer gone");
  }
  // The port in use on one of the addresses refuses the whole setting.
  auto other = TcpLine::listen_on({loopback(AF_INET, 0)}, quick_retry(), error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(TcpLine::listen_on({loopback(AF_INET6, other->local_port()), loopback(AF_INET, other->local_port())},
                               quick_retry(), error),
            nullptr);
  EXPECT_NE(error.find("address already in use"), std::string::npos) << error;
}

}  // namespace
