// The disk as the station's log needs it: the drive beneath, and line 25
// told when a write fails, since the station itself never looks at the
// result (the only file it writes is its log).
#pragma once

#include <string>

#include "pc98/host_interfaces.h"

namespace pc98 {
class Machine;
}

namespace host {

class LogDisk : public pc98::Disk {
 public:
  explicit LogDisk(pc98::Disk& drive) : drive_(drive) {}
  // Where the notices go; none until a machine is attached.
  void attach_machine(pc98::Machine* machine) { machine_ = machine; }

  int open(const std::string& path, unsigned flags) override { return drive_.open(path, flags); }
  int read(int file, void* data, size_t count) override { return drive_.read(file, data, count); }
  pc98::DiskWrite write(int file, const void* data, size_t count) override;
  int64_t seek(int file, int64_t offset, int whence) override {
    return drive_.seek(file, offset, whence);
  }
  void close(int file) override { drive_.close(file); }
  bool file_info(int file, pc98::DiskEntry& out) override { return drive_.file_info(file, out); }
  bool path_info(const std::string& path, pc98::DiskEntry& out) override {
    return drive_.path_info(path, out);
  }
  std::vector<pc98::DiskEntry> list(const std::string& directory) override {
    return drive_.list(directory);
  }
  pc98::DiskSpace space() override { return drive_.space(); }

 private:
  void report_failure(pc98::DiskError error);

  pc98::Disk& drive_;
  pc98::Machine* machine_ = nullptr;
  int64_t noticed_ns_ = -1;   // machine time of the last notice, -1 none yet
};

// Why a write failed, in a few words for line 25 ("disk full").
std::string disk_error_text(pc98::DiskError error);

}  // namespace host
