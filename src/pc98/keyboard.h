// The keyboard buffer that the console input functions read: key codes as the
// PC-9801 console delivers them, a programmed function key already expanded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc98 {

class Keyboard {
 public:
  static constexpr size_t kSize = 1024;
  // A full buffer drops the new key, as the BIOS buffer beeps and drops it.
  bool push(uint8_t code) {
    if (count_ == kSize) return false;
    codes_[(head_ + count_) % kSize] = code;
    ++count_;
    return true;
  }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  uint8_t peek() const { return codes_[head_]; }   // the next code; only when !empty()
  uint8_t pop() {
    uint8_t code = codes_[head_];
    head_ = (head_ + 1) % kSize;
    --count_;
    return code;
  }
  void clear() { head_ = count_ = 0; }

 private:
  std::array<uint8_t, kSize> codes_{};
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace pc98
