// libFuzzer's entry for the console's escape-sequence parser; the work is in console_entry.cpp.
#include <cstdio>
#include <cstdlib>

#include "console_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = kenbey_fuzz::console_entry(data, size)) {
    std::fprintf(stderr, "console: %s\n", fault);
    std::abort();
  }
  return 0;
}
