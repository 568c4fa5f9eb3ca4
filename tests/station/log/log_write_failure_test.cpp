// A log that cannot be written: the station receives and shows traffic as
// before, line 25 says that the log is failing, and once the disk takes
// writes again the traffic from then on is in the log.  What the capture
// held at a failed write is given up with it, and so are the bytes of a
// failed banner.
#include "station/control/control_fixture.h"

namespace kenbey_test {
namespace {

class LogWriteFailureTest : public CycleTest {
 protected:
  std::string notice() { return station.machine.status_line().notice; }
  // Codes arrive at the line's pace and the tick decodes them.
  void receive(const std::string& text) {
    station.line.inject_codes(codes_of(text));
    station.run_until([&] { return station.line.pending() == 0; });
    station.run_for(1 * kSecond);
  }
};

TEST_F(LogWriteFailureTest, FailingFlushIsNoticedTrafficGoesOnAndLaterTrafficLands) {
  kenbey::log_mode_banner(1, kenbey::StationLog);
  station.disk.fail_with = pc98::DiskError::kIo;
  receive("CQ DE QA1AAA\r");
  EXPECT_EQ(kenbey::TrafficCapture.pending, 14);
  EXPECT_EQ(notice(), "");
  kenbey::capture_flush();
  EXPECT_EQ(notice(), "log write failed: I/O error");
  // The capture's pending bytes went with the failed write.
  EXPECT_EQ(kenbey::TrafficCapture.pending, 0);

  // Reception goes on: the window shows the next text, the capture keeps it.
  receive("QA1AAA DE Q0QQQ\r");
  EXPECT_NE(window_text().find("QA1AAA DE Q0QQQ"), std::string::npos);
  EXPECT_EQ(kenbey::TrafficCapture.pending, 17);
  // A banner written while failing is lost too, and noticed (again, once the
  // first notice has had its time).
  station.run_for(5 * kSecond);
  EXPECT_EQ(notice(), "");
  kenbey::capture_flush();
  kenbey::log_mode_banner(0, kenbey::StationLog);
  EXPECT_EQ(notice(), "log write failed: I/O error");

  station.disk.fail_with = pc98::DiskError::kNone;
  receive("UR RST 599\r");
  std::string log = log_text();
  EXPECT_EQ(log.find("CQ DE"), std::string::npos);
  EXPECT_EQ(log.find("Q0QQQ"), std::string::npos);
  EXPECT_EQ(log.find("TX MODE"), std::string::npos);
  size_t banner = log.find("*--- RX MODE ---");
  ASSERT_NE(banner, std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 12), "UR RST 599\r\n") << log;
}

}  // namespace
}  // namespace kenbey_test
