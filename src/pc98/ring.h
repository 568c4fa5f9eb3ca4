// A first-in first-out ring of fixed size for one thread: the keyboard
// buffer, the codes a line has received.  A full ring refuses what does not
// fit; nothing is overwritten.  (Between an audio callback and the machine's
// thread the lock-free host::SpscRing does the job.)
#pragma once

#include <array>
#include <cstddef>

namespace pc98 {

template <typename T, size_t N>
class Ring {
  static_assert(N > 0, "a ring holds something");

 public:
  bool push(const T& item) {
    if (count_ == N) return false;
    items_[(head_ + count_) % N] = item;
    ++count_;
    return true;
  }
  // The oldest item; only when !empty().
  const T& front() const { return items_[head_]; }
  void drop_front() {
    head_ = (head_ + 1) % N;
    --count_;
  }
  bool pop(T& out) {
    if (count_ == 0) return false;
    out = front();
    drop_front();
    return true;
  }
  void clear() { head_ = count_ = 0; }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  static constexpr size_t capacity() { return N; }

 private:
  std::array<T, N> items_{};
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace pc98
