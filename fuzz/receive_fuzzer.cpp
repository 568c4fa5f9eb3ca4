// libFuzzer's entry for the receive path; the work is in receive_entry.cpp.
#include <cstdio>
#include <cstdlib>

#include "receive_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = kenbey_fuzz::receive_entry(data, size)) {
    std::fprintf(stderr, "receive: %s\n", fault);
    std::abort();
  }
  return 0;
}
