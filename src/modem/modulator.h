// The AFSK transmitter: continuous-phase FSK, one start bit (space), five data
// bits least significant first (1 is mark), one and a half stop bits (mark),
// and mark whenever nothing is queued.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modem/fifo.h"
#include "modem/frame.h"
#include "modem/modem_settings.h"

namespace modem {

class Modulator {
 public:
  explicit Modulator(const ModemSettings& settings, float amplitude = 0.5f);

  // Queue a code (low five bits) behind those already waiting; false when the
  // queue (kQueueSize codes) is full.
  bool send(uint8_t code);
  // Codes waiting, not counting the one on the air.
  size_t queued() const { return queue_.size(); }
  // A character is on the air or waiting.
  bool busy() const { return in_frame_ || !queue_.empty(); }
  // Drop what is waiting; the character on the air is finished.
  void clear_queue() { queue_.clear(); }

  void generate(float* out, size_t n);
  void generate(int16_t* out, size_t n);

  int64_t samples_generated() const { return samples_; }
  const ModemSettings& settings() const { return settings_; }

  static constexpr size_t kQueueSize = 256;

 private:
  float next_sample();
  bool mark_now() const;

  ModemSettings settings_;
  float amplitude_;
  uint32_t phase_ = 0;
  uint32_t mark_step_, space_step_;
  // Half-bit clock: grows by 2 x baud_centi a sample; a half-bit is over when it
  // reaches 100 x sample_rate.
  int64_t clock_ = 0;
  int64_t clock_wrap_;
  int64_t clock_step_;
  bool in_frame_ = false;
  int half_bit_ = 0;
  uint8_t frame_code_ = 0;
  Fifo<uint8_t> queue_{kQueueSize};
  int64_t samples_ = 0;
};

}  // namespace modem
