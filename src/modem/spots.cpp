#include "modem/spots.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace modem {

namespace {

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The part of a call sign that is the station's own: a prefix of 1 to 3
// characters holding a letter, a digit, then 1 to 4 letters.
bool is_call_core(const char* s, size_t n) {
  if (n < 3 || n > 7) return false;
  size_t last_digit = n;
  for (size_t i = 0; i < n; ++i) {
    if (!is_letter(s[i]) && !is_digit(s[i])) return false;
    if (is_digit(s[i])) last_digit = i;
  }
  if (last_digit == n) return false;
  const size_t suffix = n - 1 - last_digit;
  if (last_digit < 1 || last_digit > 3 || suffix < 1 || suffix > 4) return false;
  for (size_t i = 0; i < last_digit; ++i)
    if (is_letter(s[i])) return true;
  return false;
}

bool is_call_part(const char* s, size_t n) {
  if (n < 1 || n > 4) return false;
  for (size_t i = 0; i < n; ++i)
    if (!is_letter(s[i]) && !is_digit(s[i])) return false;
  return true;
}

void copy_call(char* to, const char* from) {
  const size_t n = strnlen(from, kCallSize - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// How many words after a CQ its call is looked for.
constexpr int kCqWords = 12;

}  // namespace

bool is_call_sign(const char* word, size_t n) {
  // Up to three parts split by '/': the longest is the station's own.
  size_t starts[3], lengths[3];
  int parts = 0;
  size_t from = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || word[i] == '/') {
      if (parts == 3) return false;
      starts[parts] = from;
      lengths[parts] = i - from;
      ++parts;
      from = i + 1;
    }
  }
  int core = 0;
  for (int p = 1; p < parts; ++p)
    if (lengths[p] > lengths[core]) core = p;
  if (!is_call_core(word + starts[core], lengths[core])) return false;
  for (int p = 0; p < parts; ++p)
    if (p != core && !is_call_part(word + starts[p], lengths[p])) return false;
  return true;
}

bool CallFinder::put(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  fresh_ = false;
  if (is_letter(c) || is_digit(c) || c == '/') {
    if (word_len_ < kWordSize - 1) word_[word_len_++] = c;
    else word_too_long_ = true;
    return false;
  }
  word_[word_len_] = '\0';
  if (word_len_ > 0) word_done();
  word_len_ = 0;
  word_too_long_ = false;
  // A line end closes a CQ.
  if (c == 0x0D || c == 0x0A) cq_words_left_ = 0;
  return fresh_;
}

bool CallFinder::word_is(const char* s) const { return std::strcmp(word_, s) == 0; }

void CallFinder::word_done() {
  const bool call = !word_too_long_ && is_call_sign(word_, static_cast<size_t>(word_len_));
  const bool was_after_de = after_de_;
  after_de_ = false;
  auto count = [&](const char* w, int times) {
    if (std::strcmp(w, cq_call_) == 0) {
      cq_call_count_ += times;
    } else {
      if (cq_call_[0] != '\0') cq_call_after_de_ = false;  // two calls in one CQ: neither is sure alone
      copy_call(cq_call_, w);
      cq_call_count_ = times;
    }
    copy_call(call_, w);
    if (cq_call_count_ >= 2 && !spotted_this_cq_) {
      copy_call(ready_, cq_call_);
      spotted_this_cq_ = true;
      fresh_ = true;
    }
  };
  auto open_cq = [&] {
    if (cq_words_left_ == 0) {
      spotted_this_cq_ = false;
      cq_call_after_de_ = false;
      if (cq_call_count_ > 1) cq_call_count_ = 1;  // a call given twice before is still once here
    }
    cq_words_left_ = kCqWords;
  };

  if (word_is("CQ")) {
    open_cq();
    prev_call_[0] = '\0';
    return;
  }
  if (word_is("DE")) {
    after_de_ = true;
    prev_call_[0] = '\0';
    if (cq_words_left_ > 0) --cq_words_left_;
    return;
  }
  if (word_is("TEST")) {
    // "call TEST": the calls just before it are a contest CQ's.
    if (cq_words_left_ == 0 && prev_call_[0] != '\0') {
      open_cq();
      count(prev_call_, prev_call_repeats_);
    } else {
      open_cq();
    }
    prev_call_[0] = '\0';
    return;
  }
  if (call) {
    if (was_after_de) copy_call(call_, word_);
    if (cq_words_left_ > 0) {
      const bool first = cq_call_[0] == '\0' || std::strcmp(word_, cq_call_) != 0;
      count(word_, 1);
      if (first) cq_call_after_de_ = was_after_de;
    }
    if (std::strcmp(prev_call_, word_) == 0) {
      ++prev_call_repeats_;
    } else {
      copy_call(prev_call_, word_);
      prev_call_repeats_ = 1;
    }
  } else {
    prev_call_[0] = '\0';
    const bool closing = word_is("K") || word_is("KN") || word_is("PSE") || word_is("AR") || word_is("SK");
    // Anything else between the call and the end of the CQ may be the call's
    // second copy garbled: the one copy is not sure alone.
    if (!closing) cq_call_after_de_ = false;
    if (closing && cq_words_left_ > 0) {
      // A whole CQ with one call in it, given after DE: copied well enough.
      if (cq_call_after_de_ && cq_call_count_ >= 1 && !spotted_this_cq_) {
        copy_call(ready_, cq_call_);
        spotted_this_cq_ = true;
        fresh_ = true;
      }
      if (!word_is("PSE")) {
        cq_words_left_ = 0;
        return;
      }
    }
  }
  if (cq_words_left_ > 0) --cq_words_left_;
}

bool SpotRules::admit(const Spot& s) {
  const int64_t repeat = static_cast<int64_t>(kRepeatSeconds) * rate_;
  int oldest = 0;
  for (int i = 0; i < kRemembered; ++i) {
    const Sent& e = sent_[i];
    if (e.sample < 0) {
      oldest = i;
      continue;
    }
    if (sent_[oldest].sample >= 0 && e.sample < sent_[oldest].sample) oldest = i;
    if (s.sample - e.sample < repeat && std::strcmp(e.call, s.call) == 0 &&
        std::fabs(e.frequency_khz - s.frequency_khz) * 1000.0 < kSameHz)
      return false;
  }
  Sent& e = sent_[oldest];
  copy_call(e.call, s.call);
  e.frequency_khz = s.frequency_khz;
  e.sample = s.sample;
  return true;
}

int spot_line(const Spot& s, const char* spotter, int hhmm, char* out, size_t size) {
  char who[kCallSize + 8];
  std::snprintf(who, sizeof who, "%s:", spotter);
  char comment[40];
  std::snprintf(comment, sizeof comment, "RTTY %2d dB %d BPS CQ", s.snr_db, s.baud);
  // Below 30 kHz the frequency is the audio tone's: three decimals.
  const int decimals = s.frequency_khz < 30.0 ? 3 : 1;
  const int n = std::snprintf(out, size, "DX de %-10s%8.*f  %-12s %-30s %04dZ", who, decimals, s.frequency_khz, s.call,
                              comment, hhmm);
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1;
}

}  // namespace modem
