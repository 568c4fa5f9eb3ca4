// The title screen shown once at start-up, and the main frame that every
// operating cycle draws: header on line 1, ruler on line 23, status line on 24.
#include "screen/frame.h"

#include <cstring>

#include "morse/morse.h"
#include "platform/platform.h"
#include "base/console.h"
#include "base/header_texts.h"

namespace kenbey {

// Column k holds (k + 1) / 10 at every tenth column, "|" at the odd fives and
// the half-width prolonged-sound mark B0h (a horizontal bar) everywhere else.
#define KENBEY_BAR4 "\xb0\xb0\xb0\xb0"
const char Ruler[81] = KENBEY_BAR4 "|" KENBEY_BAR4 "1" KENBEY_BAR4 "|" KENBEY_BAR4 "2"
                       KENBEY_BAR4 "|" KENBEY_BAR4 "3" KENBEY_BAR4 "|" KENBEY_BAR4 "4"
                       KENBEY_BAR4 "|" KENBEY_BAR4 "5" KENBEY_BAR4 "|" KENBEY_BAR4 "6"
                       KENBEY_BAR4 "|" KENBEY_BAR4 "7" KENBEY_BAR4 "|" KENBEY_BAR4 "8";
#undef KENBEY_BAR4

namespace {


// ---- the title picture -----------------------------------------------------
// PC-9801 box-drawing characters (Shift-JIS, two columns each).
constexpr char kTopLeft[] = "\x86\xb1";
constexpr char kHorizontal[] = "\x86\xa3";
constexpr char kTopRight[] = "\x86\xb5";
constexpr char kVertical[] = "\x86\xa5";
constexpr char kBottomLeft[] = "\x86\xb9";
constexpr char kBottomRight[] = "\x86\xbd";
constexpr char kRightBranch[] = "\x86\xc5";  // where the shadow leaves the box's right side
constexpr char kDownBranch[] = "\x86\xd5";   // where the shadow leaves the box's bottom
constexpr char kSquare[] = "\x81\xa1";       // full-width square

// "ＲＴＴＹ通信ターミナル"
constexpr char kPictureTitle[] =
    "\x82\x71\x82\x73\x82\x73\x82\x78\x92\xca\x90\x4d\x83\x5e\x81\x5b\x83\x7e\x83\x69\x83\x8b";
// "ＫＥＮＢＥＹ作"
constexpr char kPictureCredit[] = "\x82\x6a\x82\x64\x82\x6d\x82\x61\x82\x64\x82\x78\x8d\xec";

// Block letters, seven rows each, "#" a square.
constexpr const char* kLetterK[7] = {"#..#", "#.#.", "##..", "#...", "##..", "#.#.", "#..#"};
constexpr const char* kLetterE[7] = {"###", "#..", "#..", "###", "#..", "#..", "###"};
constexpr const char* kLetterN[7] = {"#..#", "##.#", "##.#", "#.##", "#.##", "#..#", "#..#"};
constexpr const char* kLetterB[7] = {"##.", "#.#", "#.#", "##.", "#.#", "#.#", "##."};
constexpr const char* kLetterY[7] = {"#.#", "#.#", "#.#", ".#.", ".#.", ".#.", ".#."};
constexpr const char* const* kLogoLetters[6] = {kLetterK, kLetterE, kLetterN,
                                                kLetterB, kLetterE, kLetterY};

constexpr int kPictureFirstLine = 3;
constexpr int kPictureRows = 20;     // lines 3 to 21 and the end row
constexpr int kBoxInside = 54;       // columns between the box's sides
constexpr int kLogoFirstLine = 5;
constexpr int kLogoLines = 7;
constexpr int kLogoByte = 4;         // the logo's first byte in its row (video column 13)
constexpr int kLogoBytes = 50;       // bytes 4 to 53
constexpr int kTitleLine = 14;
constexpr int kCreditLine = 16;
constexpr int kCreditByte = 38;      // video column 47
constexpr uint32_t kSecondPollMicroseconds = 1000;

struct PictureRow {
  char text[80] = {};
  int length = 0;

  constexpr void add(const char* s) {
    while (*s) text[length++] = *s++;
  }
  constexpr void add_times(const char* s, int times) {
    for (int i = 0; i < times; ++i) add(s);
  }
  constexpr void put_at(int at, const char* s) {
    while (*s) text[at++] = *s++;
  }
};

struct TitlePicture {
  PictureRow rows[kPictureRows];
};

constexpr PictureRow content_row(int line) {
  PictureRow row;
  row.add(kVertical);
  row.add_times(" ", kBoxInside);
  row.add(kVertical);
  row.add(kVertical);
  if (line >= kLogoFirstLine && line < kLogoFirstLine + kLogoLines) {
    int at = kLogoByte;
    for (int letter = 0; letter < 6; ++letter) {
      if (letter > 0) at += 2;
      for (const char* cell = kLogoLetters[letter][line - kLogoFirstLine]; *cell; ++cell) {
        row.put_at(at, *cell == '#' ? kSquare : "  ");
        at += 2;
      }
    }
  } else if (line == kTitleLine) {
    int width = static_cast<int>(sizeof kPictureTitle) - 1;
    row.put_at(2 + (kBoxInside - width) / 2, kPictureTitle);
  } else if (line == kCreditLine) {
    row.put_at(kCreditByte, kPictureCredit);
  }
  return row;
}

constexpr TitlePicture make_title_picture() {
  TitlePicture picture;
  for (int i = 0; i < kPictureRows; ++i) {
    int line = kPictureFirstLine + i;
    PictureRow& row = picture.rows[i];
    if (line == 3) {
      row.add(kTopLeft);
      row.add_times(kHorizontal, 27);
      row.add(kTopRight);
    } else if (line == 4) {
      row.add(kVertical);
      row.add_times(" ", kBoxInside);
      row.add(kRightBranch);
      row.add(kTopRight);
    } else if (line <= 17) {
      row = content_row(line);
    } else if (line == 18) {
      row.add(kBottomLeft);
      row.add(kDownBranch);
      row.add_times(kHorizontal, 26);
      row.add(kBottomRight);
      row.add(kVertical);
    } else if (line == 19) {
      row.add("  ");
      row.add(kBottomLeft);
      row.add_times(kHorizontal, 27);
      row.add(kBottomRight);
    } else if (line <= 21) {
      row.add("  ");
    } else {
      row.add("END");
    }
  }
  return picture;
}

constexpr TitlePicture kTitlePicture = make_title_picture();

static_assert(kTitlePicture.rows[0].length == 58);
static_assert(kTitlePicture.rows[1].length == 60);
static_assert(kTitlePicture.rows[2].length == 60);
static_assert(kTitlePicture.rows[15].length == 60);
static_assert(kTitlePicture.rows[16].length == 60);
// The logo ends at byte 53: bytes 54 and 55 of its rows are still blank.
static_assert(kTitlePicture.rows[kLogoFirstLine - kPictureFirstLine].text[54] == ' ');
static_assert(kTitlePicture.rows[kLogoFirstLine - kPictureFirstLine].text[55] == ' ');


}  // namespace

void wait_seconds(int16_t n) {
  int64_t seen = platform::dos_time();
  for (int16_t i = 0; i < n; ++i) {
    int64_t now;
    do {
      platform::cpu_spin(kSecondPollMicroseconds);   // a breath between two readings
      now = platform::dos_time();
    } while (now == seen);
    seen = now;
  }
}


void title_screen(char* call_sign) {
  header_texts_build();

  console_clear();
  console_colour(0, LineColours.line0);
  console_cursor_off();
  for (int i = 0; i < kPictureRows; ++i) {
    const PictureRow& row = kTitlePicture.rows[i];
    if (std::strncmp(row.text, "END", 3) == 0) break;
    console_locate(10, static_cast<int16_t>(kPictureFirstLine + i));
    platform::print("%s", row.text);
  }

  wait_seconds(1);

  // The logo again over itself, blinking, one colour per row.
  for (int line = kLogoFirstLine; line < kLogoFirstLine + kLogoLines; ++line) {
    console_locate(14, static_cast<int16_t>(line));
    console_colour(5, static_cast<int16_t>(crtmode != 0 ? 37 : line + 26));
    platform::print("%.*s", kLogoBytes, kTitlePicture.rows[line - kPictureFirstLine].text + kLogoByte);
  }

  if (call_sign != nullptr) {
    for (char* p = call_sign; *p; ++p) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
  }
  console_locate(20, 16);
  console_colour(0, LineColours.line24);
  platform::print("== my call %s ==", call_sign != nullptr ? call_sign : "");

  for (const char* c = "KENBEY  "; *c; ++c) morse_prompt(*c);

  wait_seconds(2);
  console_cursor_on();
  console_clear();
}

void main_frame_draw() {
  console_clear();
  console_locate(0, 0);
  console_colour(7, LineColours.line1);
  platform::print("%s", HeaderLine);
  console_locate(0, 23);
  console_colour(7, LineColours.line23);
  platform::print("%s", Ruler);
  console_colour(4, LineColours.line24);
  platform::print("%80s", "");
  console_colour(0, LineColours.line25);
  console_locate(0, 10);
  console_cursor_off();
}

}  // namespace kenbey
