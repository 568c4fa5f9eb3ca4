// The message-file loader.  Lines at the outer level are classified by their
// first character; each marker opens one section, whose reader takes its own
// lines from the file, so content and end lines are never read as markers.
#include <cstring>

#include "messages/messages.h"
#include "messages/stores.h"
#include "platform/platform.h"

namespace kenbey {

char MessageLine[128];

namespace {

platform::File* MessageFile = nullptr;
bool MessageFileEnded = false;

// The next piece of the file into MessageLine: false at the end of the file
// (a read error counts as the end).
bool message_line_read() {
  if (MessageFile == nullptr || MessageFileEnded) return false;
  if (platform::file_gets(MessageLine, sizeof MessageLine, MessageFile) == nullptr) {
    MessageLine[0] = '\0';
    MessageFileEnded = true;
    return false;
  }
  return true;
}

bool line_begins(const char* prefix) {
  return std::strncmp(MessageLine, prefix, std::strlen(prefix)) == 0;
}

// The marker's character at index i, or 0 when the line is shorter.
char marker_char(const char* marker, size_t i) {
  return std::strlen(marker) > i ? marker[i] : '\0';
}

// Appends as much of text as fits `limit` characters in all; never writes past
// store[limit].
void append_limited(char* store, size_t limit, const char* text) {
  size_t used = std::strlen(store);
  if (used >= limit) return;
  size_t length = std::strlen(text);
  if (length > limit - used) length = limit - used;
  std::memcpy(store + used, text, length);
  store[used + length] = '\0';
}

// Reads the content lines of a section up to a line beginning with end_mark
// (not stored) or the end of the file: the first replaces the text, further
// ones are appended, all within `limit` characters.  No content line leaves
// the text as it was; lines past the limit are consumed and dropped.
void read_text_section(char* store, size_t limit, const char* end_mark) {
  if (!message_line_read() || line_begins(end_mark)) return;
  store[0] = '\0';
  append_limited(store, limit, MessageLine);
  while (message_line_read() && !line_begins(end_mark)) append_limited(store, limit, MessageLine);
}

int slot_of_letter(char letter) {
  switch (letter) {
    case 'J': return 10;
    case 'K': return 11;
    case 'L': return 12;
    case 'O': return 15;
    case 'Q': return 17;
    case 'R': return 18;
    case 'U': return 21;
    case 'V': return 22;
    case 'W': return 23;
    case 'X': return 24;
    case 'Y': return 25;
    default: return -1;
  }
}

}  // namespace

void read_cq_section() {
  read_text_section(MacroSlots, kCqTextLimit, "CQ END");
}

void read_memory_section() {
  char digit = marker_char(MessageLine, 3);
  int memory = (digit >= '0' && digit <= '9') ? digit - '0' : 0;
  read_text_section(memory_text(memory), kMemorySize - 1, "MES");
}

void read_function_key_section() {
  // The number in the fifth and sixth characters: blanks, then digits.
  int key = 0;
  size_t i = 4;
  while (i < 6 && marker_char(MessageLine, i) == ' ') ++i;
  for (; i < 6; ++i) {
    char c = marker_char(MessageLine, i);
    if (c < '0' || c > '9') break;
    key = key * 10 + (c - '0');
  }
  if (!message_line_read() || MessageLine[0] == ';') return;
  char* line_feed = std::strchr(MessageLine, '\n');
  if (line_feed != nullptr) *line_feed = '\0';
  if (key >= 1 && key <= 10) function_key_put(key, MessageLine);
}

void read_slot_section() {
  int slot = slot_of_letter(marker_char(MessageLine, 5));
  if (!message_line_read()) return;
  if (slot < 0 || MessageLine[0] == ';') return;
  char* text = macro_slot(slot);
  std::memset(text, 0, kSlotSize);
  std::memcpy(text, MessageLine, strnlen(MessageLine, 80));
}

int load_message_file(const char* name) {
  MessageFile = (name != nullptr && name[0] != '\0') ? platform::file_open(name, "r") : nullptr;
  if (MessageFile == nullptr) {
    platform::print("\n INPUT FILE ERROR !!\n");
    std::memset(MemoryBank, 0, sizeof MemoryBank);
    return 1;
  }
  MessageFileEnded = false;
  while (message_line_read()) {
    switch (MessageLine[0]) {
      case 'C': case 'c': read_cq_section(); break;
      case 'M': case 'm': read_memory_section(); break;
      case 'F': case 'f': read_function_key_section(); break;
      case 'S': case 's': read_slot_section(); break;
      default: break;   // comments, the title, anything else
    }
  }
  platform::file_close(MessageFile);
  MessageFile = nullptr;
  return 0;
}

}  // namespace kenbey
