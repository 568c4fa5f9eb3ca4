// A disk that fills up in the middle of an operating cycle and has room again
// later: the station receives and sends as before, line 25 says how much log
// is waiting, and once the disk takes writes again the log is, byte for byte,
// the log of the same cycle on a disk that never filled.
#include <optional>
#include <regex>
#include <set>

#include "station/control/control_fixture.h"

namespace kenbey_test {
namespace {

class LogWriteFailureTest : public ControlTest {
 protected:
  // One program run: the message file chosen, a received text, a short
  // transmission, a second received text, ESC and X.  The disk is full from
  // `full_after` bytes of log until `freed_at` (from the start of the run).
  void run_cycle(std::optional<uint64_t> full_after, int64_t freed_at) {
    const int64_t t = station.now();
    station.disk.room = full_after;
    screen.on_present = [&, t, freed_at] {
      if (station.now() >= t + freed_at) station.disk.room.reset();
      const std::string notice = station.machine.status_line().notice;
      if (!notice.empty()) notices.insert(notice);
    };
    station.type_at(t, "1\r");
    inject_text(t + 10 * kSecond, kFirstText);
    station.type_at(t + 90 * kSecond, "^");
    station.type_at(t + 92 * kSecond, "QA1AAA DE Q0QQQ RYRY\\");
    inject_text(t + 120 * kSecond, kSecondText);
    station.type_at(t + 135 * kSecond, "\x1b");
    station.type_at(t + 140 * kSecond, "x\r");
    EXPECT_EQ(run_program({"q0qqq"}), 0);
    screen.on_present = nullptr;
  }
  void inject_text(int64_t at, const std::string& text) {
    for (uint8_t code : codes_of(text)) station.line.inject_at(at += 200 * kMillisecond, code);
  }
  static std::string without_dates(const std::string& log) {
    static const std::regex date("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}");
    return std::regex_replace(log, date, "(date)");
  }
  static constexpr const char* kFirstText =
      "CQ CQ CQ DE QA1AAA QA1AAA QA1AAA PSE K\r"
      "QA1AAA DE QB2BBB QB2BBB GM OM UR RST 599 599 NAME IS BOB BOB QTH IS PARIS PARIS\r"
      "HW CPY? QA1AAA DE QB2BBB K\r"
      "QB2BBB DE QA1AAA R R TNX FER CALL UR RST 579 579 NAME IS ANN ANN QTH BERLIN\r"
      "SO HW? QB2BBB DE QA1AAA K\r"
      "QA1AAA DE QB2BBB FB ANN ALL OK HR WX IS SUNNY TEMP 20C RIG 100W ANT DIPOLE\r";
  static constexpr const char* kSecondText = "TNX QSO 73 ES GB QB2BBB DE QA1AAA SK\r";
  std::set<std::string> notices;
};

TEST_F(LogWriteFailureTest, DiskFullMidCycleThenFreedLosesNothing) {
  station.write_file("day.rty", "TITLE\r\nA day on the air\r\n");
  station.clock.limit_ns = 4 * 3600 * kSecond;
  const std::string log_file = log_name();

  run_cycle(std::nullopt, 0);   // the disk never fills
  const std::string healthy = station.read_file(log_file);
  ASSERT_NE(healthy.find("NAME IS ANN ANN"), std::string::npos) << healthy;
  EXPECT_TRUE(notices.empty());

  // Full after the banners and 100 bytes of traffic, through the received
  // text, the transmission and both mode changes; room again 110 s in.
  station.run_for(60 * kSecond);
  run_cycle(267, 110 * kSecond);
  const std::string both = station.read_file(log_file);
  ASSERT_GT(both.size(), healthy.size());
  EXPECT_EQ(without_dates(both.substr(healthy.size())), without_dates(healthy));
  EXPECT_GT(station.disk.failed_writes, 2u);
  bool told = false;
  for (const std::string& n : notices) told |= n.rfind("log write failed: disk full (", 0) == 0 &&
                                               n.find(" bytes waiting)") != std::string::npos;
  EXPECT_TRUE(told) << (notices.empty() ? "no notice" : *notices.begin());
  EXPECT_EQ(station.log_disk.waiting_bytes(), 0u);
  EXPECT_EQ(station.log_disk.lost_bytes(), 0u);
}

}  // namespace
}  // namespace kenbey_test
