// The disk as the station's log needs it.  The station never looks at the
// result of a write (the only file it writes is its log), so this side of
// the machine does: line 25 is told when a write fails, and what a file
// opened for appending could not take is kept, up to kKeepLimit bytes, and
// written ahead of the next bytes as soon as the disk takes writes again.
// Past the limit the oldest kept bytes are given up, and the log then gets
// one line where they were ("*** log: N bytes lost here (disk full) ***").
//
// A line that dropped received codes (a sender faster than the line) says
// so here too, once the station has taken the codes before the gap: the
// log's next block then begins with a line about it ("*** line: N codes
// dropped near here ***").  The traffic reaches the log in the station's
// blocks of some 256 bytes, so the gap lies in that block, not always at
// its start.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host/disk/dropped_codes_log.h"
#include "pc98/host_interfaces.h"

namespace pc98 {
class Machine;
}

namespace host {

class LogDisk : public pc98::Disk, public DroppedCodesLog {
 public:
  static constexpr size_t kKeepLimit = size_t{1} << 20;   // 1 MiB

  explicit LogDisk(pc98::Disk& drive) : drive_(drive) {}
  // Where the notices go; none until a machine is attached.
  void attach_machine(pc98::Machine* machine) { machine_ = machine; }

  // Bytes kept and not yet on the disk, all files together.
  size_t waiting_bytes() const;
  // Bytes that never reached the disk: given up past the limit, or still
  // waiting when their file was closed.
  uint64_t lost_bytes() const { return lost_total_; }

  // A line about dropped codes, ahead of the next bytes of every file open
  // for appending (the log); nothing without one.
  void codes_dropped(uint64_t count) override;

  int open(const std::string& path, unsigned flags) override;
  int read(int file, void* data, size_t count) override { return drive_.read(file, data, count); }
  pc98::DiskWrite write(int file, const void* data, size_t count) override;
  int64_t seek(int file, int64_t offset, int whence) override {
    return drive_.seek(file, offset, whence);
  }
  void close(int file) override;
  bool file_info(int file, pc98::DiskEntry& out) override { return drive_.file_info(file, out); }
  bool path_info(const std::string& path, pc98::DiskEntry& out) override {
    return drive_.path_info(path, out);
  }
  std::vector<pc98::DiskEntry> list(const std::string& directory) override {
    return drive_.list(directory);
  }
  pc98::DiskSpace space() override { return drive_.space(); }

 private:
  // What an appended file has not got yet, oldest first.
  struct Kept {
    std::string head;        // the unwritten rest of a line about lost bytes
    uint64_t lost = 0;       // bytes given up since head was made
    std::string bytes;       // the file's own bytes (and lines about dropped codes)
    pc98::DiskError error = pc98::DiskError::kNone;   // why the last write failed
    bool empty() const { return head.empty() && lost == 0 && bytes.empty(); }
  };

  // Writes what `kept` holds; true when all of it is on the disk.
  bool write_kept(int file, Kept& kept);
  // Gives up the oldest bytes past the limit.
  void trim(Kept& kept);
  void report_failure(pc98::DiskError error, size_t waiting);

  pc98::Disk& drive_;
  pc98::Machine* machine_ = nullptr;
  std::map<int, Kept> appended_;   // the files opened for appending
  uint64_t lost_total_ = 0;
};

// Why a write failed, in a few words for line 25 ("disk full").
std::string disk_error_text(pc98::DiskError error);

}  // namespace host
