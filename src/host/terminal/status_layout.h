// Line 25, the machine's own line, laid out in one place.
//
//   columns 0-33    F1..F5:  five labels of 6 columns, a blank between them
//           34-35   blank (the gap between the PC-98's two groups of keys)
//           36-69   F6..F10
//           70-79   the tuning-aid field (10 columns)
//
// Six columns show a key's label in full (the first six characters of its
// text, enough for a call sign).  A host notice ("line lost") replaces
// columns 0-69 (the labels) while it lasts; the tuning field stays.  Labels are the console's key texts (bytes of
// the PC-98 single-byte set, shown in reverse video as the PC-98 does); the
// notice and the tuning field are host text in UTF-8.  Whatever does not fit
// is cut.
#pragma once

#include <array>
#include <string>

#include "pc98/host_interfaces.h"

namespace host::status_layout {

constexpr int kColumns = 80;
constexpr int kLabelWidth = 6;
constexpr int kFirstGroupColumn = 0;
constexpr int kSecondGroupColumn = 36;
constexpr int kNoticeColumn = 0;
constexpr int kNoticeWidth = 70;
constexpr int kTuningColumn = 70;
constexpr int kTuningWidth = 10;

constexpr int label_column(int index) {   // index 0..9 for F1..F10
  return (index < 5 ? kFirstGroupColumn : kSecondGroupColumn) + (index % 5) * (kLabelWidth + 1);
}

enum class Style : unsigned char { kPlain, kLabel, kNotice, kTuning };

struct Cell {
  char32_t ch = U' ';
  Style style = Style::kPlain;
  bool operator==(const Cell&) const = default;
};

using Line = std::array<Cell, kColumns>;

// The machine's status with the terminal unit's tuning field (UTF-8).
Line compose(const pc98::StatusLine& status, const std::string& tuning_field);

}  // namespace host::status_layout
