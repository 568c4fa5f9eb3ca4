#include "modem/modulator.h"

#include <cmath>

#include "modem/nco.h"

namespace modem {

Modulator::Modulator(const ModemSettings& settings, float amplitude)
    : settings_(settings),
      amplitude_(amplitude),
      mark_step_(phase_step(settings.mark_tone_hz(), settings.sample_rate)),
      space_step_(phase_step(settings.space_tone_hz(), settings.sample_rate)),
      clock_wrap_(100LL * settings.sample_rate),
      clock_step_(2LL * settings.baud_centi) {}

bool Modulator::send(uint8_t code) {
  if (queue_.size() >= kQueueSize) return false;
  queue_.push(code & 0x1F);
  return true;
}

bool Modulator::mark_now() const {
  if (!in_frame_) return true;
  if (half_bit_ < Frame::kStartHalfBits) return false;  // start bit
  if (half_bit_ >= Frame::kStopBit) return true;         // stop bits
  return (frame_code_ >> ((half_bit_ - Frame::kStartHalfBits) / 2)) & 1;  // data, LSB first
}

float Modulator::next_sample() {
  // Frames start on a sample boundary when the line is idle, so a character
  // queued into silence begins at once.
  if (!in_frame_ && queue_.pop(frame_code_)) {
    in_frame_ = true;
    half_bit_ = 0;
    clock_ = 0;
  }
  const float v = amplitude_ * SineTable::get().sin(phase_);
  phase_ += mark_now() ? mark_step_ : space_step_;
  if (in_frame_) {
    clock_ += clock_step_;
    while (clock_ >= clock_wrap_) {
      clock_ -= clock_wrap_;
      if (++half_bit_ == Frame::kHalfBits) {
        half_bit_ = 0;
        // Back to back: the next start bit follows the stop bits directly,
        // the clock's remainder carried over.
        if (!queue_.pop(frame_code_)) {
          in_frame_ = false;
          clock_ = 0;
          break;
        }
      }
    }
  }
  ++samples_;
  return v;
}

void Modulator::generate(float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = next_sample();
}

void Modulator::generate(int16_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float v = next_sample() * 32767.0f;
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    out[i] = static_cast<int16_t>(std::lrint(v));
  }
}

}  // namespace modem
