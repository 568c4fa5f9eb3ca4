// The keyboard buffer that the console input functions read: key codes as the
// PC-9801 console delivers them, a programmed function key already expanded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc98/ring.h"

namespace pc98 {

class Keyboard {
 public:
  static constexpr size_t kSize = 1024;
  // A full buffer drops the new key, as the BIOS buffer beeps and drops it.
  bool push(uint8_t code) { return codes_.push(code); }
  bool empty() const { return codes_.empty(); }
  size_t size() const { return codes_.size(); }
  uint8_t peek() const { return codes_.front(); }   // the next code; only when !empty()
  uint8_t pop() {
    uint8_t code = codes_.front();
    codes_.drop_front();
    return code;
  }
  void clear() { codes_.clear(); }

 private:
  Ring<uint8_t, kSize> codes_;
};

}  // namespace pc98
