// The last N values of a stream, indexed back from the newest: [0] is the
// newest, [N - 1] the oldest still kept (not of bool: a vector<bool> holds
// no references).  The delay lines and the per-sample
// memories of the receiver's stages are one of these.  Allocated once, by
// the constructor; push() allocates nothing.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace modem {

template <typename T>
class History {
 public:
  // Holds `length` values (at least one), all `fill` until pushed over.
  explicit History(size_t length, const T& fill = T{}) : length_(length > 0 ? length : 1) {
    // Stored in a power of two, so that a value's place is its number masked.
    size_t room = 1;
    while (room < length_) room *= 2;
    values_.assign(room, fill);
    mask_ = room - 1;
  }

  // The new newest value; what falls out the other end, pushed length() ago
  // (or the fill), is returned: a delay line of length() samples.
  T push(const T& value) {
    T out = values_[static_cast<size_t>(pushed_ - static_cast<int64_t>(length_)) & mask_];
    values_[static_cast<size_t>(pushed_) & mask_] = value;
    ++pushed_;
    return out;
  }

  // age 0 is the newest value, length() - 1 the oldest kept.
  const T& operator[](size_t age) const { return at(pushed_ - 1 - static_cast<int64_t>(age)); }
  T& operator[](size_t age) { return at(pushed_ - 1 - static_cast<int64_t>(age)); }

  size_t length() const { return length_; }
  // Values pushed so far: the newest is the stream's value number pushed() - 1.
  int64_t pushed() const { return pushed_; }
  // Whether the stream's value number `index` (0 the first pushed) is still kept.
  bool holds(int64_t index) const {
    return index >= 0 && index < pushed_ && pushed_ - index <= static_cast<int64_t>(length_);
  }
  // The stream's value number `index`, within length() of the newest: one
  // that holds(index), or before the first value pushed, the fill.
  const T& at(int64_t index) const { return values_[place(index)]; }
  T& at(int64_t index) { return values_[place(index)]; }

  // Every value `fill` again, nothing pushed.
  void reset(const T& fill = T{}) {
    values_.assign(values_.size(), fill);
    pushed_ = 0;
  }

 private:
  size_t place(int64_t index) const {
    assert(index < pushed_ && pushed_ - 1 - index < static_cast<int64_t>(length_));
    return static_cast<size_t>(index) & mask_;
  }

  size_t length_;
  std::vector<T> values_;
  size_t mask_ = 0;
  int64_t pushed_ = 0;
};

}  // namespace modem
