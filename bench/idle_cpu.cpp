// The program at rest on the real clock: how much CPU the waiting station
// uses, and how regular its 100 Hz tick is.
//
// Three waits of the station, each for DURATION seconds (default 10):
//   selection screen  line input with no key and no tick (the machine waits
//                     in the host until a key or a signal comes)
//   receive mode      the tick running, the key loop polling the keyboard
//                     status and the log capture, as receive mode does
//   transmit mode     the same with the transmitter keyed: the tick sends a
//                     letters shift every half second on a null line
// For the two with the tick: ticks per second, and the jitter of the tick
// (how far each interval is from 10 ms) at the median, the 99th percentile
// and the worst.
//
//   bench_idle_cpu [DURATION]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/line_engine.h"
#include "host/disk/linux_disk.h"
#include "host/lines/null_line.h"
#include "host/real_clock.h"
#include "log/station_log.h"
#include "pc98/machine.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kTickPeriod = 10'000'000;

// The return key, once, at a given time: ends the selection screen's wait.
class KeyAt : public pc98::KeyInput {
 public:
  explicit KeyAt(int64_t at_ns) : at_ns_(at_ns) {}
  void poll(pc98::Machine& machine) override {
    if (!done_ && host::monotonic_ns() >= at_ns_) {
      machine.keyboard.push(0x0D);
      done_ = true;
    }
  }
  int64_t next_due_ns() override { return done_ ? pc98::kNever : at_ns_; }

 private:
  int64_t at_ns_;
  bool done_ = false;
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// The station's tick handler, timed on the way in.
platform::InterruptHandler station_tick = nullptr;
std::vector<int64_t> tick_times;

void timed_tick() {
  tick_times.push_back(host::monotonic_ns());
  station_tick();
}

void report_cpu(const char* what, double cpu, double wall) {
  std::printf("%-18s CPU %6.3f %% of one core (%.3f s in %.1f s)\n", what, 100.0 * cpu / wall, cpu,
              wall);
}

void report_ticks() {
  if (tick_times.size() < 2) {
    std::printf("%-18s no ticks\n", "");
    return;
  }
  std::vector<double> jitter_ms;
  for (size_t i = 1; i < tick_times.size(); ++i) {
    int64_t interval = tick_times[i] - tick_times[i - 1];
    jitter_ms.push_back(std::llabs(interval - kTickPeriod) / 1e6);
  }
  std::sort(jitter_ms.begin(), jitter_ms.end());
  double seconds = (tick_times.back() - tick_times.front()) / 1e9;
  auto at = [&](double p) { return jitter_ms[static_cast<size_t>(p * (jitter_ms.size() - 1))]; };
  std::printf("%-18s %.2f ticks/s; jitter median %.3f ms, p99 %.3f ms, worst %.3f ms\n", "",
              (tick_times.size() - 1) / seconds, at(0.5), at(0.99), jitter_ms.back());
}

// The key loop of receive and transmit mode, for `duration` nanoseconds.
void key_loop(int64_t duration) {
  int64_t end = host::monotonic_ns() + duration;
  while (host::monotonic_ns() < end) {
    if (platform::dos_keyboard_status()) platform::dos_console_input();
    kenbey::capture_flush_if_due();
  }
}

}  // namespace

int main(int argc, char** argv) {
  double duration_s = argc > 1 ? std::atof(argv[1]) : 10.0;
  int64_t duration = static_cast<int64_t>(duration_s * kSecond);

  host::RealClock clock;
  host::NullLine line;
  host::LinuxDisk disk;
  pc98::Machine machine(clock);
  machine.attach_disk(&disk);
  machine.attach_line(&line);
  platform::attach(&machine);

  // Selection screen: line input until the return key comes.
  {
    KeyAt key(host::monotonic_ns() + duration);
    machine.attach_keys(&key);
    char answer[18];
    double cpu = cpu_seconds();
    int64_t start = host::monotonic_ns();
    platform::dos_line_input(answer, sizeof answer);
    report_cpu("selection screen", cpu_seconds() - cpu, (host::monotonic_ns() - start) / 1e9);
    machine.attach_keys(nullptr);
  }

  kenbey::tick_install();
  kenbey::baud_clock_set();
  kenbey::line_open();
  station_tick = platform::dos_get_vector(0x08);
  platform::dos_set_vector(0x08, timed_tick);
  tick_times.reserve(static_cast<size_t>(duration_s * 120) + 16);

  kenbey::line_enter_receive();
  {
    tick_times.clear();
    double cpu = cpu_seconds();
    int64_t start = host::monotonic_ns();
    key_loop(duration);
    report_cpu("receive mode", cpu_seconds() - cpu, (host::monotonic_ns() - start) / 1e9);
    report_ticks();
  }

  kenbey::line_enter_transmit();
  {
    tick_times.clear();
    double cpu = cpu_seconds();
    int64_t start = host::monotonic_ns();
    key_loop(duration);
    report_cpu("transmit mode", cpu_seconds() - cpu, (host::monotonic_ns() - start) / 1e9);
    report_ticks();
  }

  platform::dos_set_vector(0x08, station_tick);
  kenbey::line_enter_receive();
  kenbey::tick_remove();
  kenbey::line_close();
  platform::attach(nullptr);
  return 0;
}
