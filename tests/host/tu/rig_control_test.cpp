// CAT keying on its worker thread, against hamlib's own dummy radio behind
// rigctld (model 2, NET rigctl, as an operator runs it) and against a radio
// that never answers (a listener that takes the connection and stays
// silent).  The radio's side is read back over a second rigctld connection.
#include "host/tu/rig_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "host/signals.h"
#include "host/tu/ptt.h"

namespace {

#if KENBEY_HAVE_HAMLIB

// Polls a condition on the worker's progress; the bound only keeps a broken
// build from hanging the test.
bool eventually(const std::function<bool()>& condition, int seconds = 20) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// rigctld with the dummy radio keyed by its CAT command (-P RIG: the dummy
// has no keying of its own), on loopback; its pid kept to end it.
class Rigctld {
 public:
  explicit Rigctld(int port) : port_(port) { start(); }
  ~Rigctld() { stop(); }
  static bool available() { return system("command -v rigctld >/dev/null 2>&1") == 0; }

  void start() {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", port.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    eventually([this] {
      const int fd = connect_to(port_);
      if (fd >= 0) close(fd);
      return fd >= 0;
    });
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The dummy radio's PTT as rigctld reports it: "0" or "1".
  std::string ptt() {
    const std::string reply = command("t\n");
    return reply.empty() ? "?" : reply.substr(0, 1);
  }
  // The operator turns the dial (rigctl's F), as another client of rigctld.
  void tune(int64_t hz) { command("F " + std::to_string(hz) + "\n"); }

 private:
  std::string command(const std::string& line) {
    const int fd = connect_to(port_);
    if (fd < 0) return "";
    [[maybe_unused]] ssize_t sent = write(fd, line.data(), line.size());
    char reply[32] = {};
    const ssize_t n = read(fd, reply, sizeof reply - 1);
    close(fd);
    return n > 0 ? std::string(reply, static_cast<size_t>(n)) : "";
  }

  int port_;
  pid_t pid_ = -1;
};

host::CatSettings net_radio(int port) {
  host::CatSettings s;
  s.model = 2;
  s.port = "127.0.0.1:" + std::to_string(port);
  return s;
}

TEST(RigControl, KeysTheRadioAndTakesItUpAgainAfterRigctldRestarts) {
  if (!Rigctld::available()) GTEST_SKIP() << "rigctld (libhamlib-utils) is not installed";
  const int port = free_port();
  Rigctld rigctld(port);
  testing::internal::CaptureStderr();
  std::string error;
  auto rig = host::RigControl::open(net_radio(port), error);
  ASSERT_TRUE(rig) << error;
  std::string notices;
  auto collect = [&] {
    for (std::string n; !(n = rig->take_notice()).empty();) notices += n + "|";
    return true;
  };
  ASSERT_TRUE(eventually([&] { return rig->connected(); }));
  rig->set_ptt(true);
  ASSERT_TRUE(rig->wait_applied(10'000'000'000));
  EXPECT_EQ(rigctld.ptt(), "1");
  // The frequency and mode are read on the worker and told.
  EXPECT_TRUE(eventually([&] { return collect() && notices.find(" kHz ") != std::string::npos; }))
      << notices;
  // The dial as read is there for the skimmer, never waited on; turned, it
  // follows at the next read.
  EXPECT_GT(rig->dial_hz(), 0);
  rigctld.tune(14085125);
  EXPECT_TRUE(eventually([&] { return rig->dial_hz() == 14085125; })) << rig->dial_hz();
  EXPECT_TRUE(eventually([&] { return collect() && notices.find("rig: 14085.12 kHz") != std::string::npos; }))
      << notices;

  // rigctld goes away while the radio is keyed, and comes back.
  rigctld.stop();
  EXPECT_TRUE(eventually([&] { return collect() && notices.find("CAT lost: ") != std::string::npos; }))
      << notices;
  EXPECT_EQ(rig->dial_hz(), 0) << "a radio lost: the dial is not known";
  rigctld.start();
  EXPECT_TRUE(eventually([&] { return collect() && notices.find("CAT back: ") != std::string::npos; }))
      << notices;
  // The keying wished for is the radio's again.
  EXPECT_TRUE(eventually([&] { return rigctld.ptt() == "1"; }));
  rig->set_ptt(false);
  ASSERT_TRUE(rig->wait_applied(10'000'000'000));
  EXPECT_EQ(rigctld.ptt(), "0");
  rig->set_ptt(true);
  ASSERT_TRUE(rig->wait_applied(10'000'000'000));
  rig.reset();
  EXPECT_EQ(rigctld.ptt(), "0") << "closing unkeys the radio";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "hamlib keeps quiet";
  EXPECT_EQ(notices.find("rig_"), std::string::npos) << "plain texts, no trace: " << notices;
}

// A crash with the radio keyed through rigctld: the crash handler unkeys it
// with rigctld's own command on the open connection.
[[noreturn]] void crash_keyed(int port) {
  host::install_signal_handlers();
  std::string error;
  auto rig = host::RigControl::open(net_radio(port), error);
  if (!rig || !eventually([&] { return rig->connected(); })) _exit(2);
  rig->set_ptt(true);
  if (!rig->wait_applied(10'000'000'000)) _exit(3);
  std::raise(SIGABRT);
  _exit(0);  // not reached
}

TEST(RigControlDeathTest, ACrashUnkeysARadioBehindRigctld) {
  if (!Rigctld::available()) GTEST_SKIP() << "rigctld (libhamlib-utils) is not installed";
  GTEST_FLAG_SET(death_test_style, "fast");   // the child talks to this rigctld
  const int port = free_port();
  Rigctld rigctld(port);
  EXPECT_EXIT(crash_keyed(port), testing::KilledBySignal(SIGABRT), "crashed");
  EXPECT_TRUE(eventually([&] { return rigctld.ptt() == "0"; }, 3)) << "left keyed";
}

// Takes connections and reads whatever comes, answering nothing.
class SilentRadio {
 public:
  SilentRadio() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 4);
    socklen_t n = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buffer[256];
      while (read(fd, buffer, sizeof buffer) > 0) bytes_ += 1;
      close(fd);
    });
  }
  ~SilentRadio() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }
  bool asked() const { return bytes_ > 0; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> bytes_{0};
  std::thread thread_;
};

TEST(RigControl, ARadioThatDoesNotAnswerHoldsNothingUp) {
  SilentRadio radio;
  testing::internal::CaptureStderr();
  std::string error;
  host::PttSetting setting;
  const std::string text = "cat:2:127.0.0.1:" + std::to_string(radio.port());
  ASSERT_TRUE(host::parse_ptt_setting(text, setting, error)) << error;
  auto ptt = host::open_ptt(setting, error);  // returns before the radio has said anything
  ASSERT_TRUE(ptt) << error;
  ASSERT_TRUE(eventually([&] { return radio.asked(); }));
  // The worker now waits for an answer that never comes; keying returns.
  EXPECT_TRUE(ptt->set(true, error));
  EXPECT_TRUE(ptt->set(false, error));
  std::string notice;
  EXPECT_TRUE(eventually([&] {
    if (notice.empty()) notice = ptt->take_notice();
    return !notice.empty();
  }));
  EXPECT_EQ(notice.rfind("CAT: cannot reach radio model 2 on 127.0.0.1:", 0), 0u) << notice;
  ptt.reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RigControl, SettingsThatCannotWorkAreRefusedAtOnce) {
  std::string error;
  host::CatSettings unknown;
  unknown.model = 999999;
  unknown.port = "/dev/null";
  EXPECT_FALSE(host::RigControl::open(unknown, error));
  EXPECT_NE(error.find("no radio model 999999"), std::string::npos) << error;
}

#endif  // KENBEY_HAVE_HAMLIB

}  // namespace
