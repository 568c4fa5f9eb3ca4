// Something the real clock's wait watches besides the time: the terminal,
// a serial port.
#pragma once

#include <cstdint>

#include "pc98/host_interfaces.h"

namespace host {

class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // The descriptor to watch for input now, or -1 (nothing open).
  virtual int wait_fd() = 0;
  // How many descriptors the source has opened so far: one opened under the
  // number of one closed since the last wait is a new file to watch.  A
  // source that does not count (-1) has its descriptor registered afresh at
  // every wait.
  virtual int64_t opens() { return -1; }
  // A time by which the wait must end for this source's own sake (retrying a
  // lost device), in machine nanoseconds; kNever if none.
  virtual int64_t wake_by_ns() { return pc98::kNever; }
  // That time has come: do what it was for (the retry), so that the next
  // wait does not return at once for a deadline left in the past (the
  // machine's busy loops do not poll the line at every pass).
  virtual void due() {}
  // The descriptor polled ready (revents of poll()): take the input, or note
  // the hang-up, so that the next wait does not return at once again.
  virtual void ready(short revents) { (void)revents; }
  // A wait has slept with the descriptor watched, and it did not poll ready:
  // nothing has come meanwhile that the next read would find.
  virtual void quiet() {}
};

}  // namespace host
