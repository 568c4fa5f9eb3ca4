/*
 * Interprets a stream of text, control codes and escape sequences and draws it into the character,
 * attribute and half planes of the text VRAM. feed() takes one byte and keeps its place in state_,
 * so a sequence or a two-byte character may be split between calls of write(). Finished sequences
 * move the cursor, set colour and effects for later text, or change cells. Cell changes set
 * changed_, which write() turns into one new generation at its end. wrap_pending_ means that the
 * bottom right cell has been filled and the scroll it calls for is still owed.
 */
#include "pc98/console.h"

#include <algorithm>
#include <cstring>

namespace pc98 {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kSecret = 0x01;   // in Console::effects: the visible bit inverted

// Shift JIS lead bytes. A0h to DFh lie between the two ranges and so are drawn as single cells.
bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Trail bytes overlap ASCII (5Ch can be one), so a byte can be judged only by knowing whether a
// lead came before it.
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// ANSI colour order (30 + n: bit 0 red, bit 1 green, bit 2 blue) to the
// display's GRB order (bit 0 blue, bit 1 red, bit 2 green).
uint8_t colour_from_number(int n) {
  // Number 1 (red) gives 2, 4 (blue) gives 1 and 3 (red and green) gives 6.
  uint8_t red = n & 1, green = (n >> 1) & 1, blue = (n >> 2) & 1;
  return static_cast<uint8_t>(blue | (red << 1) | (green << 2));
}

}  // namespace

// The planes are left as they are (all zero at power-on: blank cells that no
// text has reached); the station clears the screen before it draws.
Console::Console(TextVram& vram) : vram_(vram) {}

// The mask 1Eh drops the secret flag in bit 0 of effects; the flag acts only by withholding the
// visible bit.
uint8_t Console::attribute() const {
  uint8_t shown = (effects & kSecret) ? 0 : TextVram::kAttrVisible;
  return static_cast<uint8_t>((colour << TextVram::kAttrColourShift) | (effects & 0x1E) | shown);
}

void Console::write(const char* text) {
  // Stops at the first zero byte; data that may contain zeros needs the other overload.
  write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void Console::write(const uint8_t* data, size_t n) {
  if (data == nullptr) return;
  for (size_t i = 0; i < n; ++i) feed(data[i]);
  // One step per call however many cells were touched, and none when only the cursor, colour or
  // effects changed.
  if (changed_) {
    ++vram_.generation;
    changed_ = false;
  }
}

// ---- parser -----------------------------------------------------------------

void Console::feed(uint8_t byte) {
  switch (state_) {
    case State::kText:
      if (byte == kEsc) {
        state_ = State::kEscape;
      } else if (byte < 0x20) {
        control(byte);
      } else if (is_lead(byte)) {
        lead_ = byte;
        state_ = State::kTrail;
      } else {
        put_single(byte);
      }
      return;
    case State::kTrail:
      state_ = State::kText;
      if (is_trail(byte)) {
        put_double(lead_, byte);
      } else {
        put_single(lead_);   // a lone lead byte shows as what it is
        // The byte may be a control code, ESC or another lead, so it is read afresh as text.
        // state_ is already kText, so this goes only one level deep.
        feed(byte);
      }
      return;
    case State::kEscape:
      escape(byte);
      return;
    case State::kCharset:
      state_ = State::kText;   // ESC ( x / ESC ) x: the font is the renderer's
      return;
    case State::kLocateRow:
      locate_row_ = byte;
      state_ = State::kLocateColumn;
      return;
    case State::kLocateColumn:
      state_ = State::kText;
      // Both bytes carry an offset of 20h and count from 0: ESC = % * is row 5, column 10. Smaller
      // bytes go negative and locate() brings them to 0.
      locate(locate_row_ - 0x20, byte - 0x20);
      return;
    case State::kCsi:
      csi_byte(byte);
      return;
  }
}

void Console::escape(uint8_t byte) {
  // Set first, so that only the sequences with more bytes to come need to choose another state.
  state_ = State::kText;
  switch (byte) {
    case '[':
      state_ = State::kCsi;
      // All of it is cleared here because an earlier sequence, finished or broken off, leaves its
      // values behind.
      parameters_.fill(0);
      parameter_count_ = 0;
      parameter_open_ = false;
      private_marker_ = 0;
      intermediate_ = false;
      return;
    case kEsc: state_ = State::kEscape; return;
    case '*': clear_screen(); return;
    case '=': state_ = State::kLocateRow; return;
    case '(': case ')': state_ = State::kCharset; return;
    case 'D': line_feed(); return;   // index: down, column kept
    case 'E': cursor_column = 0; line_feed(); return;
    case 'M': reverse_line_feed(); return;
    // The same single slot serves ESC[s and ESC[>s, so a later save by any of them replaces this
    // one.
    case '7': saved_ = {cursor_row, cursor_column, colour, effects}; return;
    case '8': locate(saved_.row, saved_.column); colour = saved_.colour; effects = saved_.effects; return;
    default: return;   // unknown: taken and ignored
  }
}

void Console::csi_byte(uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    parameter_open_ = true;
    // Digits of surplus numbers are dropped here. The count stops at one past the limit, which
    // marks the surplus without writing outside parameters_.
    if (parameter_count_ <= kMaxParameters) {
      int& value = parameters_[parameter_count_ - 1];
      // Capped at every digit, so a long run of digits cannot overflow the int.
      value = std::min(kMaxValue, value * 10 + (byte - '0'));
    }
  } else if (byte == ';') {
    if (parameter_count_ == 0) parameter_count_ = 1;   // ";5" has an empty first number
    if (parameter_count_ <= kMaxParameters) ++parameter_count_;
    parameter_open_ = false;
  } else if (byte >= '<' && byte <= '?') {
    // A marker counts only ahead of the first digit or semicolon. intermediate_ does not end the
    // sequence: its bytes are still taken up to the final one, which then does nothing, so none of
    // them show as text.
    if (parameter_count_ == 0 && !parameter_open_ && private_marker_ == 0) private_marker_ = byte;
    else intermediate_ = true;   // a marker in the middle: not a sequence we know
  } else if (byte >= 0x20 && byte <= 0x2F) {
    intermediate_ = true;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::kText;
    if (!intermediate_) csi_execute(byte);
  } else if (byte == kEsc) {
    state_ = State::kEscape;   // a new sequence starts: the broken one is dropped
  } else if (byte == 0x18 || byte == 0x1A) {
    // Tested before the general control codes, because control() would take 1Ah as clear screen.
    state_ = State::kText;     // CAN, SUB cancel the sequence
  } else if (byte < 0x20) {
    control(byte);             // control codes act in the middle of a sequence
  } else {
    state_ = State::kText;     // 7Fh and above: not part of any sequence
  }
}

// Zero counts as not given, so ESC[0A moves up one row just as ESC[A does. Where zero has a
// meaning of its own, as in J, K and m, parameters_ is read directly.
int Console::parameter(int index, int fallback) const {
  if (index >= parameter_count_ || index >= kMaxParameters) return fallback;
  return parameters_[index] == 0 ? fallback : parameters_[index];
}

void Console::csi_execute(uint8_t final_byte) {
  // csi_byte() can leave the count one past the limit, and select_graphic_rendition() uses it to
  // index parameters_.
  if (parameter_count_ > kMaxParameters) parameter_count_ = kMaxParameters;
  if (private_marker_ == '>') {
    if (final_byte == 'h' || final_byte == 'l') {
      // The sense is inverted: ESC[>5h hides the cursor and ESC[>5l shows it.
      for (int i = 0; i < std::max(parameter_count_, 1); ++i)
        if (parameter(i, 0) == 5) cursor_visible = final_byte == 'l';
    } else if (final_byte == 's') {
      saved_ = {cursor_row, cursor_column, colour, effects};
    } else if (final_byte == 'u') {
      locate(saved_.row, saved_.column);
      colour = saved_.colour;
      effects = saved_.effects;
    }
    return;   // ESC[>1h and the other modes: nothing of ours
  }
  if (private_marker_ != 0) return;

  const int count = parameter(0, 1);
  switch (final_byte) {
    case 'H':
    case 'f':
      // The sequence counts from 1 and the cells from 0: ESC[5;10H goes to row 4, column 9, and
      // ESC[;5H to row 0, column 4.
      locate(parameter(0, 1) - 1, parameter(1, 1) - 1);
      return;
    // The four moves stop at the edge of the screen, since locate() clamps; they neither wrap nor
    // scroll.
    case 'A': locate(cursor_row - count, cursor_column); return;
    case 'B': locate(cursor_row + count, cursor_column); return;
    case 'C': locate(cursor_row, cursor_column + count); return;
    case 'D': locate(cursor_row, cursor_column - count); return;
    case 'J': {
      // Cells are numbered row by row, so a span may run over several rows. The + 1 below takes in
      // the cell under the cursor.
      int here = cursor_row * kColumns + cursor_column;
      switch (parameter_count_ > 0 ? parameters_[0] : 0) {
        case 0: blank(here, TextVram::kCells); break;
        case 1: blank(0, here + 1); break;
        case 2: clear_screen(); break;
        default: break;
      }
      wrap_pending_ = false;
      return;
    }
    case 'K': {
      int start = cursor_row * kColumns;
      int here = start + cursor_column;
      switch (parameter_count_ > 0 ? parameters_[0] : 0) {
        case 0: blank(here, start + kColumns); break;
        case 1: blank(start, here + 1); break;
        case 2: blank(start, start + kColumns); break;
        default: break;
      }
      return;
    }
    case 'L':
      // Rows above the cursor stay put. After kRows rounds everything from the cursor's row down
      // is blank, so a larger count would only cost time.
      for (int i = 0; i < std::min(count, kRows); ++i) scroll_down(cursor_row);
      cursor_column = 0;
      wrap_pending_ = false;
      return;
    case 'M':
      for (int i = 0; i < std::min(count, kRows); ++i) scroll_up(cursor_row);
      cursor_column = 0;
      wrap_pending_ = false;
      return;
    case 'm':
      select_graphic_rendition();
      return;
    case 's':
      saved_ = {cursor_row, cursor_column, colour, effects};
      return;
    case 'u':
      locate(saved_.row, saved_.column);
      colour = saved_.colour;
      effects = saved_.effects;
      return;
    default:
      return;   // taken and ignored
  }
}

void Console::select_graphic_rendition() {
  // ESC[m is ESC[0m.
  const int count = parameter_count_ == 0 ? 1 : parameter_count_;
  // A sequence with colours only leaves the effects alone: ESC[31m keeps an underline. One that
  // names an effect replaces the whole set: ESC[4m after ESC[1m leaves underline without
  // highlight.
  bool attribute_given = false;
  uint8_t new_effects = 0;
  for (int i = 0; i < count; ++i) {
    const int p = parameters_[i];
    switch (p) {
      case 0: attribute_given = true; break;
      case 1: attribute_given = true; new_effects |= TextVram::kAttrHighlight; break;
      case 4: attribute_given = true; new_effects |= TextVram::kAttrUnderline; break;
      case 5: attribute_given = true; new_effects |= TextVram::kAttrBlink; break;
      case 7: attribute_given = true; new_effects |= TextVram::kAttrReverse; break;
      case 8: attribute_given = true; new_effects |= kSecret; break;
      default:
        if (p >= 30 && p <= 37) {
          colour = colour_from_number(p - 30);
        } else if (p >= 40 && p <= 47) {
          // A cell has one colour, so a background is that colour shown in reverse: ESC[41m sets
          // red and the reverse effect.
          colour = colour_from_number(p - 40);
          attribute_given = true;
          new_effects |= TextVram::kAttrReverse;
        }
        break;   // anything else: ignored
    }
  }
  if (attribute_given) effects = new_effects;
}

// ---- executor ---------------------------------------------------------------

void Console::control(uint8_t code) {
  switch (code) {
    case 0x08:   // BS
      // The cursor still stands on the cell just filled, so dropping the owed wrap is the whole
      // step back.
      if (wrap_pending_) {
        wrap_pending_ = false;
      } else if (cursor_column > 0) {
        --cursor_column;
      } else if (cursor_row > 0) {
        --cursor_row;
        cursor_column = kColumns - 1;
      }
      return;
    case 0x09: {  // TAB: blanks up to the next multiple of 8
      // Worked out before the loop, since put_single() moves the cursor: from column 10 it is 6
      // blanks, from column 8 a full 8.
      int spaces = 8 - (cursor_column % 8);
      // The first blank will scroll and start at column 0, so the old column must not count.
      if (wrap_pending_) spaces = 8;
      for (int i = 0; i < spaces; ++i) put_single(kBlank);
      return;
    }
    case 0x0A:   // LF
      wrap_pending_ = false;
      // LF also returns to the left edge, unlike ESC D, which keeps the column.
      cursor_column = 0;
      line_feed();
      return;
    case 0x0B: locate(cursor_row - 1, cursor_column); return;
    case 0x0C: locate(cursor_row, cursor_column + 1); return;
    case 0x0D:
      wrap_pending_ = false;
      cursor_column = 0;
      return;
    case 0x1A: clear_screen(); return;
    case 0x1E: locate(0, 0); return;
    default: return;   // BEL and the rest show nothing
  }
}

// Takes row and column numbers from outside the screen and clamps them, so callers may pass the
// plain result of their sums. Placing the cursor also cancels an owed scroll, so that the next
// character lands where it was put.
void Console::locate(int row, int column) {
  cursor_row = std::clamp(row, 0, kRows - 1);
  cursor_column = std::clamp(column, 0, kColumns - 1);
  wrap_pending_ = false;
}

void Console::unpair(int row, int column) {
  // Overwriting one half of a two-byte character leaves a blank in the other.
  const int cell = row * kColumns + column;
  // The mark tells on which side the partner lies; the column tests keep the search within the
  // row. The partner keeps its attribute, and the cell itself keeps its old code until the caller
  // overwrites it.
  const uint8_t half = vram_.halves[cell];
  int other = -1;
  if (half == TextVram::kLeftHalf && column + 1 < kColumns) other = cell + 1;
  if (half == TextVram::kRightHalf && column > 0) other = cell - 1;
  if (other >= 0) {
    vram_.chars[other] = kBlank;
    vram_.halves[other] = TextVram::kSingle;
  }
  vram_.halves[cell] = TextVram::kSingle;
}

// Does not look at what was in the cell, so unpair() has to come first or half of an old two-byte
// character would remain.
void Console::store(int row, int column, uint16_t code, uint8_t half) {
  const int cell = row * kColumns + column;
  vram_.chars[cell] = code;
  vram_.attrs[cell] = attribute();
  vram_.halves[cell] = half;
  changed_ = true;
}

// The end of a row leads straight on to the next one; only the last cell of the screen puts the
// move off.
void Console::advance() {
  if (cursor_column < kColumns - 1) {
    ++cursor_column;
  } else if (cursor_row < kRows - 1) {
    ++cursor_row;
    cursor_column = 0;
  } else {
    wrap_pending_ = true;   // bottom right: scroll only when more text comes
  }
}

void Console::put_single(uint16_t code) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    // The owed scroll is carried out now. The cursor is still on the bottom row, which has just
    // been blanked, so only the column needs setting.
    scroll_up(0);
    cursor_column = 0;
  }
  unpair(cursor_row, cursor_column);
  store(cursor_row, cursor_column, code, TextVram::kSingle);
  advance();
}

void Console::put_double(uint8_t lead, uint8_t trail) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    scroll_up(0);
    cursor_column = 0;
  }
  // The last column keeps what it shows, and the character starts on the next row, scrolling at
  // once if there is none.
  if (cursor_column == kColumns - 1) {   // no room for both halves on this line
    cursor_column = 0;
    if (cursor_row < kRows - 1) ++cursor_row;
    else scroll_up(0);
  }
  const uint16_t code = static_cast<uint16_t>((lead << 8) | trail);
  // The two cells may belong to two different old characters. Writing at column 4 over pairs in
  // 3-4 and 5-6 blanks columns 3 and 6.
  unpair(cursor_row, cursor_column);
  unpair(cursor_row, cursor_column + 1);
  // Both cells hold the full code; only the half mark tells them apart.
  store(cursor_row, cursor_column, code, TextVram::kLeftHalf);
  store(cursor_row, cursor_column + 1, code, TextVram::kRightHalf);
  // The column test above leaves room for this step to the right half; advance() then deals with
  // the end of the row.
  ++cursor_column;
  advance();
}

void Console::line_feed() {
  if (cursor_row < kRows - 1) ++cursor_row;
  else scroll_up(0);
}

void Console::reverse_line_feed() {
  wrap_pending_ = false;
  if (cursor_row > 0) --cursor_row;
  else scroll_down(0);
}

// Moves the rows below top up by one, so top's own row is lost and those above it stay. The planes
// must move together, or codes would part from their attributes and half marks. With top on the
// last row nothing is copied and that row is just blanked.
void Console::scroll_up(int top) {
  top = std::clamp(top, 0, kRows - 1);
  const int from = (top + 1) * kColumns, to = top * kColumns;
  std::copy(vram_.chars.begin() + from, vram_.chars.end(), vram_.chars.begin() + to);
  std::copy(vram_.attrs.begin() + from, vram_.attrs.end(), vram_.attrs.begin() + to);
  std::copy(vram_.halves.begin() + from, vram_.halves.end(), vram_.halves.begin() + to);
  blank((kRows - 1) * kColumns, TextVram::kCells);
}

void Console::scroll_down(int top) {
  top = std::clamp(top, 0, kRows - 1);
  const int from = top * kColumns, end = (kRows - 1) * kColumns;
  // Source and target overlap with the target further on, so the copy runs from the end; a forward
  // copy would overwrite rows before they had been moved.
  std::copy_backward(vram_.chars.begin() + from, vram_.chars.begin() + end, vram_.chars.end());
  std::copy_backward(vram_.attrs.begin() + from, vram_.attrs.begin() + end, vram_.attrs.end());
  std::copy_backward(vram_.halves.begin() + from, vram_.halves.begin() + end, vram_.halves.end());
  blank(from, from + kColumns);
}

// Clears cells from from_cell up to but not including to_cell. Ends outside the screen are
// clamped, and an empty span changes nothing.
void Console::blank(int from_cell, int to_cell) {
  from_cell = std::clamp(from_cell, 0, TextVram::kCells);
  to_cell = std::clamp(to_cell, 0, TextVram::kCells);
  if (from_cell >= to_cell) return;
  // Two-byte characters cut by the edge of the cleared span lose their other half.
  if (vram_.halves[from_cell] == TextVram::kRightHalf) unpair(from_cell / kColumns, from_cell % kColumns);
  if (vram_.halves[to_cell - 1] == TextVram::kLeftHalf) unpair((to_cell - 1) / kColumns, (to_cell - 1) % kColumns);
  // Cleared cells take the current colour but none of the effects, so an active underline or
  // reverse does not spread over the blank area.
  const uint8_t cleared = static_cast<uint8_t>((colour << TextVram::kAttrColourShift) | TextVram::kAttrVisible);
  std::fill(vram_.chars.begin() + from_cell, vram_.chars.begin() + to_cell, kBlank);
  std::fill(vram_.attrs.begin() + from_cell, vram_.attrs.begin() + to_cell, cleared);
  std::fill(vram_.halves.begin() + from_cell, vram_.halves.begin() + to_cell, TextVram::kSingle);
  changed_ = true;
}

void Console::clear_screen() {
  blank(0, TextVram::kCells);
  locate(0, 0);
}

}  // namespace pc98
