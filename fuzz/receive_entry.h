// The receive path under arbitrary line traffic.  A fresh test station gets
// the tick, the baud clock and the port opened in receive direction with the
// traffic capture on a log file, as an operating cycle has them.  The input
// is a list of events, two bytes each:
//   byte 0  the code as the line delivers it (all eight bits)
//   byte 1  bit 0 framing error, bit 1 DSR changes before the code arrives,
//           bits 2-7 the pause before it, in 10 ms (codes sent closer than a
//           character time queue on the line, as a burst from a pty does)
// The foreground flushes the capture between events, as the operating loop
// does.  Afterwards the ring, the history, the capture, the log and the
// traffic window are checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kenbey_fuzz {

// nullptr when everything holds, else what did not.
const char* receive_entry(const uint8_t* data, size_t size);

}  // namespace kenbey_fuzz
