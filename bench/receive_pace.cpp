// The receiver against a steady sender, on the real clock: two line engines
// side by side (two processes), each on a pseudo-terminal set up by the
// serial back end, the far end of one sending a code every 154 ms (one stop
// bit at 45.45 baud), the other's every 150 ms (a sender 2.7 % fast).
// Prints, for each, the largest lag between a code's arrival on the line
// and the character's appearance in the receive path (the window and the
// history are written in one step), and how many codes were lost.
//
//   bench_receive_pace [CODES]      (2000 by default: about 5 minutes)
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/line_engine.h"
#include "host/real_clock.h"
#include "platform/platform.h"
#include "pty_station.h"
#include "support/ita2_text.h"

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// One station's run; prints its line and returns 0 when nothing was lost.
int run(int codes, int64_t period_ns) {
  using namespace kenbey;
  kenbey_bench::PtyStation station;
  if (!station.open()) return 1;
  const int master = station.far_end;
  tick_install();
  baud_clock_set();
  line_open();

  // The far end: letters in turn, each at its own time from the start (a
  // late write does not delay the later ones), its arrival noted.
  std::vector<int64_t> arrival(static_cast<size_t>(codes));
  std::atomic<int> written{0};
  std::thread sender([&] {
    int64_t start = host::monotonic_ns() + 200'000'000;
    for (int i = 0; i < codes; ++i) {
      int64_t at = start + i * period_ns;
      std::this_thread::sleep_for(std::chrono::nanoseconds(at - host::monotonic_ns()));
      uint8_t code = kenbey_test::codes_of(std::string(1, kLetters[i % 26])).back();
      arrival[static_cast<size_t>(i)] = host::monotonic_ns();
      if (write(master, &code, 1) != 1) std::perror("write");
      written.store(i + 1, std::memory_order_release);
    }
  });

  // Letters in turn: each new one at the end of the history is the next.
  int seen = 0;
  int64_t worst = 0;
  char last = 0;
  int64_t quiet_since = host::monotonic_ns();
  while (seen < codes) {
    platform::cpu_halt();
    int64_t now = host::monotonic_ns();
    char newest = history_text()[kHistoryLength - 1];
    if (newest != '*' && newest != last) {
      last = newest;
      if (newest == kLetters[seen % 26] && seen < written.load(std::memory_order_acquire))
        worst = std::max(worst, now - arrival[static_cast<size_t>(seen)]);
      ++seen;
      quiet_since = now;
    }
    // Everything sent and nothing new for two seconds: the rest is lost.
    if (written.load() == codes && now - quiet_since > 2'000'000'000) break;
  }
  sender.join();
  tick_remove();
  line_close();
  platform::attach(nullptr);
  close(master);
  int lost = codes - seen;
  std::printf("sender every %.0f ms: %d codes, largest lag %.1f ms, lost %d, dropped by the line %llu\n",
              period_ns / 1e6, codes, worst / 1e6, lost,
              static_cast<unsigned long long>(station.line->codes_dropped()));
  std::fflush(stdout);
  return lost == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int codes = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int64_t periods[] = {154'000'000, 150'000'000};
  std::vector<pid_t> children;
  for (int64_t period : periods) {
    pid_t pid = fork();
    if (pid == 0) _exit(run(codes, period));
    children.push_back(pid);
  }
  int failures = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
