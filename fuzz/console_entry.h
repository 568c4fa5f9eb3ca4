// The console's escape-sequence parser under arbitrary bytes: a fresh console
// on fresh text video memory is fed the input in pieces (the first byte sets
// their length, so that sequences split across writes are tried too), then
// the planes and the cursor are checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kenbey_fuzz {

// nullptr when everything holds, else what did not.
const char* console_entry(const uint8_t* data, size_t size);

}  // namespace kenbey_fuzz
