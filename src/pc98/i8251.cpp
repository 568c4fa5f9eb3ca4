#include "pc98/i8251.h"

#include <algorithm>

namespace pc98 {

namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;

int baud_factor(uint8_t mode) {
  switch (mode & 0x03) {
    case 0x01: return 1;
    case 0x02: return 16;
    case 0x03: return 64;
    default: return 1;  // synchronous: one bit per clock
  }
}
}  // namespace

void I8251::set_baud_clock(uint32_t divisor, uint32_t input_hz) {
  baud_divisor_ = divisor == 0 ? 65536 : divisor;
  baud_input_hz_ = input_hz;
  recompute_timing();
}

int64_t I8251::bit_ns() const {
  return static_cast<int64_t>(static_cast<__int128>(baud_factor(mode_)) * baud_divisor_ *
                              kNsPerSecond / baud_input_hz_);
}

void I8251::recompute_timing() {
  int data_bits = 5 + ((mode_ >> 2) & 3);
  int parity = (mode_ & 0x10) ? 1 : 0;
  int half_bits;
  if ((mode_ & 0x03) == 0) {
    half_bits = 2 * (data_bits + parity);  // synchronous: no start or stop bits
  } else {
    int stop_halves = 2;  // 01: one stop bit (00 is not a valid setting)
    if ((mode_ >> 6) == 2) stop_halves = 3;
    if ((mode_ >> 6) == 3) stop_halves = 4;
    half_bits = 2 * (1 + data_bits + parity) + stop_halves;
  }
  auto halves_ns = [this](int halves) {
    return static_cast<int64_t>(static_cast<__int128>(halves) * baud_factor(mode_) *
                                baud_divisor_ * kNsPerSecond / (2 * baud_input_hz_));
  };
  character_ns_ = halves_ns(half_bits);
  // The receiver checks the first stop bit only, in its middle.
  int frame_halves = (mode_ & 0x03) == 0 ? half_bits : 2 * (1 + data_bits + parity) + 2;
  receive_frame_ns_ = halves_ns(frame_halves);
  receive_spacing_ns_ = halves_ns((mode_ & 0x03) == 0 ? half_bits : frame_halves - 1);
}

uint8_t I8251::data_mask() const {
  int data_bits = 5 + ((mode_ >> 2) & 3);
  return static_cast<uint8_t>((1u << data_bits) - 1);
}

void I8251::report_controls() {
  if (!line_) return;
  line_->set_controls(command_ & kTxEnable, command_ & kRts, command_ & kDtr,
                      command_ & kRxEnable);
}

void I8251::reset() {
  // Back to waiting for a mode byte, command register cleared, the
  // transmission cut short, the receiver's flags cleared.
  state_ = State::kMode;
  command_ = 0;
  status_ = kTxRdy | kTxEmpty;
  holding_full_ = false;
  shifting_ = false;
  incoming_ = false;
}

void I8251::write_control(uint8_t value, int64_t now_ns) {
  advance(now_ns);
  switch (state_) {
    case State::kMode:
      mode_ = value;
      recompute_timing();
      if ((value & 0x03) == 0) {
        // Synchronous mode: bit 7 set means a single sync character.
        state_ = (value & 0x80) ? State::kSyncChar2 : State::kSyncChar1;
      } else {
        state_ = State::kCommand;
      }
      return;
    case State::kSyncChar1:
      state_ = State::kSyncChar2;
      return;
    case State::kSyncChar2:
      state_ = State::kCommand;
      return;
    case State::kCommand:
      break;
  }
  if (value & kInternalReset) {
    reset();
    report_controls();
    return;
  }
  uint8_t was = command_;
  command_ = value & static_cast<uint8_t>(~(kErrorReset | kInternalReset));
  if (value & kErrorReset)
    status_ &= static_cast<uint8_t>(~(kParityError | kOverrunError | kFramingError));
  // A receiver switched off drops the character coming in.
  if (!(command_ & kRxEnable) && (was & kRxEnable)) incoming_ = false;
  report_controls();
  advance(now_ns);  // TxEN may let a waiting code go
}

void I8251::write_data(uint8_t value, int64_t now_ns) {
  advance(now_ns);
  // A write while the holding register is full replaces its code, as on the
  // chip: the earlier code is lost.
  holding_ = value;
  holding_full_ = true;
  advance(now_ns);
}

uint8_t I8251::read_status(int64_t now_ns) {
  advance(now_ns);
  uint8_t status = status_ & static_cast<uint8_t>(kRxRdy | kParityError | kOverrunError |
                                                  kFramingError);
  if (!holding_full_) status |= kTxRdy;
  if (tx_empty()) status |= kTxEmpty;
  if (line_ && line_->dsr()) status |= kDsr;
  return status;
}

uint8_t I8251::read_data(int64_t now_ns) {
  advance(now_ns);
  status_ &= static_cast<uint8_t>(~kRxRdy);
  return received_;
}

void I8251::start_character(int64_t at_ns) {
  uint8_t code = holding_ & data_mask();
  holding_full_ = false;
  shifting_ = true;
  shift_end_ns_ = at_ns + character_ns_;
  if (line_) line_->send(code);
}

void I8251::advance(int64_t now_ns) {
  for (;;) {
    int64_t start_ns = now_ns;
    if (shifting_) {
      if (shift_end_ns_ > now_ns) return;
      shifting_ = false;
      start_ns = shift_end_ns_;  // the next character follows without a gap
    }
    if (!holding_full_ || !(command_ & kTxEnable) || state_ != State::kCommand) return;
    start_character(start_ns);
  }
}

bool I8251::take_from_line(int64_t now_ns) {
  ReceivedCode code;
  if (!line_->receive(code)) {
    line_was_empty_ = true;
    line_empty_at_ns_ = now_ns;
    return false;
  }
  incoming_ = true;
  incoming_code_ = code;
  incoming_due_ns_ = line_was_empty_ ? std::max(now_ns, last_due_ns_ + receive_spacing_ns_)
                                     : last_due_ns_ + receive_frame_ns_;
  line_was_empty_ = false;
  return true;
}

void I8251::poll_receiver(int64_t now_ns) {
  if (!line_) return;
  if (!receiver_on()) {
    // Nobody listens: what the line delivers now is lost.
    ReceivedCode code;
    while (line_->receive(code)) {
    }
    line_was_empty_ = true;
    return;
  }
  if (!incoming_ && !take_from_line(now_ns)) return;
  if (now_ns < incoming_due_ns_ || (status_ & kRxRdy)) return;
  received_ = incoming_code_.code & data_mask();
  status_ |= kRxRdy;
  if (incoming_code_.framing_error) status_ |= kFramingError;
  last_due_ns_ = incoming_due_ns_;
  incoming_ = false;
  // The next code may be waiting already: its frame follows this one's.
  take_from_line(now_ns);
}

int64_t I8251::next_due_ns() {
  int64_t due = kNever;
  if (shifting_) due = shift_end_ns_;
  if (!receiver_on() || !line_) return due;
  if (incoming_) {
    // Behind an unread code it waits for the read, which is a port access.
    if (!(status_ & kRxRdy)) due = std::min(due, incoming_due_ns_);
    return due;
  }
  int64_t line_due = line_->next_due_ns();
  // A line that promised a code it then did not have is not asked again
  // for that moment (no busy loop on it).
  if (line_due != kNever && line_due >= line_empty_at_ns_)
    due = std::min(due, line_due);
  return due;
}

}  // namespace pc98
