/*
 * Turns the text screen's codes into Unicode, and Unicode to and from UTF-8. Single bytes go
 * through ranges and two tables; two-byte codes go through decode, which tries the box characters,
 * then iconv, and caches the answer. glyph builds on decode to fill two columns, using the
 * terminal's width for the character. screen_text joins these paths: it walks the cells, pairs up
 * the halves, and writes the rows out as UTF-8.
 */
#include "host/terminal/pc98_charset.h"

#include <cwchar>

#include "pc98/text_vram.h"

namespace host {

namespace {

// The PC-98 graphics of the single-byte set, 80h-9Fh.
constexpr char32_t kGraphics80[32] = {
    U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█',   // 80-87: rising blocks
    U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'┼',   // 88-8F
    U'┴', U'┬', U'┤', U'├', U'▔', U'─', U'│', U'▕',   // 90-97
    U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯',   // 98-9F
};
// E0h-F0h.
constexpr char32_t kGraphicsE0[17] = {
    U'═', U'╞', U'╪', U'╡', U'◢', U'◣', U'◥', U'◤',   // E0-E7
    U'♠', U'♥', U'♦', U'♣', U'●', U'○', U'╱', U'╲',   // E8-EF
    U'╳',                                              // F0
};

// The PC-98's own box-drawing characters in the 86h row, as the title screen
// and the memory menu draw their boxes with them.
char32_t nec_box_char(uint16_t code) {
  switch (code) {
    case 0x86A3: return U'─';
    case 0x86A5: return U'│';
    case 0x86B1: return U'┌';
    case 0x86B5: return U'┐';
    case 0x86B9: return U'└';
    case 0x86BD: return U'┘';
    case 0x86C5: return U'├';
    case 0x86D5: return U'┬';
    default: return 0;
  }
}

// The horizontal stroke that continues a box character into the column on
// its right, or 0 when it has no arm to the right.
char32_t right_stroke(char32_t c) {
  // The stroke takes the weight of the right arm, not of the stem: ┍ has a light stem but a heavy
  // arm, so it continues as ━, while ┎ continues as ─.
  switch (c) {
    case U'─': case U'┌': case U'└': case U'├': case U'┬': case U'┴': case U'┼':
    case U'┎': case U'┖': case U'┠': case U'┰': case U'┸': case U'╂':
    case U'╭': case U'╰': case U'╓': case U'╙': case U'╟': case U'╥': case U'╨': case U'╫':
      return U'─';
    case U'━': case U'┏': case U'┗': case U'┣': case U'┳': case U'┻': case U'╋':
    case U'┍': case U'┕': case U'┝': case U'┯': case U'┷': case U'┿':
      return U'━';
    case U'═': case U'╔': case U'╚': case U'╠': case U'╦': case U'╩': case U'╬':
    case U'╒': case U'╘': case U'╞': case U'╤': case U'╧': case U'╪':
      return U'═';
    case U'┄': return U'┄';
    case U'┅': return U'┅';
    case U'┈': return U'┈';
    case U'┉': return U'┉';
    default:
      return 0;
  }
}

}  // namespace

char32_t single_byte_char(uint8_t code) {
  if (code >= 0x20 && code <= 0x7E) return code;
  // Both ranges run in the same order, so the offset carries over: B1h gives U+FF61 + 10h =
  // U+FF71.
  if (code >= 0xA1 && code <= 0xDF) return U'\uFF61' + (code - 0xA1);
  if (code >= 0x80 && code <= 0x9F) return kGraphics80[code - 0x80];
  if (code >= 0xE0 && code <= 0xF0) return kGraphicsE0[code - 0xE0];
  return U' ';
}

ShiftJisDecoder::ShiftJisDecoder() : cd_(iconv_open("UTF-32LE", "CP932")) {}

ShiftJisDecoder::~ShiftJisDecoder() {
  if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
}

// Looks in the cache first. Failures are cached as U+FFFD too, so a code without a character is
// not sent through iconv again.
char32_t ShiftJisDecoder::decode(uint16_t code) {
  auto found = cache_.find(code);
  if (found != cache_.end()) return found->second;
  char32_t result = nec_box_char(code);
  if (result == 0 && cd_ != reinterpret_cast<iconv_t>(-1)) {
    // Lead byte first, as CP932 reads it, whatever the host's byte order.
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    unsigned char out[8] = {};
    char* in_at = in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 2, out_left = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Accepts exactly one character: both input bytes used and 4 of the 8 output bytes filled. A
    // result of two characters would leave no room and is refused.
    if (iconv(cd_, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1) &&
        in_left == 0 && out_left == sizeof out - 4) {
      result = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
    }
  }
  if (result == 0) result = U'\uFFFD';
  cache_.emplace(code, result);
  return result;
}

TwoColumnGlyph ShiftJisDecoder::glyph(uint16_t code) {
  char32_t c = decode(code);
  TwoColumnGlyph g;
  if (c == U'■') {
    // The PC-98 draws the full-width square nearly filling both columns; a
    // narrow square beside a blank would break the block letters up.
    g.left = g.right = U'█';
    return g;
  }
  // wcwidth gives -1 for a character the locale cannot print; that falls through to the narrow
  // pair below.
  if (wcwidth(static_cast<wchar_t>(c)) == 2) {
    g.left = c;
    g.wide = true;
    return g;
  }
  g.left = c;
  char32_t stroke = right_stroke(c);
  g.right = stroke ? stroke : U' ';
  return g;
}

// Picks the length by range, then puts six bits in each byte after the first. U+2500 takes three
// bytes: E2h, 94h, 80h.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::u32string from_utf8(const std::string& text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t c;
    if (b < 0x80) {
      out += b;
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // The last byte of the sequence, at i + extra, must lie inside the text. The loop then checks
    // that each following byte has the form 10xxxxxx.
    bool good = i + extra < text.size();
    for (int k = 1; good && k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!good) {
      out += U'\uFFFD';
      // Skips one byte rather than the whole sequence, so a valid character right after a broken
      // start survives: E2h 41h gives U+FFFD and then A.
      ++i;
      continue;
    }
    out += c;
    i += extra + 1;
  }
  return out;
}

std::string screen_text(const pc98::TextVram& vram, ShiftJisDecoder& decoder) {
  using pc98::TextVram;
  std::string rows[TextVram::kRows - 1];
  // Stays -1 on a blank screen, which then gives an empty string. Blank rows above the last shown
  // one are kept as empty lines.
  int last = -1;
  for (int row = 0; row < TextVram::kRows - 1; ++row) {
    std::string text;
    size_t kept = 0;   // length up to the last non-blank column
    for (int column = 0; column < TextVram::kColumns; ++column) {
      int index = row * TextVram::kColumns + column;
      uint16_t code = vram.chars[index];
      uint8_t half = vram.halves[index];
      bool shown = vram.attrs[index] & TextVram::kAttrVisible;
      std::string cell;
      bool blank = true;
      // Both halves must be present and carry the same code. A half whose partner has been
      // overwritten falls to the last branch and takes one blank column.
      if (half == TextVram::kLeftHalf && column + 1 < TextVram::kColumns &&
          vram.halves[index + 1] == TextVram::kRightHalf && vram.chars[index + 1] == code) {
        TwoColumnGlyph g = decoder.glyph(code);
        if (shown) {
          cell = g.wide ? utf8(g.left) : utf8(g.left) + utf8(g.right);
          blank = false;
        } else {
          // Two blanks, so that what follows a hidden pair keeps its column.
          cell = "  ";
        }
        // The right half is used up here; with the loop's own step the scan moves on two columns.
        ++column;
      } else if (half == TextVram::kSingle && shown) {
        char32_t c = single_byte_char(static_cast<uint8_t>(code & 0xFF));
        cell = utf8(c);
        blank = c == U' ';
      } else {
        cell = " ";
      }
      text += cell;
      // Counted in bytes, not columns, because resize below cuts the UTF-8 string. Ending on a
      // cell boundary keeps a character from being split.
      if (!blank) kept = text.size();
    }
    text.resize(kept);
    rows[row] = text;
    if (!text.empty()) last = row;
  }
  std::string out;
  for (int row = 0; row <= last; ++row) out += rows[row] + "\n";
  return out;
}

}  // namespace host
