// libFuzzer's entry for the message-file loader; the work is in message_file_entry.cpp.
#include <cstdio>
#include <cstdlib>

#include "message_file_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = kenbey_fuzz::message_file_entry(data, size)) {
    std::fprintf(stderr, "message_file: %s\n", fault);
    std::abort();
  }
  return 0;
}
