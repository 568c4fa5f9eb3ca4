// The longest path of the tick: a received character that scrolls the traffic
// window (3200 bytes of video memory moved), moves the 2000-byte history,
// goes into the log capture, and a clock refresh on the same tick.  Runs on
// the machine model with a virtual clock and times tick_handler itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/baudot.h"
#include "engine/line_engine.h"
#include "host/disk/linux_disk.h"
#include "host/lines/null_line.h"
#include "log/station_log.h"
#include "pc98/machine.h"
#include "pc98/virtual_clock.h"
#include "platform/attach.h"
#include "platform/platform.h"
#include "screen/status_cells.h"
#include "screen/traffic_window.h"

namespace {


double percentile(std::vector<double>& sorted, double p) {
  size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

}  // namespace

int main() {
  using namespace kenbey;
  pc98::VirtualClock clock;
  host::LinuxDisk disk;
  pc98::Machine machine(clock);
  machine.attach_disk(&disk);
  host::NullLine line;
  machine.attach_line(&line);
  platform::attach(&machine);

  tick_install();
  baud_clock_set();
  line_open();   // receive direction
  // The capture on a real handle keeps the append path honest; its buffer is
  // emptied by hand below, never written.
  capture_start(3);

  constexpr int kWarmUp = 2000;   // first touches of the stores and the planes
  constexpr int kRuns = 20000;
  std::vector<double> scroll_us, plain_us;
  scroll_us.reserve(kRuns);
  plain_us.reserve(kRuns);
  for (int i = -kWarmUp; i < kRuns; ++i) {
    bool scroll = (i & 1) == 0;
    TrafficWindow.row = scroll ? 21 : 10;
    TrafficWindow.column = scroll ? 79 : 40;
    ShiftState = LTRS;
    ReceiveRing.codes[ReceiveRing.put] = 0x03;   // A
    ReceiveRing.put = static_cast<uint16_t>((ReceiveRing.put + 1) % kReceiveRingSize);
    ClockPrescaler = 11;   // a clock refresh on this tick too
    ClockLastSecond = 0xFF;   // and one that redraws
    TrafficCapture.pending = 0;

    platform::cpu_disable();   // as the interrupt entry leaves it
    auto start = std::chrono::steady_clock::now();
    tick_handler();
    auto end = std::chrono::steady_clock::now();
    platform::cpu_enable();
    double us = std::chrono::duration<double, std::micro>(end - start).count();
    if (i >= 0) (scroll ? scroll_us : plain_us).push_back(us);
  }

  tick_remove();
  line_close();

  std::sort(scroll_us.begin(), scroll_us.end());
  std::sort(plain_us.begin(), plain_us.end());
  std::printf("tick_handler, received character with clock refresh (%d runs each)\n", kRuns / 2);
  std::printf("  %-22s %9s %9s %9s %9s\n", "", "median", "p99", "p99.9", "max");
  std::printf("  %-22s %8.2f us %6.2f us %6.2f us %6.2f us\n", "scrolling the window",
              percentile(scroll_us, 0.5), percentile(scroll_us, 0.99), percentile(scroll_us, 0.999),
              scroll_us.back());
  std::printf("  %-22s %8.2f us %6.2f us %6.2f us %6.2f us\n", "within a row", percentile(plain_us, 0.5),
              percentile(plain_us, 0.99), percentile(plain_us, 0.999), plain_us.back());
  std::printf("  tick period 10000 us; aim: under 50 us\n");
  return 0;
}
