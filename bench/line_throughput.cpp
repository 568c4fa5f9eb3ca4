// The line's throughput with text queued: 300 characters (about a minute of
// line time) through the real transmit path, on a pseudo-terminal set up by
// the serial back end, on the real clock.  Prints codes per second at the
// far end against the line's limit of 45.45 / 7.5 = 6.06, and how much of
// the time the line was busy.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/line_engine.h"
#include "host/real_clock.h"
#include "platform/platform.h"
#include "pty_station.h"

int main(int argc, char** argv) {
  using namespace kenbey;
  int characters = argc > 1 ? std::atoi(argv[1]) : 300;
  kenbey_bench::PtyStation station;
  if (!station.open()) return 1;
  const int master = station.far_end;

  tick_install();
  baud_clock_set();
  line_open();
  line_enter_transmit();
  // Letters only: one code a character, no case shifts in between.
  static const char kText[] = "RYTHEQUICKBROWNFOXJUMPSOVERTHELAZYDOG";
  for (int i = 0; i < characters; ++i) tx_put_char(static_cast<uint8_t>(kText[i % 36]));

  // Every code that reaches the far end while text is queued counts: the
  // case shifts and line ends the engine inserts keep the line busy too.
  std::vector<int64_t> arrivals;
  size_t text_codes = 0;
  while (tx_backlog() != 0 || text_codes < static_cast<size_t>(characters)) {
    platform::cpu_halt();
    pollfd far_end{master, POLLIN, 0};
    while (poll(&far_end, 1, 0) > 0 && (far_end.revents & POLLIN)) {
      uint8_t bytes[64];
      ssize_t n = read(master, bytes, sizeof bytes);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        arrivals.push_back(host::monotonic_ns());
        uint8_t code = bytes[i] & 0x1F;
        // Letters, not the shifts, carriage returns and line feeds.
        if (code != 0x1F && code != 0x1B && code != 0x08 && code != 0x02) ++text_codes;
      }
    }
  }
  tick_remove();
  line_close();
  platform::attach(nullptr);

  double span_s = static_cast<double>(arrivals.back() - arrivals.front()) / 1e9;
  double rate = static_cast<double>(arrivals.size() - 1) / span_s;
  double limit = 45.45 / 7.5;
  std::printf("codes: %zu over %.2f s\n", arrivals.size(), span_s);
  std::printf("throughput: %.3f codes/s (line limit %.3f), line busy %.2f %%\n", rate, limit,
              100.0 * rate / limit);
  return 0;
}
