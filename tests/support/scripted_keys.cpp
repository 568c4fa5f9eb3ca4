#include "support/scripted_keys.h"

#include <algorithm>

#include "pc98/machine.h"

namespace kenbey_test {

namespace {
// Room kept for the longest function-key text, so an expansion is never cut.
constexpr size_t kExpansionRoom = 16;
}  // namespace

void ScriptedKeys::type_at(int64_t at_ns, const std::string& keys) {
  for (unsigned char c : keys) {
    pc98::KeyEvent event;
    event.kind = pc98::KeyEvent::kByte;
    event.value = c;
    press_at(at_ns, event);
  }
}

void ScriptedKeys::press_at(int64_t at_ns, pc98::KeyEvent event) {
  if (!script_.empty()) at_ns = std::max(at_ns, script_.back().at_ns);
  script_.push_back({at_ns, event});
}

void ScriptedKeys::function_key(int n, bool shift) {
  pc98::KeyEvent event;
  event.kind = shift ? pc98::KeyEvent::kShiftFunction : pc98::KeyEvent::kFunction;
  event.value = static_cast<uint8_t>(n);
  press(event);
}

void ScriptedKeys::poll(pc98::Machine& machine) {
  blocked_ = false;
  while (!script_.empty() && script_.front().at_ns <= clock_.now_ns()) {
    // A typist waits for the station rather than overflow its buffer.
    if (machine.keyboard.size() + kExpansionRoom > pc98::Keyboard::kSize) {
      blocked_ = true;
      return;
    }
    machine.function_keys.expand(script_.front().event, machine.keyboard);
    script_.pop_front();
  }
}

int64_t ScriptedKeys::next_due_ns() {
  if (script_.empty() || blocked_) return pc98::kNever;
  return script_.front().at_ns;
}

}  // namespace kenbey_test
