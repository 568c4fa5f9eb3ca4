// Call-sign capture: the words that follow "DE " in what has been received,
// offered most recent first on the ruler's line; the one accepted, or the
// one typed, becomes HisCall and goes onto F1.
#include <cstring>

#include "control/common.h"
#include "control/station.h"
#include "engine/line_engine.h"
#include "messages/messages.h"
#include "messages/stores.h"
#include "platform/platform.h"
#include "base/console.h"
#include "screen/frame.h"

namespace kenbey {

char HisCall[kHisCallRoom + 1] = "********************";
CallListStore CallList;
const char* CallScan = "";

namespace {

constexpr int kCallEntries = 10;
// A candidate is shorter than this; a longer word ends the scan.
constexpr int kLongWord = 15;
// Bytes of the work entry cleared before each search.
constexpr int kWorkClear = 20;

const char kTypePrompt[] = " INPUT HIS CALL :                 ";

// The typed answer, at most 19 characters, so that the blank appended after
// it stays within the room of HisCall.
void read_typed_call() {
  console_locate(0, 23);
  platform::print("%s", kTypePrompt);
  console_locate(19, 23);
  // Reception goes on while the operator types, and so does the log.
  if (key_line_input(HisCall, kHisCallRoom) < 0) HisCall[0] = 0;
}

// Every capture appends a blank; a HisCall that already fills its room (the
// asterisks of program start, or blanks added by captures in which every
// candidate was passed over) keeps its length.
void append_blank() {
  size_t length = std::strlen(HisCall);
  if (length < static_cast<size_t>(kHisCallRoom)) {
    HisCall[length] = ' ';
    HisCall[length + 1] = 0;
  }
}

}  // namespace

int find_next_call(const char** scan, char* work) {
  std::memset(work, 0, kWorkClear);
  const char* de = std::strstr(*scan, "DE ");
  if (de == nullptr) return 0;
  const char* word = de + 3;
  const char* blank = std::strchr(word, ' ');
  if (blank == nullptr) return 0;
  ptrdiff_t length = blank - word;
  if (length >= kLongWord) return 0;   // ends the scan, whatever follows
  std::memcpy(work, word, static_cast<size_t>(length));
  *scan = blank + 1;
  // From the fourth character on, the candidate ends at the first control
  // code, blank, ! to . or byte from 80h up (below "/" as a signed byte).
  for (int i = 3; i < kLongWord; ++i) {
    if (static_cast<int8_t>(work[i]) < '/') work[i] = 0;
  }
  return 1;
}

void collect_calls() {
  std::memset(&CallList, 0, sizeof CallList);
  char* work = CallList.entry[0];
  while (find_next_call(&CallScan, work)) {
    int n = kCallEntries;
    for (int j = 1; j <= kCallEntries; ++j) {
      if (std::strcmp(CallList.entry[j], work) == 0) {
        n = j;
        break;
      }
    }
    // The candidate moves to the front; its old copy, or else the oldest
    // entry, is dropped.
    for (int j = n; j >= 1; --j) std::memcpy(CallList.entry[j], CallList.entry[j - 1], kCallEntrySize);
  }
}

void call_sign_capture() {
  // history_text gives a copy taken with the tick held off: reception goes
  // on meanwhile without changing the list that is offered.
  CallScan = history_text();
  collect_calls();
  output_redirect(0);
  for (int i = 1; i <= kCallEntries; ++i) {
    console_locate(0, 23);
    console_colour(4, LineColours.line24);
    const char* entry = CallList.entry[i];
    if (entry[0] == 0) {
      read_typed_call();
      break;
    }
    platform::print("IS THIS HIS CALL [ %-10.10s ] ? ", entry);
    int k = key_wait_flushing();
    if (k == kKeyReturn) {
      std::strcpy(HisCall, entry);
      break;
    }
    if (k == kKeyEsc) {
      read_typed_call();
      break;
    }
  }
  append_blank();
  // An empty answer (or one typed with a leading blank) leaves F1 alone.
  if (HisCall[0] != ' ') {
    function_key_put(1, HisCall);   // its first 15 characters
    function_keys_set();
  }
  prompt_line_restore();
}

}  // namespace kenbey
