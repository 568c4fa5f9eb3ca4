#include "pc98/i8253.h"

#include "pc98/host_interfaces.h"

namespace pc98 {

namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;
}

int64_t I8253::edge_time(const Counter& c, uint64_t k) const {
  // Exact rational time of the k-th edge; 128 bits because k * divisor * 1e9
  // leaves 64 bits after a few days.
  __int128 t = static_cast<__int128>(k) * c.divisor * kNsPerSecond / input_hz;
  return c.loaded_ns + static_cast<int64_t>(t);
}

void I8253::set_input_clock(uint32_t hz) {
  if (hz == input_hz) return;
  input_hz = hz;
  for (Counter& c : counters)
    if (c.counting) c.next_edge_ns = edge_time(c, c.edges_taken + 1);
}

void I8253::load(int n, uint32_t raw, int64_t now_ns) {
  Counter& c = counters[n];
  // A count of 0 means 65536, as on the chip.
  c.divisor = raw == 0 ? 65536 : raw;
  c.counting = true;
  c.loaded_ns = now_ns;
  c.edges_taken = 0;
  c.next_edge_ns = edge_time(c, 1);
}

void I8253::write(uint16_t port, uint8_t value, int64_t now_ns) {
  if (port == 0x77) {
    // Control word: bits 7-6 counter, 5-4 access (00 latch), 3-1 mode, 0 BCD.
    int n = value >> 6;
    if (n == 3) return;  // read-back command: the 8253 has none
    Counter& c = counters[n];
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {
      // Counter latch: hold the present count until it has been read.
      c.latch = current_count(c, now_ns);
      c.latched = true;
      c.read_high_next = false;
      return;
    }
    c.access = access;
    c.mode = (value >> 1) & 7;
    c.high_byte_next = false;
    // Writing a control word stops the counter until its new count arrives.
    c.counting = false;
    return;
  }
  if (port != 0x71 && port != 0x73 && port != 0x75) return;
  int n = (port - 0x71) / 2;
  Counter& c = counters[n];
  switch (c.access) {
    case 1: load(n, value, now_ns); break;
    case 2: load(n, static_cast<uint32_t>(value) << 8, now_ns); break;
    default:
      if (!c.high_byte_next) {
        c.low_byte = value;
        c.high_byte_next = true;
      } else {
        c.high_byte_next = false;
        load(n, c.low_byte | (static_cast<uint32_t>(value) << 8), now_ns);
      }
      break;
  }
}

uint16_t I8253::current_count(const Counter& c, int64_t now_ns) const {
  if (!c.counting) return 0;
  int64_t elapsed = now_ns - c.loaded_ns;
  if (elapsed < 0) elapsed = 0;
  __int128 pulses = static_cast<__int128>(elapsed) * input_hz / kNsPerSecond;
  return static_cast<uint16_t>(c.divisor - static_cast<uint64_t>(pulses % c.divisor));
}

uint8_t I8253::read(uint16_t port, int64_t now_ns) {
  if (port != 0x71 && port != 0x73 && port != 0x75) return 0xFF;
  Counter& c = counters[(port - 0x71) / 2];
  uint16_t count = c.latched ? c.latch : current_count(c, now_ns);
  bool high = c.access == 2 || (c.access == 3 && c.read_high_next);
  bool done = c.access != 3 || c.read_high_next;
  if (c.access == 3) c.read_high_next = !c.read_high_next;
  if (done) c.latched = false;
  return high ? static_cast<uint8_t>(count >> 8) : static_cast<uint8_t>(count);
}

uint64_t I8253::take_edges(int n, int64_t now_ns) {
  Counter& c = counters[n];
  if (!c.counting || now_ns < c.next_edge_ns) return 0;
  // The usual case, one edge since the last look: no search.
  int64_t after_next = edge_time(c, c.edges_taken + 2);
  if (now_ns < after_next) {
    ++c.edges_taken;
    c.next_edge_ns = after_next;
    return 1;
  }
  int64_t elapsed = now_ns - c.loaded_ns;
  // Edges at or before now: floor(elapsed * hz / (divisor * 1e9)), then
  // correct for the rounding of edge_time.
  __int128 k = static_cast<__int128>(elapsed) * input_hz /
               (static_cast<__int128>(c.divisor) * kNsPerSecond);
  uint64_t due = static_cast<uint64_t>(k);
  while (edge_time(c, due + 1) <= now_ns) ++due;
  while (due > 0 && edge_time(c, due) > now_ns) --due;
  uint64_t fresh = due > c.edges_taken ? due - c.edges_taken : 0;
  if (due > c.edges_taken) c.edges_taken = due;
  c.next_edge_ns = edge_time(c, c.edges_taken + 1);
  return fresh;
}

int64_t I8253::next_edge_ns(int n) const {
  const Counter& c = counters[n];
  return c.counting ? c.next_edge_ns : kNever;
}

int64_t I8253::period_ns(int n) const {
  const Counter& c = counters[n];
  if (!c.counting) return 0;
  return static_cast<int64_t>(static_cast<__int128>(c.divisor) * kNsPerSecond / input_hz);
}

}  // namespace pc98
