// The message-file loader under arbitrary files: the input becomes FUZZ.RTY
// in the working directory of a fresh test station, the stores start from the
// built-in messages, load_message_file runs, and every store is checked to
// hold a terminated text within its bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kenbey_fuzz {

// nullptr when everything holds, else what did not.
const char* message_file_entry(const uint8_t* data, size_t size);

}  // namespace kenbey_fuzz
