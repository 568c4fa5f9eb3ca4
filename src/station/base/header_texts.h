// The header line of the main frame and the selection screen's header.
#pragma once

namespace kenbey {

// Built by title_screen, kept for the whole run: exactly 80 characters each.
extern char HeaderLine[81];
extern char CatalogueHeader[81];

// Fills HeaderLine and CatalogueHeader (title_screen does it first thing).
void header_texts_build();

}  // namespace kenbey
