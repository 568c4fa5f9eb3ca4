// Codes that a line had to drop leave their line in the log, near the gap
// in the received text: a line that cannot hold its sender back (as sound
// cannot) floods the received-codes buffer during receive mode.
#include <deque>
#include <utility>

#include "host/lines/received_codes.h"
#include "station/control/control_fixture.h"

namespace kenbey_test {
namespace {

class UnheldLine : public pc98::Line {
 public:
  explicit UnheldLine(pc98::HostClock& clock) : clock_(clock) {}
  // Codes that arrive all at once at machine time at_ns.
  void burst_at(int64_t at_ns, std::vector<uint8_t> codes) {
    bursts_.emplace_back(at_ns, std::move(codes));
  }
  host::ReceivedCodes codes;

  void send(uint8_t) override {}
  void set_controls(bool, bool, bool, bool) override {}
  bool cs() override { return true; }
  bool dsr() override { return false; }
  bool receive(pc98::ReceivedCode& out) override {
    arrive();
    return codes.take(out);
  }
  void poll() override { arrive(); }
  int64_t next_due_ns() override {
    if (!codes.empty()) return 0;
    return bursts_.empty() ? pc98::kNever : bursts_.front().first;
  }

 private:
  void arrive() {
    while (!bursts_.empty() && bursts_.front().first <= clock_.now_ns()) {
      for (uint8_t c : bursts_.front().second) codes.put({c, false});
      bursts_.pop_front();
    }
  }
  pc98::HostClock& clock_;
  std::deque<std::pair<int64_t, std::vector<uint8_t>>> bursts_;
};

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\r' ? std::string("\r\n") : std::string(1, c);
  return out;
}

using DroppedCodesLogTest = CycleTest;

TEST_F(DroppedCodesLogTest, AFloodOfFiveThousandCodesLeavesOneLineNearTheGap) {
  UnheldLine line(station.clock);
  line.codes.set_gap_log(&station.log_disk);
  station.machine.attach_line(&line);
  std::string text;
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b) text += std::string("LINE ") + a + b + " QUICK BROWN FOX\r";
  std::vector<uint8_t> flood = codes_of(text);
  flood.resize(5000);
  const int64_t t = station.now();
  line.burst_at(t + kSecond, flood);
  line.burst_at(t + 50 * kSecond, codes_of("\rAFTER THE GAP\r"));
  station.type_at(t + 60 * kSecond, "\x1b");
  EXPECT_EQ(kenbey::receive_mode(), 1);
  station.machine.attach_line(&station.line);

  std::string log = log_text();
  const std::string mark =
      "\r\n*** line: 4744 codes dropped near here (the sender was faster than the line) ***\r\n";
  const size_t at = log.find(mark);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("*** line:", at + mark.size()), std::string::npos) << "one line for the flood";
  // Without the line, the log holds what the station took, whole and in order.
  const std::vector<uint8_t> kept(flood.begin(), flood.begin() + host::ReceivedCodes::kCapacity);
  const std::string traffic = with_crlf(decode_codes(kept) + "\rAFTER THE GAP\r");
  const std::string without = log.substr(0, at) + log.substr(at + mark.size());
  const size_t start = without.find(traffic);
  ASSERT_NE(start, std::string::npos) << log;
  // Near the gap: ahead of it, by no more than one of the capture's blocks.
  const size_t gap = start + with_crlf(decode_codes(kept)).size();
  EXPECT_LE(at, gap);
  EXPECT_LE(gap - at, 260u) << log;
}

}  // namespace
}  // namespace kenbey_test
