// The configuration reader under arbitrary files: the input becomes
// kenbey.cfg in the working directory of a fresh test station, the settings
// start from their values at load, read_configuration runs, and the settings
// and the open files are checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kenbey_fuzz {

// nullptr when everything holds, else what did not.
const char* configuration_entry(const uint8_t* data, size_t size);

}  // namespace kenbey_fuzz
