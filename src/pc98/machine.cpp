#include "pc98/machine.h"

#include <algorithm>

namespace pc98 {

namespace {

constexpr int64_t kPresentIntervalNs = 20'000'000;   // at most 50 frames a second
constexpr int64_t kIdlePollNs = 250'000'000;         // a wait with nothing due
constexpr int64_t kSpinServeIntervalNs = 5'000'000;  // the line, during a busy loop

// The 8251A's two ports.
constexpr uint16_t kUsartData = 0x30;
constexpr uint16_t kUsartCommandStatus = 0x32;   // mode and command written, status read

// Vector of master IRn on the PC-9801.
constexpr int vector_of(int irq) { return 0x08 + irq; }

// What the 8251A sees with no line attached: a cable to nothing that keeps
// CS on, so that codes go nowhere at the line's pace.
class UnconnectedLine : public Line {
 public:
  void send(uint8_t) override {}
  void set_controls(bool, bool, bool, bool) override {}
  bool cs() override { return true; }
  bool dsr() override { return false; }
  bool receive(ReceivedCode&) override { return false; }
};

UnconnectedLine unconnected_line;

}  // namespace

Machine::Machine(HostClock& host_clock)
    : clock(host_clock), calendar(host_clock), console(vram), dos(*this),
      line25(function_keys) {
  // The 8 MHz family: the 8253 runs at 1.9968 MHz, as bit 7 of 0000:0501h
  // announces.
  low_memory[0x501] = 0x80;
  timer.set_input_clock(I8253::kClock8MHzFamily);
  line_ = &unconnected_line;
  usart.attach(line_);
  // Counter 2 as the BIOS leaves it: 9600 baud x16 for the 8251A.
  usart.set_baud_clock(13, I8253::kClock8MHzFamily);
}

void Machine::attach_line(Line* line) {
  line_ = line ? line : &unconnected_line;
  usart.attach(line_);
  caught_up_ = false;
  quiet_until_ns_ = 0;
}
void Machine::attach_keys(KeyInput* keys) { keys_ = keys; }
void Machine::attach_display(Display* display) {
  display_ = display;
  presented_ = false;
}
void Machine::attach_buzzer(Buzzer* buzzer) { buzzer_ = buzzer; }

int64_t Machine::now_ns() { return clock.now_ns(); }

bool Machine::keys_ended() { return keys_ && keys_->ended(); }

// ---- the board's wiring ----------------------------------------------------

void Machine::update_requests() {
  // The 8251A's RxRDY, TxEMPTY and TxRDY, each gated by its enable in port C
  // of the system 8255, are ORed onto IR4.  The TxRDY pin (unlike the status
  // bit) also needs TxEN.
  uint8_t enables = system_port.port_c;
  bool tx_ready_pin = usart.tx_ready() && (usart.command() & I8251::kTxEnable);
  bool ir4 = (usart.rx_ready() && (enables & I8255::kEnableRxRdy)) ||
             (usart.tx_empty() && (enables & I8255::kEnableTxEmpty)) ||
             (tx_ready_pin && (enables & I8255::kEnableTxRdy));
  pic.set_level(4, ir4);
}

void Machine::rewire_baud_clock() {
  const I8253::Counter& c2 = timer.counters[2];
  if (c2.counting) usart.set_baud_clock(c2.divisor, timer.input_hz);
}

void Machine::catch_up(int64_t now) {
  if (now < quiet_until_ns_) {
    // No tick edge and no end of a character yet: only the line can have
    // brought something (a host line says nothing of when).
    bool was_ready = usart.rx_ready();
    usart.poll_receiver(now);
    if (usart.rx_ready() != was_ready) update_requests();
    return;
  }
  // The 8253's counter 0 output pulses IR0 once a period.  The 8259A latches
  // one request: edges that pass while it is still pending are lost, as they
  // are on the board.
  if (timer.take_edges(0, now) > 0) pic.pulse(0);
  usart.advance(now);
  usart.poll_receiver(now);
  update_requests();
  quiet_until_ns_ = std::min(timer.next_edge_ns(0), usart.next_due_ns());
}

// ---- interrupts --------------------------------------------------------------

void Machine::bring_up_to(int64_t now) {
  // Between two waits the virtual clock stands still, and a station makes
  // dozens of platform calls at one instant: catching up to the same instant
  // again changes nothing unless the 8251A's command or host input came in
  // between.  (On the real clock nearly every call sees a new instant.)
  if (now == caught_up_ns_ && caught_up_) return;
  catch_up(now);
  caught_up_ns_ = now;
  caught_up_ = true;
}

void Machine::service() {
  bring_up_to(clock.now_ns());
  while (interrupt_flag) {
    int irq = pic.pending();
    if (irq < 0) return;
    deliver(irq);
  }
}

void Machine::deliver(int irq) {
  // INTA: the request goes in service; the CPU pushes the flags, clears IF
  // and calls the vector; IRET restores the flags it pushed.
  pic.acknowledge(irq);
  bool saved_flag = interrupt_flag;
  interrupt_flag = false;
  ++delivery_depth_;
  InterruptHandler handler = vectors[vector_of(irq)];
  if (handler) {
    handler();
  } else {
    pic.end_of_interrupt();
  }
  --delivery_depth_;
  interrupt_flag = saved_flag;
  update_requests();
}

// ---- time --------------------------------------------------------------------

int64_t Machine::next_device_event_ns() {
  int64_t due = usart.next_due_ns();
  // A tick edge matters only while IR0 can get through the mask.
  if (!(pic.imr & 0x01)) due = std::min(due, timer.next_edge_ns(0));
  return due;
}

bool Machine::display_dirty() {
  if (!display_) return false;
  if (!presented_) return true;
  if (vram.generation != presented_generation_) return true;
  if (console.cursor_visible != presented_cursor_visible_ ||
      console.cursor_row != presented_cursor_row_ ||
      console.cursor_column != presented_cursor_column_)
    return true;
  return line25.changed(clock.now_ns());
}

int64_t Machine::next_event_ns(int64_t now) {
  int64_t due = next_device_event_ns();
  if (keys_) due = std::min(due, keys_->next_due_ns());
  if (display_ && display_dirty())
    due = std::min(due, std::max(now, last_present_ns_ + kPresentIntervalNs));
  due = std::min(due, line25.next_change_ns(now));
  return due;
}

void Machine::check_stop() {
  if (stop_raised_ || delivery_depth_ != 0 || !stop_requested || !stop_requested()) return;
  stop_raised_ = true;
  interrupt_flag = true;   // the orderly end runs with interrupts as usual
  throw MachineStopped{};
}

void Machine::idle_wait(int64_t no_later_than_ns) {
  check_stop();
  int64_t now = clock.now_ns();
  int64_t due = next_event_ns(now);
  if (due == kNever) {
    // Nothing can happen by itself; host input may still come (the real
    // clock's wait returns early for it).
    if (nothing_due_since_ns_ < 0) nothing_due_since_ns_ = now;
    if (now - nothing_due_since_ns_ >= stall_limit_ns && on_stall) {
      nothing_due_since_ns_ = -1;
      on_stall();
    }
    due = now + kIdlePollNs;
  } else {
    nothing_due_since_ns_ = -1;
  }
  due = std::min(due, no_later_than_ns);
  if (due > now) clock.wait_until(due);
  pump();
  service();
}

void Machine::spin(int64_t ns) {
  check_stop();
  int64_t target = clock.now_ns() + ns;
  for (;;) {
    service();
    int64_t now = clock.now_ns();
    // A busy loop is a yield point too: the line is served (a transmitter
    // unkeys on time during a Morse prompt), though not at every pass of a
    // Morse prompt's thousands of short spins (a sound device's watch takes
    // its library's lock), and the screen keeps up.
    if (line_served_ns_ < 0 || now - line_served_ns_ >= kSpinServeIntervalNs) serve_line(now);
    present_if_due(now);
    if (now >= target) return;
    // Step from device event to device event, so that each happens at its
    // own time, also on the virtual clock.  Short of the next tick edge or
    // character end, service() has just said when that is.
    int64_t event = quiet_until_ns_ > now ? quiet_until_ns_ : next_device_event_ns();
    int64_t next = std::min(std::max(event, now + 1), target);
    clock.wait_until(next);
  }
}

// ---- host side -----------------------------------------------------------------

void Machine::pump() {
  if (keys_) keys_->poll(*this);
  serve_line(clock.now_ns());
  present_if_due(clock.now_ns());
}

void Machine::serve_line(int64_t now_ns) {
  line_served_ns_ = now_ns;
  caught_up_ = false;   // the line may have brought something
  line_->poll();
  line25.take_from(*line_, now_ns);
}

void Machine::present_if_due(int64_t now) {
  if (!display_) return;
  if (presented_ && now - last_present_ns_ < kPresentIntervalNs) return;
  if (!display_dirty()) return;
  StatusLine status = status_line();
  display_->present(vram, status, console.cursor_visible, console.cursor_row,
                    console.cursor_column);
  presented_ = true;
  last_present_ns_ = now;
  presented_generation_ = vram.generation;
  line25.drawn(std::move(status));
  presented_cursor_visible_ = console.cursor_visible;
  presented_cursor_row_ = console.cursor_row;
  presented_cursor_column_ = console.cursor_column;
}

void Machine::notice(const std::string& text, int64_t duration_ns) {
  line25.notice(text, clock.now_ns(), duration_ns);
}

// ---- ports ---------------------------------------------------------------------

uint8_t Machine::port_in(uint16_t port) {
  int64_t now = clock.now_ns();
  bring_up_to(now);
  uint8_t value = 0xFF;
  switch (port) {
    case 0x00:
    case 0x02:
      value = pic.read(port);
      break;
    case kUsartData:
      value = usart.read_data(now);
      break;
    case kUsartCommandStatus:
      value = usart.read_status(now);
      break;
    case 0x31:
    case 0x33:
    case 0x35:
    case 0x37:
      value = system_port.read(port, line_->cs());
      break;
    case 0x71:
    case 0x73:
    case 0x75:
    case 0x77:
      value = timer.read(port, now);
      break;
    default:
      break;  // nothing decodes the address: the bus floats high
  }
  update_requests();
  return value;
}

void Machine::port_out(uint16_t port, uint8_t value) {
  if (port_write_hook) port_write_hook(port, value);
  int64_t now = clock.now_ns();
  bring_up_to(now);
  switch (port) {
    case 0x00:
    case 0x02:
      pic.write(port, value);
      break;
    case kUsartData:
      usart.write_data(value, now);
      quiet_until_ns_ = 0;   // a character may have started
      break;
    case kUsartCommandStatus:
      usart.write_control(value, now);
      quiet_until_ns_ = 0;
      break;
    case 0x31:
    case 0x33:
    case 0x35:
    case 0x37: {
      system_port.write(port, value);
      bool on = system_port.buzzer_on();
      if (on != buzzer_was_on_) {
        buzzer_was_on_ = on;
        if (buzzer_) buzzer_->set(on, now);
      }
      break;
    }
    case 0x71:
    case 0x73:
    case 0x75:
    case 0x77:
      quiet_until_ns_ = 0;   // a new count: its edges are due from now on
      // The BIOS byte describes the board; a test that changes it gets the
      // other clock family's 8253.
      timer.set_input_clock((low_memory[0x501] & 0x80) ? I8253::kClock8MHzFamily
                                                       : I8253::kClock5MHzFamily);
      timer.write(port, value, now);
      if (port == 0x75 || port == 0x77) rewire_baud_clock();
      break;
    default:
      break;
  }
  update_requests();
  // A command may have switched the receiver on at this very instant.
  if (port == kUsartCommandStatus) caught_up_ = false;
}

}  // namespace pc98
