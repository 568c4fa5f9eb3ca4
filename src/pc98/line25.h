// Line 25, the machine's own line: the console's function-key labels and a
// brief host notice shown in their place (a line lost, a log failing).  The
// machine asks it what to show and whether that has changed since the
// display last drew it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "pc98/function_keys.h"
#include "pc98/host_interfaces.h"

namespace pc98 {

class Line25 {
 public:
  static constexpr int64_t kNoticeNs = 4'000'000'000;
  // A line's notice that comes while another has shown for less than this
  // waits its turn (a few at most, the oldest dropped whole past them), so
  // that two told together are both read.
  static constexpr int64_t kNoticeReadNs = 1'500'000'000;
  static constexpr size_t kWaitingNotices = 4;
  // What the notice field holds, in characters: a longer notice shows in
  // parts, one after another, each but the last ending in "…".
  static constexpr size_t kNoticeLength = 68;
  static constexpr int64_t kPartReadNs = 3'000'000'000;   // before the next part

  explicit Line25(const FunctionKeys& keys) : keys_(keys) {}

  // Shown at once (the host's answer to a key); a line's notice it cuts
  // short shows again after it.
  void notice(const std::string& text, int64_t now_ns, int64_t duration_ns = kNoticeNs);
  // What a line has to say: its notice, taken once.
  void take_from(Line& line, int64_t now_ns);

  StatusLine status(int64_t now_ns) const;
  // Whether status(now_ns) differs from what was last drawn (without building
  // it: this is asked at every wait).
  bool changed(int64_t now_ns) const;
  void drawn(StatusLine status);
  // When the notice's time is up, kNever when no notice is showing.
  int64_t next_change_ns(int64_t now_ns) const;

 private:
  const std::string& visible_notice(int64_t now_ns) const;
  void show(const std::string& text, int64_t now_ns, int64_t duration_ns);
  void wait_in_parts(const std::string& text);
  static bool goes_on(const std::string& part);   // not the notice's last part
  int64_t read_ns() const;   // how long the notice shows before one waiting
  void show_waiting(int64_t now_ns);

  const FunctionKeys& keys_;
  std::string notice_;
  int64_t notice_until_ns_ = 0;
  int64_t notice_since_ns_ = 0;
  bool notice_from_line_ = false;
  std::deque<std::string> waiting_;
  StatusLine drawn_;
  uint32_t drawn_keys_generation_ = 0;
};

}  // namespace pc98
