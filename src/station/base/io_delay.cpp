#include "base/io_delay.h"

#include "platform/platform.h"

namespace kenbey {

void io_delay() {
  // The wipe of the monitor strip runs 65 x 96 = 6240 of these; 20 us each
  // makes it last about an eighth of a second.
  platform::cpu_spin(kIoDelayMicroseconds);
}

}  // namespace kenbey
