// A first-in first-out queue that never drops what is pushed: it grows
// (doubling) when full.  The room reserved by the constructor is enough for
// the usual flow, so that a stage allocates nothing then; a caller that
// must bound it (a transmitter's queue) asks size() before it pushes.
// [0] is the oldest value, [size() - 1] the newest.
#pragma once

#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace modem {

template <typename T>
class Fifo {
 public:
  explicit Fifo(size_t reserve = 16) {
    size_t room = 1;
    while (room < reserve) room *= 2;
    values_.resize(room);
  }

  void push(const T& value) {
    if (count_ == values_.size()) grow();
    values_[(first_ + count_) & (values_.size() - 1)] = value;
    ++count_;
  }
  // The oldest value into out, and it leaves the queue; false when empty.
  bool pop(T& out) {
    if (count_ == 0) return false;
    out = std::move(values_[first_]);
    first_ = (first_ + 1) & (values_.size() - 1);
    --count_;
    return true;
  }
  // The oldest value leaves the queue (if there is one).
  void drop_oldest() {
    if (count_ == 0) return;
    first_ = (first_ + 1) & (values_.size() - 1);
    --count_;
  }
  // The newest n values leave the queue (as many as there are).
  void drop_newest(size_t n) { count_ -= n < count_ ? n : count_; }
  void clear() { first_ = count_ = 0; }

  // i from the oldest: 0 is the next pop()'s.
  const T& operator[](size_t i) const { return values_[slot(i)]; }
  T& operator[](size_t i) { return values_[slot(i)]; }
  const T& front() const { return (*this)[0]; }
  T& front() { return (*this)[0]; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Values it holds before it must grow.
  size_t room() const { return values_.size(); }

 private:
  size_t slot(size_t i) const {
    assert(i < count_);
    return (first_ + i) & (values_.size() - 1);
  }
  void grow() {
    std::vector<T> bigger(values_.size() * 2);
    for (size_t i = 0; i < count_; ++i) bigger[i] = std::move(values_[slot(i)]);
    values_ = std::move(bigger);
    first_ = 0;
  }

  std::vector<T> values_;
  size_t first_ = 0, count_ = 0;
};

}  // namespace modem
