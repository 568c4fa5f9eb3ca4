// The PC-9801 as the station sees it: the chips, text video memory, the
// calendar, MS-DOS and its console, wired together in one place.
//
// One thread.  Interrupts are requests that the machine delivers, by calling
// the handler at the vector, at the next platform call made while the
// interrupt flag is set (service()).  Time comes from the HostClock; devices
// catch up lazily to its present.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "pc98/calendar.h"
#include "pc98/console.h"
#include "pc98/dos.h"
#include "pc98/function_keys.h"
#include "pc98/host_interfaces.h"
#include "pc98/i8251.h"
#include "pc98/i8253.h"
#include "pc98/i8255.h"
#include "pc98/i8259.h"
#include "pc98/keyboard.h"
#include "pc98/line25.h"
#include "pc98/text_vram.h"

namespace pc98 {

using InterruptHandler = void (*)();

// Thrown out of a foreground wait when the host asks the station to stop (a
// signal): like a reset line it cuts the station short wherever it waits, once,
// and the program then runs the station's own orderly end.  The station code
// neither throws nor catches; nothing is thrown while a handler runs.
struct MachineStopped {};

class Machine {
 public:
  explicit Machine(HostClock& clock);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Wiring, once, before the station runs.
  void attach_line(Line* line);
  void attach_keys(KeyInput* keys);
  void attach_display(Display* display);
  void attach_buzzer(Buzzer* buzzer);
  // The drive under MS-DOS; without one no file opens.
  void attach_disk(Disk* disk) { dos.attach_disk(disk); }

  // The interrupt boundary: bring the devices up to now, deliver every due
  // request that the flag, the mask and the in-service register allow, in
  // priority order.  Called on entry to every platform call.
  void service();
  // A waiting call with nothing to do yet: block on the host until the next
  // device event is due or input may have arrived, then service().  Never
  // waits past no_later_than_ns.
  void idle_wait(int64_t no_later_than_ns = kNever);
  // Yield point for the host: pull keys and line input, redraw the screen.
  void pump();

  // A timed busy loop of the CPU: machine time moves on by `ns` while the
  // devices keep running; due interrupts are delivered on the way.
  void spin(int64_t ns);

  int64_t now_ns();
  // The keyboard's host end has ended for good (standard input closed, or a
  // test's script is used up).
  bool keys_ended();
  Line& line() { return *line_; }

  // Ports (IN / OUT).
  uint8_t port_in(uint16_t port);
  void port_out(uint16_t port, uint8_t value);

  // Every OUT, before the chip sees it (tests record the station's writes).
  std::function<void(uint16_t port, uint8_t value)> port_write_hook;

  // CPU interrupt flag.
  bool interrupt_flag = true;
  // The interrupt vector table; master IRn is vector 08h + n.  A null vector
  // stands for the BIOS's own handler, which just ends the interrupt.
  InterruptHandler vectors[256] = {};
  // Conventional memory the station reads (0000:0501h and neighbours).
  std::array<uint8_t, 0x600> low_memory{};

  // Line 25: the console's function-key labels and host notices.
  void notice(const std::string& text, int64_t duration_ns = Line25::kNoticeNs);
  StatusLine status_line() { return line25.status(clock.now_ns()); }

  // A waiting station with nothing that could ever wake it (no interrupt
  // unmasked, no input source): after stall_limit_ns of machine time spent
  // so, on_stall runs.  Off in the program; tests make it fail loudly.
  int64_t stall_limit_ns = kNever;
  std::function<void()> on_stall;

  // Asked at every foreground wait; true once the host wants the station to
  // stop.  Null in tests that never stop.
  std::function<bool()> stop_requested;

  HostClock& clock;
  I8251 usart;
  I8253 timer;
  I8259 pic;
  I8255 system_port;
  TextVram vram;
  Calendar calendar;
  Keyboard keyboard;
  FunctionKeys function_keys;
  Console console;
  Dos dos;
  Line25 line25;

 private:
  void deliver(int irq);
  void check_stop();
  void update_requests();
  // Bring the devices up to now_ns: timer edges, the 8251A's transmitter and
  // receiver, the request lines into the 8259A.
  void catch_up(int64_t now_ns);
  // catch_up unless the devices are already up to now_ns and nothing but
  // time could have changed them.
  void bring_up_to(int64_t now_ns);
  // The next time a device changes by itself (tick edge, end of a character,
  // a code the line may deliver), kNever if none.
  int64_t next_device_event_ns();
  int64_t next_event_ns(int64_t now_ns);
  bool display_dirty();
  void present_if_due(int64_t now_ns);
  // The line's housekeeping (its PTT and RTS, a lost device) and its notices.
  void serve_line(int64_t now_ns);
  void rewire_baud_clock();

  Line* line_ = nullptr;
  KeyInput* keys_ = nullptr;
  Display* display_ = nullptr;
  Buzzer* buzzer_ = nullptr;
  int64_t last_present_ns_ = 0;
  int64_t line_served_ns_ = -1;
  bool presented_ = false;
  uint32_t presented_generation_ = 0;
  bool presented_cursor_visible_ = false;
  int presented_cursor_row_ = -1;
  int presented_cursor_column_ = -1;
  int64_t nothing_due_since_ns_ = -1;
  bool buzzer_was_on_ = false;
  int delivery_depth_ = 0;
  bool stop_raised_ = false;
  // The instant service() last brought the devices up to, and whether nothing
  // has changed since but time (see service()).
  int64_t caught_up_ns_ = -1;
  bool caught_up_ = false;
  // Before this time neither the 8253's counter 0 nor the 8251A changes by
  // itself: catch_up then only polls the line.
  int64_t quiet_until_ns_ = 0;
};

}  // namespace pc98
