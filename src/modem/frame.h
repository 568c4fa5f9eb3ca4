// The character's geometry on the line, shared by the transmitter and the
// receiver: one start bit (space), five data bits least significant first,
// one and a half stop bits (mark).  Counted in half bits from the start bit's
// beginning, so that the one and a half stop bits are whole numbers.  Senders
// differ in the stop bits (one, 1.42, 1.5, 1.75, two) and a typist's pauses
// lengthen them: a receiver takes at least one and times every character
// from its own start bit.
#pragma once

#include <cstdint>

namespace modem {

struct Frame {
  static constexpr int kDataBits = 5;
  static constexpr int kStartHalfBits = 2;
  static constexpr int kStopHalfBits = 3;
  static constexpr int kHalfBits = kStartHalfBits + 2 * kDataBits + kStopHalfBits;  // 15

  // Where each part lies, in half bits from the start bit's beginning; a
  // receiver reads a bit where a bit-long filter covers it exactly, which is
  // the same count measured from the filter's covering the start bit.
  static constexpr int data_bit(int i) { return kStartHalfBits + 2 * i; }
  static constexpr int kStopBit = kStartHalfBits + 2 * kDataBits;  // 12
  // A bit-long filter 13 half bits on still lies inside the stop bits.
  static constexpr int kStopLate = kStopBit + kStopHalfBits - 2;   // 13
  // The shortest character a sender may send: one stop bit.
  static constexpr int kShortestHalfBits = kStopBit + 2;  // 14

  // The stop lengths senders use, in hundredths of a bit.
  static constexpr int kSenderStops[] = {100, 142, 150, 175, 200};

  // A count of half bits as a span, given a bit's length in any unit
  // (fixed-point samples for the receiver).
  static constexpr int64_t span(int half_bits, int64_t bit) { return half_bits * bit / 2; }
  // One character, start to start, back to back: seven and a half bits.
  static constexpr int64_t period(int64_t bit) { return span(kHalfBits, bit); }
};

}  // namespace modem
