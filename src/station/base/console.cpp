// The PC-9801 console's escape sequences, the colour settings and the switch
// that binds standard output to the null device for an operating cycle.
#include "base/console.h"

#include "platform/platform.h"

namespace kenbey {

LineColourSettings LineColours;
int16_t crtmode = 0;

namespace {

// The duplicate of handle 1 kept while standard output goes to NUL; -1 while
// standard output is the console.
int SavedStdOut = -1;

// The console takes no negative parameters: they go out as 0.  Larger values
// pass unchanged, whatever the console makes of them.
unsigned sequence_number(int16_t value) { return value < 0 ? 0u : static_cast<unsigned>(value); }

}  // namespace

void console_locate(int16_t column, int16_t line) {
  platform::print("\x1b[%u;%uH", sequence_number(line), sequence_number(column));
}

void console_colour(int16_t attribute, int16_t colour) {
  platform::print("\x1b[%u;%um", sequence_number(colour), sequence_number(attribute));
}

void console_clear() { platform::print("\x1b[2J"); }
void console_cursor_off() { platform::print("\x1b[>5h"); }
void console_cursor_on() { platform::print("\x1b[>5l"); }

void output_redirect(int16_t on) {
  if (on) {
    SavedStdOut = platform::dos_dup(platform::kStdOut);
    platform::file_reopen("NUL", "wb", platform::std_out());
  } else {
    if (SavedStdOut < 0) return;   // never switched: standard output is the console
    platform::dos_force_dup(SavedStdOut, platform::kStdOut);
    platform::dos_close(SavedStdOut);
    SavedStdOut = -1;
  }
}

}  // namespace kenbey
