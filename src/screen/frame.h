// Title screen, main frame and their texts.
#pragma once
#include <cstdint>

namespace kenbey {

// Built by title_screen, kept for the whole run: exactly 80 characters each.
extern char HeaderLine[81];
extern char CatalogueHeader[81];
// The column scale on console line 23: 80 single-byte characters.
extern const char Ruler[81];

// Fills HeaderLine and CatalogueHeader (title_screen does it first thing).
void header_texts_build();
void title_screen(char* call_sign);
void main_frame_draw();
// Prints the ruler again, at the console's cursor and colour, over a prompt
// on its line; the shift indicator in its last column stays as it stood.
void ruler_redraw();
void wait_seconds(int16_t n);

}  // namespace kenbey
