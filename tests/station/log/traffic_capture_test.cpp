/*
 * Feeds bytes to the one global traffic capture and compares its count of pending bytes with what
 * reached the file. capture_put collects into a 1024-byte buffer, with CR stored as CR LF, and the
 * flush calls write it to the handle given to capture_start. A handle of 0 or a hold makes
 * capture_put keep nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "log/station_log.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace kenbey_test {
namespace {

using namespace kenbey;

class TrafficCaptureTest : public ::testing::Test {
 protected:
  TrafficCaptureTest() {
    log = platform::file_open("capture.log", "a");
    capture_start(static_cast<uint8_t>(platform::file_handle(log)));
  }
  ~TrafficCaptureTest() override {
    platform::file_close(log);
    // The capture outlives the fixture, so it must let go of a handle that has just been closed.
    capture_start(0);
  }
  static void put(const std::string& text) {
    for (char c : text) capture_put(static_cast<uint8_t>(c));
  }
  std::string logged() const { return station.read_file("capture.log"); }

  // Built before the constructor's body opens the log and destroyed after the destructor's body
  // has closed it.
  TestStation station;
  platform::File* log = nullptr;
};

TEST_F(TrafficCaptureTest, FlushIfDueAtTwoHundredFiftySixBytes) {
  put(std::string(255, 'a'));
  capture_flush_if_due();
  EXPECT_EQ(logged(), "");
  EXPECT_EQ(TrafficCapture.pending, 255);
  put("b");
  capture_flush_if_due();
  EXPECT_EQ(logged(), std::string(255, 'a') + "b");
  EXPECT_EQ(TrafficCapture.pending, 0);
}

TEST_F(TrafficCaptureTest, CarriageReturnCountsTwo) {
  // 254 letters and the two bytes of CR LF make 256, where the flush falls due.
  put(std::string(254, 'a') + "\r");
  EXPECT_EQ(TrafficCapture.pending, 256);
  capture_flush_if_due();
  EXPECT_EQ(logged(), std::string(254, 'a') + "\r\n");
}

TEST_F(TrafficCaptureTest, BytesAsHandedOver) {
  put("AB\rZ\n\x1b\xA5");
  capture_flush();
  EXPECT_EQ(logged(), "AB\r\nZ\n\x1b\xA5");
  capture_flush();   // nothing pending: nothing written
  EXPECT_EQ(logged(), "AB\r\nZ\n\x1b\xA5");
}

TEST_F(TrafficCaptureTest, HeldItKeepsNothingNewButStillWritesWhatItKept) {
  put("AB");
  capture_hold(true);   // the end of an operating cycle
  put("late\r");
  capture_flush();      // the last flush before the stop banner
  EXPECT_EQ(logged(), "AB");
  EXPECT_EQ(TrafficCapture.pending, 0);
  put("between cycles");
  capture_flush();
  EXPECT_EQ(logged(), "AB");
  capture_hold(false);  // the next cycle starts
  put("C");
  capture_flush();
  EXPECT_EQ(logged(), "ABC");
  capture_hold(true);
  capture_start(TrafficCapture.handle);   // a fresh capture is not held
  put("D");
  capture_flush();
  EXPECT_EQ(logged(), "ABCD");
}

TEST_F(TrafficCaptureTest, FullBufferDropsTheNewest) {
  // 1023 bytes leave one place free. CR LF needs two, so neither half is kept; n then takes the
  // last place and x finds none.
  put(std::string(1023, 'o'));
  put("\r");   // no room for its line feed: dropped whole
  put("n");
  put("x");
  EXPECT_EQ(TrafficCapture.pending, 1024);
  capture_flush();
  EXPECT_EQ(logged(), std::string(1023, 'o') + "n");
  put("after");
  capture_flush();
  EXPECT_EQ(logged(), std::string(1023, 'o') + "nafter");
}

TEST_F(TrafficCaptureTest, WithoutALogNothingIsKept) {
  capture_start(0);
  put(std::string(3000, 'z'));
  EXPECT_EQ(TrafficCapture.pending, 0);
  capture_flush_if_due();
  capture_flush();
  EXPECT_EQ(logged(), "");
}

TEST_F(TrafficCaptureTest, WaitStepFlushesWhenDue) {
  put(std::string(300, 'w'));
  // The step writes the whole 300 bytes, not just the 256 that made it due.
  capture_wait_step();
  EXPECT_EQ(logged().size(), 300u);
}

}  // namespace
}  // namespace kenbey_test
