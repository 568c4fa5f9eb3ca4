// The log loses nothing however long the operator keeps a question or a menu
// open inside an operating cycle: the line goes on receiving or sending at
// its pace, and every character reaches the log in order.
#include <cstdio>
#include <regex>

#include "control_fixture.h"

namespace kenbey_test {
namespace {

constexpr int64_t kMinute = 60 * kSecond;

// Lines of letters (no shifts, so each takes one character time), at least
// `characters` long in all.
std::string traffic_text(int characters) {
  std::string text;
  for (int line = 0; static_cast<int>(text.size()) < characters; ++line) {
    char row[64];
    std::snprintf(row, sizeof row, "RYRY CQ TEST %c%c DE QA%cAAA QTH TOKYO NAME TARO\r",
                  'A' + line % 26, 'A' + line / 26 % 26, 'A' + line % 7);
    text += row;
  }
  return text;
}

// Lines of letters alone: one code on the line for each character (and a
// few for each line end), so that three minutes of sending fill the capture.
std::string letter_lines(int characters) {
  std::string text;
  for (int line = 0; static_cast<int>(text.size()) < characters; ++line) {
    for (int i = 0; i < 60; ++i) text += static_cast<char>('A' + (line + i) % 26);
    text += '\r';
  }
  return text;
}

std::string as_logged(const std::string& text) { return std::regex_replace(text, std::regex("\r"), "\r\n"); }

using LogWaitsTest = CycleTest;

TEST_F(LogWaitsTest, CallSignPromptOpenForTenMinutesOfReceivedText) {
  station.clock.limit_ns = 3 * 3600 * kSecond;
  // More text than the line brings in ten minutes; no "DE " followed by a
  // call the history keeps when the question opens, so it asks at once for
  // the call to be typed.
  std::string text = traffic_text(3700);
  station.line.inject_codes(codes_of(text));
  station.type_at(station.now() + 10 * kMinute, "qa1aaa\r");
  kenbey::call_sign_capture();
  EXPECT_GE(station.now(), 10 * kMinute);
  EXPECT_TRUE(screen.saw(" INPUT HIS CALL :"));
  EXPECT_STREQ(kenbey::HisCall, "qa1aaa ");
  ASSERT_TRUE(station.run_until([&] { return station.line.pending() == 0; }, 10 * kMinute));
  station.run_for(kSecond);
  std::string log = log_text();
  EXPECT_EQ(log.size(), as_logged(text).size());
  EXPECT_TRUE(log == as_logged(text)) << "the log differs from the text received";
}

TEST_F(LogWaitsTest, TransmitModeQuestionsOpenForThreeMinutesOfSentText) {
  struct Case {
    const char* what;
    std::string open, answer;
  } cases[] = {
      {"the file-name question", "\x06", "\r"},
      {"the memory menu", "|", "5"},   // memory 5 is empty: nothing more is sent
  };
  station.clock.limit_ns = 3 * 3600 * kSecond;
  // Some six minutes of text, queued at once (it fits the transmit text).
  std::string text = letter_lines(2000);
  station.write_file("long.txt", text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t logged_before = log_text().size();
    station.line.sent.clear();
    start_transmission();
    int64_t t = station.now();
    // Some of the file is sent (and waits in the capture) before the
    // question opens.
    station.type("\x06long.txt\r");
    station.type_at(t + 40 * kSecond, c.open);
    station.type_at(t + 40 * kSecond + 3 * kMinute, c.answer + "\\");
    kenbey::transmit_mode();
    let_line_finish();
    EXPECT_EQ(sent_text(), text);
    std::string log = log_text().substr(logged_before);
    size_t banner = log.find("*--- TX MODE ---");
    ASSERT_NE(banner, std::string::npos);
    std::string traffic = log.substr(log.find('\n', banner) + 1);
    EXPECT_EQ(traffic.size(), as_logged(text).size() + 3);
    EXPECT_TRUE(traffic == as_logged(text) + "\\\\\\") << "the log differs from the text sent";
  }
}

}  // namespace
}  // namespace kenbey_test
