// Intel 8253 programmable interval timer, as wired on the PC-9801:
//   counter 0 -> IR0 of the master 8259A (the system tick),
//   counter 1 -> the speaker's tone (not used here),
//   counter 2 -> TxC/RxC of the RS-232C 8251A (its x16 baud clock).
// Ports: 71h counter 0, 73h counter 1, 75h counter 2, 77h control word.
//
// The counters are not clocked one input pulse at a time: each keeps the time
// it was loaded and computes its output edges from there in integer
// nanoseconds, edge k at load + floor(k * divisor * 1e9 / input_hz), so a
// 100 Hz tick never drifts.
#pragma once

#include <cstdint>

namespace pc98 {

class I8253 {
 public:
  // The two input clocks of the PC-9801 families (bit 7 of 0000:0501h).
  static constexpr uint32_t kClock8MHzFamily = 1'996'800;   // bit 7 set
  static constexpr uint32_t kClock5MHzFamily = 2'457'600;   // bit 7 clear

  struct Counter {
    uint32_t divisor = 0;       // 1..65536 once loaded; 0 = never loaded
    uint8_t mode = 3;           // control word bits 3-1
    uint8_t access = 3;         // control word bits 5-4: 1 low, 2 high, 3 low then high
    bool high_byte_next = false;
    uint8_t low_byte = 0;       // the low byte waiting for its high byte
    bool counting = false;
    int64_t loaded_ns = 0;      // time the divisor took effect
    uint64_t edges_taken = 0;   // output edges already reported
    int64_t next_edge_ns = 0;   // edge edges_taken + 1 (valid while counting)
    bool latched = false;       // a counter latch command holds `latch`
    uint16_t latch = 0;
    bool read_high_next = false;
  };

  void set_input_clock(uint32_t hz);

  // Port access; `now_ns` is the machine time of the access.
  void write(uint16_t port, uint8_t value, int64_t now_ns);
  uint8_t read(uint16_t port, int64_t now_ns);

  // Output edges of counter n that fell due up to now_ns since the last call
  // (0 when none).
  uint64_t take_edges(int n, int64_t now_ns);
  // Time of counter n's next output edge after those taken, kNever if it is
  // not counting.
  int64_t next_edge_ns(int n) const;
  // The time between two output edges of counter n in nanoseconds, rounded
  // down (0 when not counting).
  int64_t period_ns(int n) const;

  uint32_t input_hz = kClock8MHzFamily;
  Counter counters[3];

 private:
  int64_t edge_time(const Counter& c, uint64_t k) const;
  uint16_t current_count(const Counter& c, int64_t now_ns) const;
  void load(int n, uint32_t raw, int64_t now_ns);
};

}  // namespace pc98
