#include "pc98/line25.h"

#include <algorithm>
#include <vector>

namespace pc98 {

namespace {

const std::string kGoesOn = "\u2026";   // …, the notice goes on

bool utf8_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The notice cut into parts that fit the field, at a space where there is one.
std::vector<std::string> notice_parts(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t characters = 0, end = from, last_space = std::string::npos;
    while (end < text.size()) {
      if (utf8_lead(text[end])) {
        if (characters == Line25::kNoticeLength) break;
        ++characters;
        if (text[end] == ' ') last_space = end;
      }
      ++end;
    }
    if (end == text.size()) {
      parts.push_back(text.substr(from));
      return parts;
    }
    // One character for the mark that the notice goes on.
    size_t cut = end - 1;
    while (cut > from && !utf8_lead(text[cut])) --cut;
    if (last_space != std::string::npos && last_space > from) cut = last_space;
    size_t part_end = cut;
    while (part_end > from && text[part_end - 1] == ' ') --part_end;
    parts.push_back(text.substr(from, part_end - from) + kGoesOn);
    from = cut;
    while (from < text.size() && text[from] == ' ') ++from;
  }
}

}  // namespace

void Line25::notice(const std::string& text, int64_t now_ns, int64_t duration_ns) {
  // A line's notice cut short before it could be read comes back after
  // this one; the host's own (an earlier answer to a key) gives way.
  if (notice_from_line_ && !visible_notice(now_ns).empty() && now_ns - notice_since_ns_ < read_ns())
    waiting_.push_front(notice_);
  show(text, now_ns, duration_ns);
  notice_from_line_ = false;
}

void Line25::show(const std::string& text, int64_t now_ns, int64_t duration_ns) {
  std::vector<std::string> parts = notice_parts(text);
  notice_ = parts.front();
  notice_since_ns_ = now_ns;
  notice_until_ns_ = now_ns + duration_ns;
  // The rest waits its turn ahead of what waited already.
  waiting_.insert(waiting_.begin(), parts.begin() + 1, parts.end());
}

bool Line25::goes_on(const std::string& part) {
  return part.size() >= kGoesOn.size() && part.compare(part.size() - kGoesOn.size(), kGoesOn.size(), kGoesOn) == 0;
}

void Line25::wait_in_parts(const std::string& text) {
  std::vector<std::string> parts = notice_parts(text);
  // The newest matter most: the oldest waiting go, each whole (its parts
  // but the last end in "…"), never the end of one without its beginning.
  while (!waiting_.empty() && waiting_.size() + parts.size() > kWaitingNotices) {
    bool more;
    do {
      more = goes_on(waiting_.front());
      waiting_.pop_front();
    } while (more && !waiting_.empty());
  }
  for (std::string& part : parts) waiting_.push_back(std::move(part));
}

void Line25::show_waiting(int64_t now_ns) {
  if (waiting_.empty()) return;
  if (!visible_notice(now_ns).empty() && now_ns - notice_since_ns_ < read_ns()) return;
  std::string next = std::move(waiting_.front());
  waiting_.pop_front();
  show(next, now_ns, kNoticeNs);
  notice_from_line_ = true;
}

int64_t Line25::read_ns() const { return goes_on(notice_) ? kPartReadNs : kNoticeReadNs; }

void Line25::take_from(Line& line, int64_t now_ns) {
  // Bounded: a line told of faster than it is asked cannot hold the machine.
  for (size_t i = 0; i < 2 * kWaitingNotices; ++i) {
    std::string text = line.take_notice();
    if (text.empty()) break;
    wait_in_parts(text);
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
  if (!waiting_.empty()) return std::min(notice_until_ns_, notice_since_ns_ + read_ns());
  return notice_until_ns_;
}

}  // namespace pc98
