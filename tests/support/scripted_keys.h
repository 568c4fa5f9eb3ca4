// A keyboard for tests: key events at given machine times, moved into the
// machine (through the console's function-key expansion) when they are due.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "pc98/host_interfaces.h"

namespace kenbey_test {

class ScriptedKeys : public pc98::KeyInput {
 public:
  explicit ScriptedKeys(pc98::HostClock& clock) : clock_(clock) {}

  // Keys that can be read at once / from machine time at_ns on.  Bytes are
  // key codes as the console delivers them ("\x1b" ESC, "\r" Enter, "\x05"
  // Ctrl-E).
  void type(const std::string& keys) { type_at(clock_.now_ns(), keys); }
  void type_at(int64_t at_ns, const std::string& keys);
  // A function key (1..10), shifted or not; a cursor key or the like.
  void press(pc98::KeyEvent event) { press_at(clock_.now_ns(), event); }
  void press_at(int64_t at_ns, pc98::KeyEvent event);
  void function_key(int n, bool shift = false);

  // Scripted keys not yet moved into the machine.
  size_t pending() const { return script_.size(); }
  void clear() { script_.clear(); }

  // Once set, standard input counts as ended when the script is used up.
  bool end_after_script = false;

  // pc98::KeyInput
  void poll(pc98::Machine& machine) override;
  int64_t next_due_ns() override;
  bool ended() override { return end_after_script && script_.empty(); }

 private:
  struct Scripted {
    int64_t at_ns;
    pc98::KeyEvent event;
  };
  pc98::HostClock& clock_;
  std::deque<Scripted> script_;
  bool blocked_ = false;  // the keyboard buffer had no room at the last poll
};

}  // namespace kenbey_test
