// The command line, the start-up sequence, the operating loop and the end,
// run through the program's entry point.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "control_fixture.h"

namespace kenbey_test {
namespace {

const char kMessageFile[] = "TITLE\r\nEvening traffic\r\n";
const char kReceiveBanner[] = "*--- RX MODE ---";
const char kTransmitBanner[] = "*--- TX MODE ---";

int buzzer_tones(const RecordingBuzzer& buzzer) {
  int tones = 0;
  for (const auto& event : buzzer.events) tones += event.first ? 1 : 0;
  return tones;
}

// The banners of a log, in order, each shortened to the part that names it.
std::vector<std::string> banners(const std::string& log) {
  std::vector<std::string> found;
  std::regex banner(R"(\*(== KENBEY (START|STOP)|--- (RX|TX) MODE))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), banner); it != std::sregex_iterator(); ++it)
    found.push_back(it->str(2).empty() ? it->str(3) : it->str(2));
  return found;
}

bool any_log_file() {
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().extension() == ".log") return true;
  return false;
}

using StartupTest = ControlTest;

TEST_F(StartupTest, WithoutCallSignPrintsUsageSoundsNGAndReadsNoConfiguration) {
  station.write_file("kenbey.cfg", "autocq=1\r\nrepeat_cont=9\r\n;\r\n");
  EXPECT_EQ(run_program({}), 1);
  EXPECT_NE(station.screen_text().find(" USAGE : KENBEY CALL"), std::string::npos);
  EXPECT_EQ(MorseSpeed, 5);
  EXPECT_EQ(buzzer_tones(station.buzzer), 2 + 3);   // N -., G --.
  EXPECT_EQ(AutoCqSettings.autocq, 0);
  EXPECT_EQ(AutoCqSettings.repeat_cont, 5);
  EXPECT_FALSE(any_log_file());
}

TEST_F(StartupTest, OverlongCallSignIsRefusedLikeAMissingOne) {
  EXPECT_EQ(run_program({std::string(109, 'Q')}), 1);
  EXPECT_NE(station.screen_text().find(" USAGE : KENBEY CALL"), std::string::npos);
  EXPECT_FALSE(any_log_file());
}

TEST(MorseSpeedArgument, OnlyTheTextZeroSilences) {
  struct Case {
    const char* argument;
    int16_t speed;
  } cases[] = {{"0", 0},  {"00", 5}, {"ab", 5},  {"0a", 5},  {"12", 12},
               {" 7", 7}, {"+8", 8}, {"-3", -3}, {"9x", 9},  {"", 5}};
  for (const Case& c : cases)
    EXPECT_EQ(kenbey::morse_speed_from_argument(c.argument), c.speed) << '"' << c.argument << '"';
}

TEST_F(StartupTest, ThirdArgumentSetsMorseSpeedForTheRun) {
  station.write_file("evening.rty", kMessageFile);
  station.type("x\r");
  EXPECT_EQ(run_program({"qa1aaa", "", "12"}), 0);
  EXPECT_EQ(MorseSpeed, 12);

  station.buzzer.events.clear();
  station.type("x\r");
  EXPECT_EQ(run_program({"qa1aaa", "evening.rty", "0"}), 0);
  EXPECT_EQ(MorseSpeed, 0);
  EXPECT_TRUE(station.buzzer.events.empty());
}

TEST_F(StartupTest, ShortDiskAsksUntilYesThenRunsWithoutLog) {
  station.disk.set_free_space(10, 1, 512);
  station.write_file("evening.rty", kMessageFile);
  // Empty, q, yes; then a cycle left at once, and X on the selection.
  station.type("\rq\ryes\r1\r\x1bx\r");
  EXPECT_EQ(run_program({"qa1aaa"}), 0);
  // B K (4 + 3 tones) three times, then the title's KENBEY (15), the two
  // selections' E (1 each), R at the cycle start (3), 7 3 at the end (10).
  EXPECT_EQ(buzzer_tones(station.buzzer), 3 * 7 + 15 + 2 * 1 + 3 + 10);
  EXPECT_TRUE(screen.saw("Y or N"));
  EXPECT_FALSE(any_log_file());
  EXPECT_EQ(kenbey::TrafficCapture.handle, 0);
}

TEST_F(StartupTest, ShortDiskAnsweredNoEndsWithStatusOneBeforeTheTitle) {
  for (const char* answer : {"n\r", "No thanks\r"}) {
    station.disk.set_free_space(10, 1, 512);
    station.buzzer.events.clear();
    station.type(answer);
    EXPECT_EQ(run_program({"qa1aaa"}), 1) << answer;
    EXPECT_EQ(buzzer_tones(station.buzzer), 7) << answer;   // B K only: no title prompts
    EXPECT_FALSE(screen.saw("== my call")) << answer;
    EXPECT_FALSE(any_log_file());
  }
}

TEST_F(StartupTest, ShortDiskQuestionAtTheEndOfInputEndsWithStatusOne) {
  station.disk.set_free_space(10, 1, 512);
  station.keys.end_after_script = true;
  station.type("q\r");
  EXPECT_EQ(run_program({"qa1aaa"}), 1);
  EXPECT_FALSE(screen.saw("== my call"));
}

TEST_F(StartupTest, LogThatCannotBeOpenedIsReportedAndTheRunGoesOn) {
  // A directory in the way of the day's log.
  ASSERT_EQ(mkdir(log_name().c_str(), 0755), 0);
  station.write_file("evening.rty", kMessageFile);
  station.type("\r1\r\x1bx\r");
  EXPECT_EQ(run_program({"qa1aaa"}), 0);
  EXPECT_TRUE(screen.saw(log_name()));
  EXPECT_EQ(kenbey::TrafficCapture.handle, 0);
  EXPECT_TRUE(std::filesystem::is_directory(log_name()));
}

TEST_F(StartupTest, EscapeRightAwayLogsStartReceiveStopAndClearsTheScreen) {
  station.write_file("evening.rty", kMessageFile);
  station.type("1\r\x1bx\r");
  EXPECT_EQ(run_program({"qa1aaa"}), 0);
  std::string log = station.read_file(log_name());
  EXPECT_EQ(banners(log), (std::vector<std::string>{"START", "RX", "STOP"}));
  // CR LF CR LF start, CR LF CR LF receive, CR LF; CR LF CR LF stop, CR LF CR LF.
  std::regex layout(
      "\r\n\r\n\\*== KENBEY START  =+ [^\r\n]{24} =+\\*"
      "\r\n\r\n\\*--- RX MODE -+ [^\r\n]{24} -+\\*\r\n"
      "\r\n\r\n\\*== KENBEY STOP   =+ [^\r\n]{24} =+\\*\r\n\r\n");
  EXPECT_TRUE(std::regex_match(log, layout)) << log;
  EXPECT_EQ(station.screen_text(), std::string(25, '\n'));
  EXPECT_EQ(kenbey::TrafficCapture.handle, 0);   // no capture onto the closed log
}

TEST_F(StartupTest, NothingOfTheLineFollowsAStopBannerWhileTextKeepsArriving) {
  station.clock.limit_ns = 3 * 3600 * kSecond;
  station.write_file("evening.rty", kMessageFile);
  // The far station sends all the while; ESC ends each cycle in the middle
  // of its text.
  std::string text;
  while (text.size() < 2000) text += "RYRY CQ TEST DE QA1AAA QA1AAA\r";
  int64_t at = 10 * kSecond;   // from the first cycle's start on
  for (uint8_t code : codes_of(text)) station.line.inject_at(at += 200 * kMillisecond, code);
  station.type("1\r");
  station.type_at(station.now() + 60 * kSecond, "\x1b" "1\r");
  station.type_at(station.now() + 120 * kSecond, "\x1b" "x\r");
  EXPECT_EQ(run_program({"qa1aaa"}), 0);
  std::string log = station.read_file(log_name());
  EXPECT_EQ(banners(log), (std::vector<std::string>{"START", "RX", "STOP", "START", "RX", "STOP"}));
  // Each stop banner is followed by its own line breaks and then the next
  // start banner or the end of the file, nothing else.
  std::regex after_stop("\\*== KENBEY STOP   =+ [^\r\n]{24} =+\\*\r\n\r\n"
                        "(\r\n\r\n\\*== KENBEY START|$)");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), after_stop), std::sregex_iterator()), 2)
      << log;
  // Both cycles logged what they received.
  EXPECT_NE(log.find("RYRY CQ TEST DE QA1AAA QA1AAA\r\n"), log.rfind("RYRY CQ TEST DE QA1AAA QA1AAA\r\n"))
      << log;
}

TEST_F(StartupTest, TwoCyclesShareOneLogAndTakeTheHardwareUpAndDownEach) {
  station.write_file("evening.rty", kMessageFile);
  // Cycle 1: a transmission of "AB", back to receive, ESC.  Cycle 2: ESC.
  // Keys waiting when the transmission drains are dropped: the rest comes
  // later.
  station.type("1\r^ab\\");
  station.type_at(station.now() + 60 * kSecond, "\x1b" "1\r\x1b" "x\r");
  EXPECT_EQ(run_program({"qa1aaa"}), 0);
  std::string log = station.read_file(log_name());
  EXPECT_EQ(banners(log), (std::vector<std::string>{"START", "RX", "TX", "RX", "STOP", "START",
                                                    "RX", "STOP"}));
  size_t transmit = log.find(kTransmitBanner);
  size_t text = log.find("AB\\\\\\");
  size_t receive = log.find(kReceiveBanner, transmit);
  EXPECT_LT(transmit, text);
  EXPECT_LT(text, receive);
  EXPECT_EQ(decode_codes(station.line.sent_codes()), "AB");

  auto count = [&](uint16_t port, uint8_t value) {
    int n = 0;
    for (uint8_t v : station.writes_to(port)) n += v == value;
    return n;
  };
  EXPECT_EQ(count(0x77, 0x36), 2);   // the tick programmed once per cycle
  EXPECT_EQ(count(0x32, 0x82), 2);   // the 8251A's mode byte once per cycle
  EXPECT_EQ(count(0x32, 0x00), 2 * 3 + 2);   // three dummy bytes per reset, one close each
  EXPECT_FALSE(kenbey::TickHook.hooked);
  EXPECT_FALSE(kenbey::LineHook.hooked);
}

}  // namespace
}  // namespace kenbey_test
