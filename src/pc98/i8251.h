// Intel 8251A USART, the PC-9801's RS-232C port: 30h data, 32h mode/command on
// write and status on read.  TxC and RxC both come from 8253 counter 2.
//
// After a reset the chip takes the next byte at 32h as its mode; then, in
// synchronous mode, one or two sync characters; then every byte is a command
// until a command with IR (bit 6) resets it.  That is why a program resets it
// with three 00h and then 40h: whatever state it was left in, the zeros end up
// as a synchronous mode with its two sync characters, or as harmless
// commands, and 40h is then taken as a command.
//
// Mode (asynchronous): bits 1-0 baud factor (01 x1, 10 x16, 11 x64; 00 sync),
//   bits 3-2 character length 5..8, bit 4 parity enable, bit 5 even parity,
//   bits 7-6 stop bits (01 one, 10 one and a half, 11 two).
// Command: bit 0 TxEN, 1 DTR, 2 RxEN, 3 SBRK, 4 ER (error reset), 5 RTS,
//   6 IR (internal reset), 7 EH (enter hunt, sync mode).
// Status: bit 0 TxRDY, 1 RxRDY, 2 TxEMPTY, 3 PE, 4 OE, 5 FE, 6 SYNDET, 7 DSR.
//
// Transmitter: a holding register and a shift register.  The datasheet's
// TxRDY status bit says only that the holding register is empty (the TxRDY
// pin is also gated by TxEN and CTS).  While TxEN is set and the shifter is
// free, the holding register moves into the shifter: the character starts on
// the line (Line::send) and lasts start bit + data bits + parity + stop bits
// at TxC / baud factor.  So codes written whenever TxRDY shows leave back to
// back.  The 8251A's CTS input is tied active on this board; the RS-232C CS
// line reaches the CPU through the 8255 (port 33h bit 6) and programs gate on
// it themselves.
//
// SBRK (a break, the line held spacing) and EH (sync hunt) have nothing to
// drive on a Line and are kept in the command register only.
//
// Receiver: a real 8251A samples each bit in its middle, checks only the
// first stop bit and hands the character over (RxRDY) at once; it then hunts
// for the next start bit.  So it keeps any sender's pace, one with one stop
// bit or a few per cent fast included.  The model does the same with what
// the line has: a code that comes into an empty line is due when it comes
// (never sooner than 6.5 bit times after the previous one was due: start,
// data and half the stop bit); a code that was already waiting behind the
// previous one is due one frame (start, data, one stop bit: 154 ms at 45.45
// baud) after the previous one was due, so that a burst from a pty drains at
// a sender's pace.  Both count from when the previous code was due, never
// from when the program read it.  A code that arrives while RxEN is off is
// lost, as it is on the air.  A code that is due while the program has not
// yet read the previous one waits for the read: the chip would overrun and
// set OE, but the model's CPU is a host process that may be held up for
// longer than a character.
#pragma once

#include <cstdint>

#include "pc98/host_interfaces.h"

namespace pc98 {

class I8251 {
 public:
  static constexpr uint8_t kTxRdy = 0x01;
  static constexpr uint8_t kRxRdy = 0x02;
  static constexpr uint8_t kTxEmpty = 0x04;
  static constexpr uint8_t kParityError = 0x08;
  static constexpr uint8_t kOverrunError = 0x10;
  static constexpr uint8_t kFramingError = 0x20;
  static constexpr uint8_t kSynDet = 0x40;
  static constexpr uint8_t kDsr = 0x80;

  static constexpr uint8_t kTxEnable = 0x01;
  static constexpr uint8_t kDtr = 0x02;
  static constexpr uint8_t kRxEnable = 0x04;
  static constexpr uint8_t kSendBreak = 0x08;
  static constexpr uint8_t kErrorReset = 0x10;
  static constexpr uint8_t kRts = 0x20;
  static constexpr uint8_t kInternalReset = 0x40;
  static constexpr uint8_t kEnterHunt = 0x80;

  enum class State : uint8_t { kMode, kSyncChar1, kSyncChar2, kCommand };

  // The line behind the chip; never null once the machine is wired.
  void attach(Line* line) { line_ = line; }
  // TxC/RxC: the 8253's input clock over counter 2's divisor.
  void set_baud_clock(uint32_t divisor, uint32_t input_hz);

  // Port access at machine time now_ns.
  void write_control(uint8_t value, int64_t now_ns);  // 32h
  void write_data(uint8_t value, int64_t now_ns);     // 30h
  uint8_t read_status(int64_t now_ns);                // 32h
  uint8_t read_data(int64_t now_ns);                  // 30h

  // Bring the transmitter up to now_ns (characters end, the next one starts).
  void advance(int64_t now_ns);
  // Take what the line has delivered, as the receiver allows.
  void poll_receiver(int64_t now_ns);
  // The next time the chip changes by itself or may take a code: kNever if
  // nothing is due.
  int64_t next_due_ns();

  // One character on the line (start, data, parity, stop bits), rounded down.
  int64_t character_ns() const { return character_ns_; }
  // The receiver's pace: one frame with a single stop bit (a burst drains
  // at it), and the closest two codes can follow each other.
  int64_t receive_frame_ns() const { return receive_frame_ns_; }
  int64_t receive_spacing_ns() const { return receive_spacing_ns_; }
  int64_t bit_ns() const;

  // Outputs that the board wires to the 8255 and the 8259A.
  bool rx_ready() const { return status_ & kRxRdy; }
  bool tx_ready() const { return !holding_full_; }
  bool tx_empty() const { return !holding_full_ && !shifting_; }

  State state() const { return state_; }
  uint8_t mode() const { return mode_; }
  uint8_t command() const { return command_; }

 private:
  void reset();
  void start_character(int64_t at_ns);
  void recompute_timing();
  uint8_t data_mask() const;
  void report_controls();

  Line* line_ = nullptr;
  State state_ = State::kMode;  // as after power-on reset
  uint8_t mode_ = 0;
  uint8_t command_ = 0;
  uint8_t status_ = kTxRdy | kTxEmpty;  // error and RxRDY bits live here

  bool holding_full_ = false;
  uint8_t holding_ = 0;
  bool shifting_ = false;
  int64_t shift_end_ns_ = 0;

  bool receiver_on() const { return state_ == State::kCommand && (command_ & kRxEnable); }
  bool take_from_line(int64_t now_ns);

  uint8_t received_ = 0;              // the data register
  // The code coming in from the line, complete at incoming_due_ns_.
  bool incoming_ = false;
  ReceivedCode incoming_code_;
  int64_t incoming_due_ns_ = 0;
  int64_t last_due_ns_ = -kNever;     // when the previous code was due
  bool line_was_empty_ = true;        // the line had nothing when last asked
  int64_t line_empty_at_ns_ = -1;     // ... at this time

  uint32_t baud_divisor_ = 13;         // 9600 baud x16, as the BIOS leaves it
  uint32_t baud_input_hz_ = 1'996'800;
  int64_t character_ns_ = 0;
  int64_t receive_frame_ns_ = 0;
  int64_t receive_spacing_ns_ = 0;
};

}  // namespace pc98
