// What a host line has received and the 8251A has not yet taken, and how
// much a line reads at one wake-up.
//
// The 8251A takes the codes at the sender's pace (a burst one frame of 154 ms
// apart), so the buffer holds a burst until the station has taken it: 256
// codes, some 40 s of line time.  A line reads from its descriptor only what
// the buffer has room for: the rest waits in the kernel, which holds a
// sender faster than any line back (a pty or a socket) rather than lose
// what it sent.  A line that cannot be held back (sound) fills the buffer;
// what does not fit is dropped and counted, line 25 is told once, at the
// first drop, until the buffer has drained again, and the log gets a line
// about the gap once the station has taken the codes before it.
//
// A descriptor that a peer or a device keeps full must not hold the
// station's loop: a line reads at most kReadBytes at a wake-up, and after a
// read that filled the bound it leaves the descriptor alone for kRestNs.  A
// real line brings about six codes a second; the bound lets through
// thousands of times that, and the rest waits in the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "host/disk/dropped_codes_log.h"
#include "pc98/host_interfaces.h"
#include "pc98/ring.h"

namespace host {

class ReceivedCodes {
 public:
  static constexpr size_t kCapacity = 256;
  static constexpr char kDropNotice[] = "received codes dropped: the sender is faster than the line";

  // Where gaps are told (the log), none until set.
  void set_gap_log(DroppedCodesLog* log) { gap_log_ = log; }

  // A code off the line; dropped and counted when there is no room.
  void put(const pc98::ReceivedCode& code) {
    if (codes_.push(code)) {
      ++kept_;
      return;
    }
    ++dropped_;
    // Drops in a row make one gap, after the codes kept so far.
    if (gaps_.empty() || gaps_.back().after != kept_) gaps_.push_back(Gap{kept_, 0});
    ++gaps_.back().codes;
    if (!told_) {
      told_ = true;
      notice_pending_ = true;
    }
  }
  bool take(pc98::ReceivedCode& out) {
    if (!codes_.pop(out)) return false;
    ++taken_;
    // The codes before a gap are all with the station now: the log is told.
    if (!gaps_.empty() && gaps_.front().after == taken_) {
      if (gap_log_) gap_log_->codes_dropped(gaps_.front().codes);
      gaps_.pop_front();
    }
    if (codes_.empty()) told_ = false;   // drained: a new flood is told again
    return true;
  }
  // Codes that will never be taken (the receiver was switched off, the peer
  // changed); they are not the sender's fault and are not counted here, nor
  // are gaps among them told.
  size_t clear() {
    size_t n = codes_.size();
    codes_.clear();
    taken_ = kept_;
    gaps_.clear();
    told_ = false;
    return n;
  }
  bool empty() const { return codes_.empty(); }
  size_t size() const { return codes_.size(); }
  // How many more codes fit.
  size_t room() const { return kCapacity - codes_.size(); }
  // Codes dropped for want of room, over the line's life.
  uint64_t dropped() const { return dropped_; }
  // The drop notice for line 25, once per flood; empty otherwise.
  std::string take_notice() {
    if (!notice_pending_) return {};
    notice_pending_ = false;
    return kDropNotice;
  }

 private:
  // Codes dropped in a row, after the first `after` codes ever kept.
  struct Gap {
    uint64_t after;
    uint64_t codes;
  };

  pc98::Ring<pc98::ReceivedCode, kCapacity> codes_;
  uint64_t kept_ = 0, taken_ = 0;   // codes ever kept, ever taken
  std::deque<Gap> gaps_;            // not yet reached, oldest first
  DroppedCodesLog* gap_log_ = nullptr;
  uint64_t dropped_ = 0;
  bool told_ = false;
  bool notice_pending_ = false;
};

// How much a line reads at one wake-up, and the pause after a full read.
class ReadBound {
 public:
  static constexpr size_t kReadBytes = 1024;
  static constexpr int64_t kRestNs = 10'000'000;

  // The descriptor is left alone until the pause is over.
  bool resting(int64_t now_ns) const { return now_ns < rest_until_ns_; }
  // When the wait must end to read again (kNever while not resting).
  int64_t wake_by_ns(int64_t now_ns) const {
    return resting(now_ns) ? rest_until_ns_ : pc98::kNever;
  }
  // After a wake-up's reads: `bytes` taken in all.
  void read_done(size_t bytes, int64_t now_ns) {
    if (bytes >= kReadBytes) rest_until_ns_ = now_ns + kRestNs;
  }

 private:
  int64_t rest_until_ns_ = 0;
};

}  // namespace host
