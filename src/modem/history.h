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
  explicit History(size_t length, const T& fill = T{}) : values_(length > 0 ? length : 1, fill) {}

  // The new newest value; what falls out the other end, pushed length() ago
  // (or the fill), is returned: a delay line of length() samples.
  T push(const T& value) {
    if (++newest_ == values_.size()) newest_ = 0;
    T out = values_[newest_];
    values_[newest_] = value;
    ++pushed_;
    return out;
  }

  // age 0 is the newest value, length() - 1 the oldest kept.
  const T& operator[](size_t age) const { return values_[slot(age)]; }
  T& operator[](size_t age) { return values_[slot(age)]; }

  size_t length() const { return values_.size(); }
  // Values pushed so far: the newest is the stream's value number pushed() - 1.
  int64_t pushed() const { return pushed_; }
  // Whether the stream's value number `index` (0 the first pushed) is still kept.
  bool holds(int64_t index) const {
    return index >= 0 && index < pushed_ && pushed_ - index <= static_cast<int64_t>(values_.size());
  }
  // The stream's value number `index`, which holds(index).
  const T& at(int64_t index) const { return (*this)[static_cast<size_t>(pushed_ - 1 - index)]; }
  T& at(int64_t index) { return (*this)[static_cast<size_t>(pushed_ - 1 - index)]; }

  // Every value `fill` again, nothing pushed.
  void reset(const T& fill = T{}) {
    values_.assign(values_.size(), fill);
    newest_ = 0;
    pushed_ = 0;
  }

 private:
  size_t slot(size_t age) const {
    assert(age < values_.size());
    return newest_ >= age ? newest_ - age : newest_ + values_.size() - age;
  }

  std::vector<T> values_;
  size_t newest_ = 0;
  int64_t pushed_ = 0;
};

}  // namespace modem
