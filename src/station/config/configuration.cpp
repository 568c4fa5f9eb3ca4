// The configuration reader.  At the outer level only "autocq"/"AUTOCQ" and
// "crtmode"/"CRTMODE" mean anything, each opening its block; inside a block
// only its own lower-case keys count, and a line beginning with ";" ends it.
// Every other line (the host's own settings such as port= among them) is
// passed over.
#include "config/configuration.h"

#include <cstring>

#include "platform/platform.h"
#include "base/console.h"

namespace kenbey {

AutoCqSettingsStore AutoCqSettings;

namespace {

char ConfigLine[128];
platform::File* ConfigFile = nullptr;

// The next piece of at most 127 characters; false at the end of the file.
bool config_line_read() {
  if (platform::file_gets(ConfigLine, sizeof ConfigLine, ConfigFile) == nullptr) {
    ConfigLine[0] = '\0';
    return false;
  }
  return true;
}

bool line_begins(const char* key) { return std::strncmp(ConfigLine, key, std::strlen(key)) == 0; }

// The number after the first "=": blanks skipped, an optional sign, digits;
// 0 without "=" or digits.  Taken modulo 2^16, as a 16-bit reader would.
int16_t line_value() {
  const char* p = std::strchr(ConfigLine, '=');
  if (p == nullptr) return 0;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<uint16_t>(value * 10 + (*p - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

// Reads block lines up to a ";" line or the end of the file.
template <typename Store>
void block_read(Store store) {
  while (config_line_read() && ConfigLine[0] != ';') store(line_value());
}

void auto_cq_block_read() {
  block_read([](int16_t value) {
    if (line_begins("repeat_line")) {
      if (value < 0) value = 0;
      if (value > kRepeatLineMax) value = kRepeatLineMax;
      AutoCqSettings.repeat_line = value;
    } else if (line_begins("repeat_cont")) {
      AutoCqSettings.repeat_cont = value;
    } else if (line_begins("repeat_intv")) {
      AutoCqSettings.repeat_intv = value;
    }
  });
}

void colour_block_read() {
  block_read([](int16_t value) {
    if (line_begins("line0")) LineColours.line0 = value;
    else if (line_begins("line1")) LineColours.line1 = value;
    else if (line_begins("line23")) LineColours.line23 = value;
    else if (line_begins("line24")) LineColours.line24 = value;
    else if (line_begins("line25")) LineColours.line25 = value;
    else if (line_begins("messel")) LineColours.messel = value;
  });
  if (crtmode != 0) {
    LineColours.line0 = LineColours.line1 = LineColours.line23 = 37;
    LineColours.line24 = LineColours.line25 = LineColours.messel = 37;
  }
}

}  // namespace

void read_configuration() {
  ConfigFile = platform::file_open("kenbey.cfg", "r");
  if (ConfigFile == nullptr) return;
  while (config_line_read()) {
    if (ConfigLine[0] == ';') continue;
    if (line_begins("autocq") || line_begins("AUTOCQ")) {
      AutoCqSettings.autocq = line_value();
      auto_cq_block_read();
    } else if (line_begins("crtmode") || line_begins("CRTMODE")) {
      crtmode = line_value();
      colour_block_read();
    }
  }
  platform::file_close(ConfigFile);
  ConfigFile = nullptr;
}

}  // namespace kenbey
