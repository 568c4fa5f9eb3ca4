// Checks shared by the targets that run station code on a test station.
#pragma once

#include "pc98/dos.h"
#include "pc98/machine.h"

namespace kenbey_fuzz {

// Handles and streams 5 to 19 are the station's own: none may stay open
// after a reader has returned.
inline const char* open_file_fault(pc98::Machine& machine) {
  for (int n = 5; n < pc98::Dos::kHandles; ++n)
    if (machine.dos.is_open(n)) return "a handle left open";
  for (int n = 5; n < pc98::StreamTable::kStreams; ++n)
    if (machine.dos.streams.is_open(n)) return "a stream left open";
  return nullptr;
}

}  // namespace kenbey_fuzz
