// libFuzzer's entry for the configuration reader; the work is in configuration_entry.cpp.
#include <cstdio>
#include <cstdlib>

#include "configuration_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = kenbey_fuzz::configuration_entry(data, size)) {
    std::fprintf(stderr, "configuration: %s\n", fault);
    std::abort();
  }
  return 0;
}
