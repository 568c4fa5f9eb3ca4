// The test station: a PC-9801 model on a virtual clock, attached to the
// platform, with a fake line, a scripted keyboard, a recording buzzer and
// display, a disk on a fresh working directory, and port-write recording.
//
//   kenbey_test::TestStation station;        // attached and chdir'd
//   station.type("abc\x1b");                 // keys readable at once
//   station.run_for(kMillisecond * 500);     // half a second of machine time
//   EXPECT_EQ(station.writes_to(0x32), (std::vector<uint8_t>{0x00, ...}));
//   EXPECT_EQ(station.row_trimmed(3), "CQ CQ");
//
// The platform reaches one machine: the newest TestStation's.  A station made
// while another exists takes the platform over and gives it back when it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/disk/log_disk.h"
#include "pc98/machine.h"
#include "pc98/virtual_clock.h"
#include "support/fake_disk.h"
#include "support/fake_line.h"
#include "support/scripted_keys.h"

namespace kenbey_test {

constexpr int64_t kMicrosecond = 1'000;
constexpr int64_t kMillisecond = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;

class RecordingBuzzer : public pc98::Buzzer {
 public:
  void set(bool on, int64_t at_ns) override { events.emplace_back(on, at_ns); }
  std::vector<std::pair<bool, int64_t>> events;  // (sounding, machine time)
};

class RecordingDisplay : public pc98::Display {
 public:
  void present(const pc98::TextVram&, const pc98::StatusLine& status, bool cursor_visible,
               int cursor_row, int cursor_column) override {
    ++presents;
    last_status = status;
    this->cursor_visible = cursor_visible;
    this->cursor_row = cursor_row;
    this->cursor_column = cursor_column;
  }
  int presents = 0;
  pc98::StatusLine last_status;
  bool cursor_visible = false;
  int cursor_row = 0, cursor_column = 0;
};

// A fresh directory under $TMPDIR, made the working directory for its life;
// the old working directory comes back and the tree is removed afterwards.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

struct PortWrite {
  int64_t at_ns;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite&) const = default;
};

class TestStation {
 public:
  TestStation();
  ~TestStation();
  TestStation(const TestStation&) = delete;
  TestStation& operator=(const TestStation&) = delete;

  TempDirectory directory;
  pc98::VirtualClock clock;
  FakeLine line{clock};
  ScriptedKeys keys{clock};
  RecordingBuzzer buzzer;
  RecordingDisplay display;
  FakeDisk disk;                      // the drive, failing when told to
  host::LogDisk log_disk{disk};       // as the program has it: line 25 told of failures
  pc98::Machine machine{clock};

  // ---- time ----
  int64_t now() { return clock.now_ns(); }
  // Let machine time pass as an idle station does (interrupts delivered,
  // keys and line polled, the display refreshed).
  void run_for(int64_t ns);
  void run_until_time(int64_t at_ns);
  // Idle until `done` holds; false if it did not within max_ns.
  bool run_until(const std::function<bool()>& done, int64_t max_ns = 60 * kSecond);

  // ---- keys ----
  void type(const std::string& keys_text) { keys.type(keys_text); }
  void type_at(int64_t at_ns, const std::string& keys_text) { keys.type_at(at_ns, keys_text); }

  // ---- ports ----
  std::vector<PortWrite> port_writes;  // every OUT, in order
  std::vector<uint8_t> writes_to(uint16_t port) const;
  std::vector<PortWrite> writes_with_time(uint16_t port) const;
  void clear_writes() { port_writes.clear(); }

  // ---- screen ----
  // The character plane of video row 0..24 as text: codes 20h-7Eh as they
  // are, 00h as a blank, 87h (the solid block) as '#', every other code (and
  // each half of a two-byte character) as '~'.
  std::string row_text(int row) const;
  std::string row_trimmed(int row) const;   // without trailing blanks
  std::string screen_text() const;          // 25 trimmed rows, '\n' after each
  std::vector<uint8_t> row_codes(int row) const;  // the low bytes of the cells
  // Text that the row holds at column `column` on, `length` cells long.
  std::string text_at(int row, int column, int length) const;

  // ---- files in the working directory ----
  void write_file(const std::string& name, const std::string& content);
  std::string read_file(const std::string& name) const;
  bool file_exists(const std::string& name) const;

  // Wait guards, so that a test that would hang fails instead (an exception
  // out of the wait, which gtest reports): a station that waits with nothing
  // ever due (no interrupt unmasked, no key or line code to come) fails after
  // one virtual hour with "station waits with nothing due"; any wait past
  // clock.limit_ns (default two virtual hours) fails with "virtual time limit
  // reached".  Raise them for a long scenario.
  static constexpr int64_t kStallLimit = 3600 * kSecond;
  static constexpr int64_t kDefaultTimeLimit = 2 * 3600 * kSecond;

 private:
  TestStation* previous_ = nullptr;
};

// The placeholder of row_text for a cell.
char cell_char(uint16_t cell, uint8_t half);

}  // namespace kenbey_test
