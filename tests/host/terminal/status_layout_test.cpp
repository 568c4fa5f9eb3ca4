/*
 * Checks the bottom status line, composed from ten key labels or a notice, plus a tuning field in
 * the last ten columns. compose returns a line of cells, each with a character and a style, and
 * the tests read both by column. The locale is set for each test as the program would have it,
 * because character widths depend on it.
 */
#include "host/terminal/status_layout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "host/terminal/pc98_charset.h"

namespace {

namespace layout = host::status_layout;

// Reads one character per cell, so from and count are screen columns and not bytes.
std::string text_of(const layout::Line& line, int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) out += host::utf8(line[i].ch);
  return out;
}

class StatusLayout : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(StatusLayout, TenLabelsInTwoGroupsAndTheTuningField) {
  pc98::StatusLine status;
  const char* labels[10] = {"QA1AAA", "599 59", "TU", "", "abcdefgh",
                            "F6", "F7", "F8", "F9", "\xB1\xB2"};
  for (int i = 0; i < 10; ++i) status.labels[i] = labels[i];
  layout::Line line = layout::compose(status, "M>>>|<<<S");

  EXPECT_EQ(layout::label_column(0), 0);
  EXPECT_EQ(layout::label_column(4), 28);
  // Each label takes seven columns, six of text and a blank, and the second group starts one
  // further on: 5 * 7 + 1 = 36, and 9 * 7 + 1 = 64.
  EXPECT_EQ(layout::label_column(5), 36);
  EXPECT_EQ(layout::label_column(9), 64);
  EXPECT_EQ(text_of(line, 0, 7), "QA1AAA ");
  EXPECT_EQ(text_of(line, 7, 6), "599 59");
  EXPECT_EQ(text_of(line, 28, 8), "abcdef  ");   // cut to six, then the gap
  EXPECT_EQ(text_of(line, 64, 6), "ｱｲ    ");    // PC-98 codes, half-width kana
  EXPECT_EQ(line[0].style, layout::Style::kLabel);
  EXPECT_EQ(line[6].style, layout::Style::kPlain);     // the blank between labels
  EXPECT_EQ(line[34].style, layout::Style::kPlain);    // the gap between groups
  EXPECT_EQ(line[69].style, layout::Style::kLabel);
  // Nine characters are padded to the field's ten.
  EXPECT_EQ(text_of(line, 70, 10), "M>>>|<<<S ");
  EXPECT_EQ(line[70].style, layout::Style::kTuning);
}

TEST_F(StatusLayout, NoticeReplacesTheLabelsButNotTheTuningField) {
  pc98::StatusLine status;
  for (std::string& label : status.labels) label = "KEY";
  status.notice = "serial line lost: /dev/ttyUSB0 (Input/output error)";
  layout::Line line = layout::compose(status, "0123456789ABCDEF");   // cut to its ten columns
  std::string shown = text_of(line, 0, 70);
  EXPECT_EQ(shown.find("KEY"), std::string::npos);
  // The notice starts after one blank, so its 51 characters end at column 51.
  EXPECT_EQ(shown.substr(0, 52), " serial line lost: /dev/ttyUSB0 (Input/output error)");
  EXPECT_EQ(line[0].style, layout::Style::kNotice);
  EXPECT_EQ(line[69].style, layout::Style::kNotice);
  EXPECT_EQ(text_of(line, 70, 10), "0123456789");
}

TEST_F(StatusLayout, LongNoticesAreCutAndWideOrControlCharactersBlanked) {
  pc98::StatusLine status;
  status.notice = "\tあ" + std::string(100, 'x');
  layout::Line line = layout::compose(status, "");
  // The leading blank, the tab and the wide character take one column each, so the first x is in
  // column 3.
  EXPECT_EQ(text_of(line, 0, 4), "   x");
  EXPECT_EQ(text_of(line, 68, 2), "x ");   // one blank column before the field
  EXPECT_EQ(line[70].ch, U' ');
}

}  // namespace
