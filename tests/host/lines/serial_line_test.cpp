// The serial line on pseudo-terminals (never a real serial device: on the
// machines that run the tests the first serial port is the system console).
#include "host/lines/serial_line.h"
#include "host/real_clock.h"
#include "host/signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::CsMode;
using host::SerialLine;

// The far end of the line: the master side of a pty whose slave the line
// opens by name.
class Pty {
 public:
  Pty() {
    int slave = -1;
    char name[256];
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) std::abort();
    path_ = name;
    ::close(slave);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~Pty() { close(); }
  void close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& path() const { return path_; }
  void write_bytes(std::vector<uint8_t> bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the line has sent, after waiting for it to arrive.
  std::vector<uint8_t> read_bytes(size_t expected) {
    std::vector<uint8_t> out;
    for (int tries = 0; tries < 200 && out.size() < expected; ++tries) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      uint8_t buffer[64];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Takes codes until `count` have come (the pty may deliver in pieces).
std::vector<pc98::ReceivedCode> receive(SerialLine& line, size_t count) {
  std::vector<pc98::ReceivedCode> out;
  for (int tries = 0; tries < 200 && out.size() < count; ++tries) {
    line.poll();
    pc98::ReceivedCode code;
    while (line.receive(code)) out.push_back(code);
    if (out.size() < count) {
      pollfd p{line.wait_fd(), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
  }
  return out;
}

TEST(SerialLine, OnAPtySendsAndReceivesOneByteACode) {
  Pty pty;
  SerialLine line(pty.path(), CsMode::kLine);
  std::string error;
  ASSERT_TRUE(line.open(error)) << error;

  line.send(0x1F);   // letters shift
  line.send(0x05);
  line.send(0xE3);   // only the low five bits go on the wire
  EXPECT_EQ(pty.read_bytes(3), (std::vector<uint8_t>{0x1F, 0x05, 0x03}));

  pty.write_bytes({0x05, 0x1C, 0x63, 0x0D});
  std::vector<pc98::ReceivedCode> got = receive(line, 4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].code, 0x05);
  EXPECT_EQ(got[1].code, 0x1C);
  EXPECT_EQ(got[2].code, 0x03);
  EXPECT_EQ(got[3].code, 0x0D);
  for (const auto& code : got) EXPECT_FALSE(code.framing_error);
}

TEST(SerialLine, ModeOfThePort) {
  Pty pty;
  SerialLine line(pty.path(), CsMode::kLine);
  std::string error;
  ASSERT_TRUE(line.open(error)) << error;
  int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  ::close(fd);
  // A pty keeps 8 bits whatever it is told; the stop bits and the rest stay.
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & HUPCL);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | IGNPAR));
  EXPECT_TRUE(t.c_iflag & INPCK);
  EXPECT_TRUE(t.c_iflag & PARMRK);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(line.rate_setting(), "45 baud");
}

TEST(SerialLine, APtyHasNoModemControlSoCsIsOnAndDsrOff) {
  Pty pty;
  SerialLine line(pty.path(), CsMode::kLine);
  std::string error;
  ASSERT_TRUE(line.open(error)) << error;
  EXPECT_FALSE(line.has_modem_control());
  line.set_controls(true, true, true, false);   // refused quietly
  EXPECT_TRUE(line.cs());
  EXPECT_FALSE(line.dsr());
  EXPECT_TRUE(line.take_notice().empty());
}

TEST(SerialLine, CannotOpenSaysWhy) {
  SerialLine line("/nonexistent/ttyUSB9", CsMode::kLine);
  std::string error;
  EXPECT_FALSE(line.open(error));
  EXPECT_NE(error.find("/nonexistent/ttyUSB9"), std::string::npos);
  EXPECT_NE(error.find("No such file"), std::string::npos);

  SerialLine not_a_tty("/dev/null", CsMode::kLine);
  EXPECT_FALSE(not_a_tty.open(error));
  EXPECT_NE(error.find("not a serial port"), std::string::npos);
}

TEST(SerialLine, DeviceGoneThenBack) {
  // The line opens a link, as udev's /dev/serial/by-id names are; the
  // "adapter" behind it is unplugged and another one plugged in.
  fs::path dir = fs::temp_directory_path() / ("kenbey-serial-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path link = dir / "adapter";
  auto first = std::make_unique<Pty>();
  fs::create_symlink(first->path(), link);

  SerialLine line(link.string(), CsMode::kLine);
  line.retry_interval_ns = 0;
  std::string error;
  ASSERT_TRUE(line.open(error)) << error;
  first->write_bytes({0x01});
  ASSERT_EQ(receive(line, 1).size(), 1u);

  first->close();   // unplugged
  fs::remove(link);
  pollfd p{line.wait_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  line.ready(p.revents);
  EXPECT_FALSE(line.connected());
  EXPECT_EQ(line.wait_fd(), -1) << "a hung-up device must not wake every wait";
  std::string notice = line.take_notice();
  EXPECT_NE(notice.find("serial line lost: " + link.string()), std::string::npos) << notice;
  EXPECT_TRUE(line.take_notice().empty()) << "a notice is taken once";
  // A silent line meanwhile: codes go nowhere, nothing arrives, CS stays on.
  line.send(0x05);
  pc98::ReceivedCode code;
  EXPECT_FALSE(line.receive(code));
  EXPECT_TRUE(line.cs());
  line.poll();   // PATH is not back yet
  EXPECT_FALSE(line.connected());
  EXPECT_TRUE(line.take_notice().empty());

  Pty second;   // plugged in again
  fs::create_symlink(second.path(), link);
  line.poll();
  ASSERT_TRUE(line.connected());
  EXPECT_EQ(line.take_notice(), "serial line back: " + link.string());
  second.write_bytes({0x1B});
  std::vector<pc98::ReceivedCode> got = receive(line, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 0x1B);
  line.send(0x0F);
  EXPECT_EQ(second.read_bytes(1), (std::vector<uint8_t>{0x0F}));
  fs::remove_all(dir);
}

// The time to try a lost device again come while the station busy-waits
// (nobody polls the line): the clock's wait tries it and sleeps, rather
// than return at once for a deadline that stays in the past.
TEST(SerialLine, AReopenDueInAWaitIsTriedThereAndTheWaitSleeps) {
  fs::path dir = fs::temp_directory_path() / ("kenbey-serial-due-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path link = dir / "adapter";
  auto pty = std::make_unique<Pty>();
  fs::create_symlink(pty->path(), link);
  SerialLine line(link.string(), CsMode::kLine);
  line.retry_interval_ns = 50'000'000;
  std::string error;
  ASSERT_TRUE(line.open(error)) << error;
  pty->close();   // unplugged, and not back
  fs::remove(link);
  pollfd p{line.wait_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  line.ready(p.revents);
  ASSERT_FALSE(line.connected());

  host::RealClock clock;
  clock.add_source(&line);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));   // the next try is due
  ASSERT_LE(line.wake_by_ns(), clock.now_ns());
  const int64_t end = clock.now_ns() + 20'000'000;
  while (clock.now_ns() < end) clock.wait_until(end);
  EXPECT_LE(clock.waits, 2u);
  EXPECT_GT(line.wake_by_ns(), end) << "the next try is an interval on";
  fs::remove_all(dir);
}

// An idle line is not read at the yield points after a wait that watched it;
// what comes then, and what comes on a device opened again under the same
// descriptor number, still ends the next wait at once.  A fault hangs until
// CTest's time-out (each wait would last an hour).
TEST(SerialLine, WhatComesAfterAQuietWaitOrOnAReopenedPortEndsTheNextWait) {
  constexpr int64_t kHour = 3600LL * 1'000'000'000;
  fs::path dir = fs::temp_directory_path() / ("kenbey-serial-quiet-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path link = dir / "adapter";
  auto first = std::make_unique<Pty>();
  fs::create_symlink(first->path(), link);
  SerialLine line(link.string(), CsMode::kLine);
  line.retry_interval_ns = 0;
  std::string error;
  ASSERT_TRUE(line.open(error)) << error;
  host::RealClock clock;
  clock.add_source(&line);
  auto wait_for_code = [&](uint8_t expected) {
    clock.wait_until(clock.now_ns() + kHour);
    pc98::ReceivedCode code;
    ASSERT_TRUE(line.receive(code));
    EXPECT_EQ(code.code, expected);
  };

  clock.wait_until(clock.now_ns() + 20'000'000);   // watched, and quiet
  first->write_bytes({0x01});
  line.poll();   // may leave it to the wait
  wait_for_code(0x01);

  const int number = line.wait_fd();
  // The new device and a stand-in for the far end's old number come first:
  // the line's number is the lowest free one at the reopen.
  Pty second;
  first->close();   // unplugged
  const int stand_in = ::open("/dev/null", O_RDONLY);
  fs::remove(link);
  clock.wait_until(clock.now_ns() + kHour);   // the hang-up
  ASSERT_FALSE(line.connected());
  fs::create_symlink(second.path(), link);
  clock.wait_until(clock.now_ns() + 20'000'000);   // tries again, opens, watches
  ::close(stand_in);
  ASSERT_TRUE(line.connected());
  ASSERT_EQ(line.wait_fd(), number) << "the case looked for: the same number, another file";
  second.write_bytes({0x1B});
  wait_for_code(0x1B);
  fs::remove_all(dir);
}

// The termios of the pty's slave, seen through a descriptor of its own.
struct PortMode {
  tcflag_t iflag, oflag, cflag, lflag;
  speed_t ospeed;
  bool operator==(const PortMode&) const = default;
};
PortMode mode_of(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag, cfgetospeed(&t)};
}

TEST(SerialLine, ThePortsOwnSettingsComeBackOnEveryWayOut) {
  // The line closed (a normal end, a fatal error) and released at once (a
  // forced end after a signal, without destructors).
  for (bool forced : {false, true}) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    PortMode before = mode_of(slave);
    {
      SerialLine line(name, CsMode::kLine);
      std::string error;
      ASSERT_TRUE(line.open(error)) << error;
      ASSERT_NE(mode_of(slave), before);
      if (forced) {
        line.release_now();
        EXPECT_EQ(mode_of(slave), before) << "released at once";
      }
    }
    EXPECT_EQ(mode_of(slave), before) << (forced ? "forced" : "closed");
    ::close(slave);
    ::close(master);
  }
}

// A crash too: the handler puts the port's settings back (on a real port
// the custom divisor would otherwise stay for the next program).
[[noreturn]] void crash_with_port_open(const char* name) {
  host::install_signal_handlers();
  SerialLine line(name, CsMode::kLine);
  std::string error;
  if (!line.open(error)) _exit(2);
  std::raise(SIGABRT);
  _exit(0);  // not reached
}

TEST(SerialLineDeathTest, ACrashPutsThePortsSettingsBack) {
  GTEST_FLAG_SET(death_test_style, "fast");   // the child shares the pty
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  PortMode before = mode_of(slave);
  EXPECT_EXIT(crash_with_port_open(name), testing::KilledBySignal(SIGABRT), "crashed");
  EXPECT_EQ(mode_of(slave), before);
  ::close(slave);
  ::close(master);
}

TEST(RtsRelease, DropsOnceTheOutputHasDrainedOrAtTheLimit) {
  using host::RtsRelease;
  constexpr int64_t ms = 1'000'000;
  struct Step {
    int64_t at_ns;
    int queued;
    std::optional<bool> transmitter_empty;
    bool drops;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool timed_out;
  } cases[] = {
      {"nothing waiting", {{0, 0, true, true}}, false},
      {"the queue, then the UART's last character",
       {{0, 3, false, false}, {200 * ms, 0, false, false}, {300 * ms, 0, true, true}}, false},
      {"a port that cannot tell: one character after the queue emptied",
       {{0, 2, std::nullopt, false},
        {100 * ms, 0, std::nullopt, false},
        {100 * ms + RtsRelease::kLastCharacterNs - 1, 0, std::nullopt, false},
        {100 * ms + RtsRelease::kLastCharacterNs, 0, std::nullopt, true}},
       false},
      {"a queue that fills again starts the character over",
       {{0, 0, std::nullopt, false},
        {160 * ms, 1, std::nullopt, false},
        {200 * ms, 0, std::nullopt, false},
        {300 * ms, 0, std::nullopt, false},
        {200 * ms + RtsRelease::kLastCharacterNs, 0, std::nullopt, true}},
       false},
      {"a port that never drains",
       {{0, 40, false, false},
        {RtsRelease::kLimitNs - 1, 40, false, false},
        {RtsRelease::kLimitNs, 40, false, true}},
       true},
  };
  for (const Case& c : cases) {
    RtsRelease release;
    release.request(0);
    for (const Step& step : c.steps) {
      EXPECT_EQ(release.may_drop(step.at_ns, step.queued, step.transmitter_empty), step.drops)
          << c.what << " at " << step.at_ns / ms << " ms";
    }
    EXPECT_FALSE(release.pending()) << c.what;
    EXPECT_EQ(release.timed_out(), c.timed_out) << c.what;
  }
}

// A pty opened by its own name, or through a link that stays as it was,
// is not opened again after a hang-up, even once its number is taken by
// another terminal; a link made anew is.
TEST(SerialLine, AfterAHangUpOnlyTheOperatorsOwnDeviceIsOpenedAgain) {
  fs::path dir = fs::temp_directory_path() / ("kenbey-reopen-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path link = dir / "socat-link";
  for (bool through_link : {false, true}) {
    auto first = std::make_unique<Pty>();
    if (through_link) fs::create_symlink(first->path(), link);
    SerialLine line(through_link ? link.string() : first->path(), CsMode::kLine);
    line.retry_interval_ns = 0;
    std::string error;
    ASSERT_TRUE(line.open(error)) << error;
    first->close();   // hung up
    pollfd p{line.wait_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    line.ready(p.revents);
    ASSERT_FALSE(line.connected());
    std::string notice = line.take_notice();
    EXPECT_EQ(notice.find("a pty is not opened again") != std::string::npos, !through_link)
        << notice;
    // The next terminal that is asked for gets the freed number.
    Pty other;
    for (int i = 0; i < 3; ++i) line.poll();
    EXPECT_FALSE(line.connected()) << (through_link ? "an unchanged link" : "a pty by name")
                                   << " was opened again onto " << other.path();
    if (!through_link) {
      EXPECT_EQ(line.wake_by_ns(), pc98::kNever) << "nothing to try again";
      continue;
    }
    // socat started again: the link made anew (to whichever pty it got).
    Pty again;
    fs::remove(link);
    fs::create_symlink(again.path(), link);
    line.poll();
    EXPECT_TRUE(line.connected());
    EXPECT_EQ(line.take_notice(), "serial line back: " + link.string());
    fs::remove(link);
  }
  fs::remove_all(dir);
}

TEST(SerialPortIdentity, ARealPortIsTheSameDeviceByDriverAndUsbIdentity) {
  // A fake sysfs: ttyUSB0's device is interface 1-1:1.0 of the USB device
  // 1-1, driven by ch341-uart; /dev/ttyUSB0 stands in as a plain file.
  fs::path root = fs::temp_directory_path() / ("kenbey-identity-" + std::to_string(getpid()));
  fs::path usb = root / "devices" / "usb1" / "1-1";
  fs::path port = usb / "1-1:1.0" / "ttyUSB0";
  fs::create_directories(port);
  fs::create_directories(root / "drivers" / "ch341-uart");
  fs::create_directories(root / "drivers" / "pl2303");
  fs::create_directories(root / "ttyUSB0");
  fs::create_directory_symlink(port, root / "ttyUSB0" / "device");
  fs::create_directory_symlink(root / "drivers" / "ch341-uart", port / "driver");
  auto attribute = [](const fs::path& file, const std::string& value) {
    std::ofstream(file) << value << "\n";
  };
  attribute(usb / "idVendor", "1a86");
  attribute(usb / "idProduct", "7523");
  attribute(usb / "serial", "A1B2");
  attribute(usb / "1-1:1.0" / "bInterfaceNumber", "00");
  fs::create_directories(root / "dev");
  std::string path = (root / "dev" / "ttyUSB0").string();
  std::ofstream(path).put('x');

  auto now = [&] { return host::identify_port(path, root.string()); };
  const host::PortIdentity before = now();
  ASSERT_EQ(before.kind, host::PortIdentity::Kind::kPort);
  EXPECT_EQ(before.device, "ch341-uart|1a86:7523 A1B2 interface 00");
  EXPECT_TRUE(host::same_device_back(before, now()));
  attribute(usb / "serial", "C3D4");   // another adapter of the same make
  EXPECT_FALSE(host::same_device_back(before, now()));
  fs::remove(usb / "serial");           // one without a serial number: its USB port
  EXPECT_EQ(now().device, "ch341-uart|1a86:7523 port 1-1 interface 00");
  attribute(usb / "serial", "A1B2");
  fs::remove(port / "driver");
  fs::create_directory_symlink(root / "drivers" / "pl2303", port / "driver");
  EXPECT_FALSE(host::same_device_back(before, now())) << "another driver";
  fs::remove(path);
  EXPECT_EQ(now().kind, host::PortIdentity::Kind::kMissing);
  EXPECT_FALSE(host::same_device_back(before, now()));
  fs::remove_all(root);
}

TEST(ParmrkDecoder, CodesFramingErrorsAndTheEscapedByte) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint8_t, bool>> codes;
    const char* what;
  } cases[] = {
      {{0x05, 0x1F}, {{0x05, false}, {0x1F, false}}, "plain codes"},
      {{0xFF, 0x00, 0x0A}, {{0x0A, true}}, "a framing error"},
      {{0xFF, 0x00, 0x00}, {{0x00, true}}, "a break"},
      {{0xFF, 0xFF}, {{0x1F, false}}, "a data byte 0FFh"},
      {{0x25, 0xFF, 0x00, 0x33, 0x04}, {{0x05, false}, {0x13, true}, {0x04, false}},
       "an error among codes; upper bits dropped"},
  };
  for (const Case& c : cases) {
    host::ParmrkDecoder decoder;
    std::vector<std::pair<uint8_t, bool>> got;
    for (uint8_t b : c.bytes) {
      pc98::ReceivedCode code;
      if (decoder.feed(b, code)) got.emplace_back(code.code, code.framing_error);
    }
    EXPECT_EQ(got, c.codes) << c.what;
  }
}

TEST(SerialDriver, ReadFromSysfsAndRefusedWhereItCannotWork) {
  fs::path root = fs::temp_directory_path() / ("kenbey-sysfs-" + std::to_string(getpid()));
  fs::create_directories(root / "ttyUSB0" / "device");
  fs::create_directories(root / "drivers" / "ftdi_sio");
  fs::create_directory_symlink(root / "drivers" / "ftdi_sio", root / "ttyUSB0" / "device" / "driver");
  fs::path dev = root / "dev";
  fs::create_directories(dev);
  std::ofstream(dev / "ttyUSB0").put('x');
  EXPECT_EQ(host::serial_driver_name((dev / "ttyUSB0").string(), root.string()), "ftdi_sio");
  EXPECT_EQ(host::serial_driver_name("/dev/null", root.string()), "");
  fs::remove_all(root);

  struct Case {
    const char* driver;
    bool refused;
  } cases[] = {{"ftdi_sio", true}, {"cp210x", true}, {"pl2303", false},
               {"ch341-uart", false}, {"serial8250", false}, {"", false}};
  for (const Case& c : cases) {
    std::string why = host::driver_refusal(c.driver);
    EXPECT_EQ(!why.empty(), c.refused) << c.driver;
    if (c.refused) {
      EXPECT_NE(why.find("PL2303"), std::string::npos) << why;
      EXPECT_NE(why.find("CH340"), std::string::npos) << why;
      EXPECT_NE(why.find("16550"), std::string::npos) << why;
    }
  }
}

}  // namespace
