#include "host/terminal/status_layout.h"

#include <cwchar>

#include "host/terminal/pc98_charset.h"
#include "pc98/line25.h"

namespace host::status_layout {

static_assert(kNoticeWidth - 2 == static_cast<int>(pc98::Line25::kNoticeLength),
              "the notice field holds what line 25 cuts notices to, a blank either side");

namespace {

// Puts host text into [column, column + width): one cell per character of
// width 1; characters the terminal draws two columns wide, and controls, show
// as a blank so that the cells stay in step with the screen.
void put_text(Line& line, int column, int width, const std::string& text, Style style) {
  int at = column;
  for (char32_t c : from_utf8(text)) {
    if (at >= column + width) break;
    if (c < 0x20 || c == 0x7F || wcwidth(static_cast<wchar_t>(c)) != 1) c = U' ';
    line[at++] = Cell{c, style};
  }
}

}  // namespace

Line compose(const pc98::StatusLine& status, const std::string& tuning_field) {
  Line line{};
  if (!status.notice.empty()) {
    for (int i = 0; i < kNoticeWidth; ++i) line[kNoticeColumn + i].style = Style::kNotice;
    put_text(line, kNoticeColumn + 1, kNoticeWidth - 2, status.notice, Style::kNotice);
  } else {
    for (int key = 0; key < 10; ++key) {
      int column = label_column(key);
      const std::string& label = status.labels[key];
      for (int i = 0; i < kLabelWidth; ++i) {
        char32_t c = i < static_cast<int>(label.size())
                         ? single_byte_char(static_cast<uint8_t>(label[i]))
                         : U' ';
        line[column + i] = Cell{c, Style::kLabel};
      }
    }
  }
  put_text(line, kTuningColumn, kTuningWidth, tuning_field, Style::kTuning);
  return line;
}

}  // namespace host::status_layout
