// Where a line tells of received codes it dropped (a sender faster than the
// line), once the station has taken the codes before the gap: the log.
#pragma once

#include <cstdint>

namespace host {

class DroppedCodesLog {
 public:
  virtual ~DroppedCodesLog() = default;
  virtual void codes_dropped(uint64_t count) = 0;
};

}  // namespace host
