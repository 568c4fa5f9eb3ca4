// A lock-free ring for one producer thread and one consumer thread: how an
// audio callback and the machine's thread hand each other data.  Neither
// side ever waits or allocates; a full ring refuses what does not fit.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace host {

template <typename T, size_t N>
class SpscRing {
  static_assert(N > 0 && (N & (N - 1)) == 0, "the size must be a power of two");

 public:
  // Producer.
  bool push(const T& item) {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= N) return false;
    items_[tail & (N - 1)] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Producer: as many of items[0..n) as fit; returns how many.
  size_t push(const T* items, size_t n) {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    const size_t room = N - (tail - head_.load(std::memory_order_acquire));
    if (n > room) n = room;
    for (size_t i = 0; i < n; ++i) items_[(tail + i) & (N - 1)] = items[i];
    tail_.store(tail + static_cast<uint32_t>(n), std::memory_order_release);
    return n;
  }

  // Consumer: the oldest item without taking it.
  bool peek(T& out) const {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    out = items_[head & (N - 1)];
    return true;
  }
  void drop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  bool pop(T& out) {
    if (!peek(out)) return false;
    drop();
    return true;
  }
  // Consumer: up to max items; returns how many.
  size_t pop(T* out, size_t max) {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    size_t n = tail_.load(std::memory_order_acquire) - head;
    if (n > max) n = max;
    for (size_t i = 0; i < n; ++i) out[i] = items_[(head + i) & (N - 1)];
    head_.store(head + static_cast<uint32_t>(n), std::memory_order_release);
    return n;
  }

  static constexpr size_t capacity() { return N; }

 private:
  std::array<T, N> items_{};
  alignas(64) std::atomic<uint32_t> head_{0};  // next to read (consumer)
  alignas(64) std::atomic<uint32_t> tail_{0};  // next to write (producer)
};

}  // namespace host
