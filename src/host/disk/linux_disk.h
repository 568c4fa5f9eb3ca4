// The machine's drive on Linux: files of the current directory through the
// POSIX calls, the free space of its file system.
#pragma once

#include "pc98/host_interfaces.h"

namespace host {

class LinuxDisk : public pc98::Disk {
 public:
  LinuxDisk() = default;
  ~LinuxDisk() override;
  LinuxDisk(const LinuxDisk&) = delete;
  LinuxDisk& operator=(const LinuxDisk&) = delete;

  int open(const std::string& path, unsigned flags) override;
  int read(int file, void* data, size_t count) override;
  pc98::DiskWrite write(int file, const void* data, size_t count) override;
  int64_t seek(int file, int64_t offset, int whence) override;
  void close(int file) override;
  bool file_info(int file, pc98::DiskEntry& out) override;
  bool path_info(const std::string& path, pc98::DiskEntry& out) override;
  std::vector<pc98::DiskEntry> list(const std::string& directory) override;
  pc98::DiskSpace space() override;

 private:
  bool is_ours(int file) const;
  std::vector<int> open_files_;   // the descriptors this disk opened
};

}  // namespace host
