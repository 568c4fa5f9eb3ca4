/*
 * Builds the simulated machine that the tests run on, moves its time forward and turns its video
 * memory into comparable text. The constructor attaches the fake devices, logs port writes and
 * makes this station the active one; the destructor hands the platform back to the station before
 * it. Time moves only as the machine waits, so a test drives it through the run functions.
 */
#include "support/harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/attach.h"

namespace kenbey_test {

namespace fs = std::filesystem;

namespace {
TestStation* active_station = nullptr;
}  // namespace

// ---- TempDirectory ---------------------------------------------------------

TempDirectory::TempDirectory() {
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "kenbey-test-XXXXXX").string();
  // mkdtemp() writes the final name over the X's, so it needs a writable copy with its own
  // terminating zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary directory");
  path_ = buffer.data();
  fs::current_path(path_);
}

TempDirectory::~TempDirectory() {
  // Errors are swallowed because a destructor must not throw. The working directory is changed
  // back first, so the one being removed is no longer in use.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

// ---- TestStation -----------------------------------------------------------

TestStation::TestStation() {
  machine.attach_line(&line);
  machine.attach_keys(&keys);
  machine.attach_buzzer(&buzzer);
  machine.attach_display(&display);
  machine.attach_disk(&log_disk);
  log_disk.attach_machine(&machine);
  machine.port_write_hook = [this](uint16_t port, uint8_t value) {
    port_writes.push_back({clock.now_ns(), port, value});
  };
  machine.stall_limit_ns = kStallLimit;
  // Throwing ends a wait that nothing can finish, so the test fails instead of hanging.
  machine.on_stall = [] { throw std::runtime_error("station waits with nothing due"); };
  clock.limit_ns = kDefaultTimeLimit;
  // Stations form a stack through this pointer, so they must be destroyed in the reverse order of
  // their creation.
  previous_ = active_station;
  active_station = this;
  platform::attach(&machine);
}

TestStation::~TestStation() {
  active_station = previous_;
  platform::attach(previous_ ? &previous_->machine : nullptr);
}

void TestStation::run_until_time(int64_t at_ns) {
  // Handles what is already due even when at_ns has been reached and the loop does not run.
  machine.service();
  while (clock.now_ns() < at_ns) machine.idle_wait(at_ns);
}

void TestStation::run_for(int64_t ns) { run_until_time(clock.now_ns() + ns); }

bool TestStation::run_until(const std::function<bool()>& done, int64_t max_ns) {
  int64_t end = clock.now_ns() + max_ns;
  // The condition is checked before the time, so it is tested at least once, and success right at
  // the limit still counts.
  while (!done()) {
    if (clock.now_ns() >= end) return false;
    machine.idle_wait();
  }
  return true;
}

std::vector<uint8_t> TestStation::writes_to(uint16_t port) const {
  std::vector<uint8_t> values;
  for (const PortWrite& w : port_writes)
    if (w.port == port) values.push_back(w.value);
  return values;
}

std::vector<PortWrite> TestStation::writes_with_time(uint16_t port) const {
  std::vector<PortWrite> writes;
  for (const PortWrite& w : port_writes)
    if (w.port == port) writes.push_back(w);
  return writes;
}

// ---- screen ------------------------------------------------------------------

char cell_char(uint16_t cell, uint8_t half) {
  if (half != pc98::TextVram::kSingle) return '~';
  uint8_t code = static_cast<uint8_t>(cell & 0xFF);
  // Tested before the low byte is used, or 0x2141 would pass for an 'A'.
  if (cell > 0xFF) return '~';
  // Cells of 0 and spaces read the same; tests that must tell them apart look at the cell code.
  if (code == 0x00) return ' ';
  if (code == 0x87) return '#';
  if (code < 0x20 || code > 0x7E) return '~';
  return static_cast<char>(code);
}

std::string TestStation::row_text(int row) const {
  std::string text;
  for (int column = 0; column < pc98::TextVram::kColumns; ++column) {
    int index = row * pc98::TextVram::kColumns + column;
    text += cell_char(machine.vram.chars[index], machine.vram.halves[index]);
  }
  return text;
}

std::string TestStation::row_trimmed(int row) const {
  std::string text = row_text(row);
  size_t end = text.find_last_not_of(' ');
  // A blank row has no last character to find and gives an empty string.
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string TestStation::screen_text() const {
  std::string text;
  for (int row = 0; row < pc98::TextVram::kRows; ++row) text += row_trimmed(row) + "\n";
  return text;
}

std::vector<uint8_t> TestStation::row_codes(int row) const {
  std::vector<uint8_t> codes;
  for (int column = 0; column < pc98::TextVram::kColumns; ++column)
    codes.push_back(static_cast<uint8_t>(machine.vram.cell(row, column) & 0xFF));
  return codes;
}

std::string TestStation::text_at(int row, int column, int length) const {
  return row_text(row).substr(column, length);
}

// ---- files -------------------------------------------------------------------

void TestStation::write_file(const std::string& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string TestStation::read_file(const std::string& name) const {
  // A missing file reads as an empty string, just like an empty one; file_exists() tells them
  // apart.
  std::ifstream in(name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TestStation::file_exists(const std::string& name) const { return fs::exists(name); }

}  // namespace kenbey_test
