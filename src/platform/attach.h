// For main.cpp and the tests only: which machine the platform calls reach.
#pragma once

namespace pc98 { class Machine; }

namespace platform {
void attach(pc98::Machine* machine);
pc98::Machine& machine();
}  // namespace platform
