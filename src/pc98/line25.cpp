#include "pc98/line25.h"

#include <algorithm>

namespace pc98 {

void Line25::notice(const std::string& text, int64_t now_ns, int64_t duration_ns) {
  notice_ = text;
  notice_since_ns_ = now_ns;
  notice_until_ns_ = now_ns + duration_ns;
}

void Line25::show_waiting(int64_t now_ns) {
  if (waiting_.empty()) return;
  if (!visible_notice(now_ns).empty() && now_ns - notice_since_ns_ < kNoticeReadNs) return;
  notice(waiting_.front(), now_ns);
  waiting_.pop_front();
}

void Line25::take_from(Line& line, int64_t now_ns) {
  // Bounded: a line told of faster than it is asked cannot hold the machine.
  for (size_t i = 0; i < 2 * kWaitingNotices; ++i) {
    std::string text = line.take_notice();
    if (text.empty()) break;
    if (waiting_.size() == kWaitingNotices) waiting_.pop_front();   // the newest matter most
    waiting_.push_back(std::move(text));
  }
  show_waiting(now_ns);
}

const std::string& Line25::visible_notice(int64_t now_ns) const {
  static const std::string none;
  return !notice_.empty() && now_ns < notice_until_ns_ ? notice_ : none;
}

StatusLine Line25::status(int64_t now_ns) const {
  StatusLine status;
  for (int i = 0; i < 10; ++i) status.labels[i] = keys_.label(i + 1);
  status.notice = visible_notice(now_ns);
  return status;
}

bool Line25::changed(int64_t now_ns) const {
  // The labels change only with the key table, the notice also when its
  // time is up.
  if (keys_.generation != drawn_keys_generation_) return true;
  return visible_notice(now_ns) != drawn_.notice;
}

void Line25::drawn(StatusLine status) {
  drawn_ = std::move(status);
  drawn_keys_generation_ = keys_.generation;
}

int64_t Line25::next_change_ns(int64_t now_ns) const {
  if (notice_.empty() || notice_until_ns_ <= now_ns) return waiting_.empty() ? kNever : now_ns;
  if (!waiting_.empty()) return std::min(notice_until_ns_, notice_since_ns_ + kNoticeReadNs);
  return notice_until_ns_;
}

}  // namespace pc98
