// The short pause of an I/O port access on the PC-9801, for timed loops.
#pragma once

namespace kenbey {

void io_delay();

}  // namespace kenbey
