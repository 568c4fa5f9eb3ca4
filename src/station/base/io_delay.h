// The short pause of an I/O port access on the PC-9801, for timed loops.
#pragma once

#include <cstdint>

namespace kenbey {

// How long one lasts.
constexpr uint32_t kIoDelayMicroseconds = 20;

void io_delay();

}  // namespace kenbey
