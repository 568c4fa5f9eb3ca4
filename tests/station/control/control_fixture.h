// Fixtures for station control: a test station with the station's stores
// reset, a screen watcher that remembers what the display was shown, and an
// operating-cycle fixture that brings up the frame, the tick and the port as
// the operating loop does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "control/station.h"
#include "engine/baudot.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "messages/messages.h"
#include "messages/stores.h"
#include "morse/morse.h"
#include "platform/platform.h"
#include "base/console.h"
#include "base/keys.h"
#include "screen/frame.h"
#include "screen/traffic_window.h"
#include "support/harness.h"
#include "support/ita2_text.h"

namespace kenbey_test {

using namespace kenbey;   // the station under test

// A display that keeps the text of every row it was shown, in order, each
// change once, and lets a test act when a text first appears.
class ScreenWatcher : public pc98::Display {
 public:
  void present(const pc98::TextVram& vram, const pc98::StatusLine&, bool, int, int) override {
    for (int row = 0; row < pc98::TextVram::kRows; ++row) {
      std::string text;
      for (int column = 0; column < pc98::TextVram::kColumns; ++column) {
        int index = row * pc98::TextVram::kColumns + column;
        text += cell_char(vram.chars[index], vram.halves[index]);
      }
      std::vector<std::string>& history = rows[row];
      if (history.empty() || history.back() != text) history.push_back(text);
    }
    if (on_present) on_present();
  }
  // Whether any row shown held the text.
  bool saw(const std::string& text) const {
    for (const auto& history : rows)
      for (const std::string& row : history)
        if (row.find(text) != std::string::npos) return true;
    return false;
  }
  // The distinct texts of one row's columns, in the order they were shown.
  std::vector<std::string> field_history(int row, int column, int length) const {
    std::vector<std::string> fields;
    for (const std::string& text : rows[row]) {
      std::string field = text.substr(column, length);
      if (fields.empty() || fields.back() != field) fields.push_back(field);
    }
    return fields;
  }
  std::vector<std::string> rows[pc98::TextVram::kRows];
  std::function<void()> on_present;
};

// The operator's call sign for the fixtures (MyCall must be writable).
inline char FixtureCall[] = "Q0QQQ";
// The CQ text the built-in messages make of it.
inline const std::string kFixtureCq = "CQ CQ CQ CQ DE Q0QQQ Q0QQQ Q0QQQ \r";

class ControlTest : public ::testing::Test {
 protected:
  ControlTest() {
    station.machine.attach_display(&screen);
    // A test that failed inside a cycle may have left the hardware taken:
    // the new machine starts with nothing hooked and the console's output.
    TickHook = VectorHook{};
    LineHook = VectorHook{};
    output_redirect(0);
    printer_redirect(0);
    MorseSpeed = 0;
    AutoCqSettings = AutoCqSettingsStore{};
    LineColours = LineColourSettings{};
    crtmode = 0;
    std::memset(MemoryBank, 0, sizeof MemoryBank);
    std::memset(FunctionKeyTable, 0, sizeof FunctionKeyTable);
    SerialNumber = 0;
    std::memset(HisCall, '*', kHisCallRoom);
    HisCall[kHisCallRoom] = 0;
    StationLog = nullptr;
    capture_start(0);
    KeyAhead = {};
  }

  // A station run from the command line; the words are the arguments after
  // the program name.
  int run_program(const std::vector<std::string>& words) {
    arguments_.assign(1, "kenbey");
    arguments_.insert(arguments_.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : arguments_) argv.push_back(word.data());
    argv.push_back(nullptr);
    return station_main(static_cast<int>(argv.size()) - 1, argv.data());
  }

  std::string sent_text() const { return decode_codes(station.line.sent_codes()); }

  // The name of today's log on the virtual clock.
  std::string log_name() {
    char name[11];
    log_file_name(name);
    return name;
  }

  TestStation station;
  ScreenWatcher screen;

 private:
  std::vector<std::string> arguments_;
};

// The operating cycle brought up as the operating loop does it, with a log
// file ("test.log") and the capture on it; standard output on NUL.
class CycleTest : public ControlTest {
 protected:
  void SetUp() override {
    MyCall = FixtureCall;
    load_builtin_messages(MyCall);
    main_frame_draw();
    window_reset();
    tick_install();
    baud_clock_set();
    line_open();
    StationLog = platform::file_open("test.log", "a");
    ASSERT_NE(StationLog, nullptr);
    capture_start(static_cast<uint8_t>(platform::file_handle(StationLog)));
    output_redirect(1);
  }
  void TearDown() override {
    output_redirect(0);
    tick_remove();
    line_close();
    capture_flush();
    platform::file_close(StationLog);
    StationLog = nullptr;
    capture_start(0);
  }

  // What receive mode's switch to transmit leaves: the line engine keyed.
  void start_transmission() {
    line_enter_transmit();
    wait_tenths(5);
  }
  // Lets the last queued codes leave the port.
  void let_line_finish() { station.run_for(2 * kSecond); }

  std::string log_text() {
    capture_flush();
    platform::file_flush(StationLog);
    return station.read_file("test.log");
  }
  // The traffic window's rows 1 to 21, trimmed, one line each.
  std::string window_text() const {
    std::string text;
    for (int row = 1; row <= 21; ++row) text += station.row_trimmed(row) + "\n";
    return text;
  }
};

}  // namespace kenbey_test
