// The test station's drive: the real files of its working directory, with a
// disk that can be made to fail its writes or to answer a chosen free space.
//
//   station.disk.fail_with = pc98::DiskError::kIo;     // every write fails
//   station.disk.room = 100;                           // full after 100 more bytes
//   station.disk.set_free_space(10, 1, 512);           // 5,120 bytes free
#pragma once

#include <cstdint>
#include <optional>

#include "host/disk/linux_disk.h"
#include "pc98/host_interfaces.h"

namespace kenbey_test {

class FakeDisk : public pc98::Disk {
 public:
  // kNone: writes land; any other error: every write to a file takes
  // nothing and fails with it.
  pc98::DiskError fail_with = pc98::DiskError::kNone;
  // Set: how many more bytes the disk takes before it is full (writes then
  // take what fits and fail with kFull); unset: as many as the real one.
  std::optional<uint64_t> room;
  // What the free-space question answers instead of the real file system.
  std::optional<pc98::DiskSpace> space_answer;
  void set_free_space(uint16_t clusters, uint16_t sectors_per_cluster, uint16_t bytes_per_sector);
  uint64_t failed_writes = 0;   // how many writes failed so

  int open(const std::string& path, unsigned flags) override { return real_.open(path, flags); }
  int read(int file, void* data, size_t count) override { return real_.read(file, data, count); }
  pc98::DiskWrite write(int file, const void* data, size_t count) override;
  int64_t seek(int file, int64_t offset, int whence) override {
    return real_.seek(file, offset, whence);
  }
  void close(int file) override { real_.close(file); }
  bool file_info(int file, pc98::DiskEntry& out) override { return real_.file_info(file, out); }
  bool path_info(const std::string& path, pc98::DiskEntry& out) override {
    return real_.path_info(path, out);
  }
  std::vector<pc98::DiskEntry> list(const std::string& directory) override {
    return real_.list(directory);
  }
  pc98::DiskSpace space() override { return space_answer ? *space_answer : real_.space(); }

 private:
  host::LinuxDisk real_;
};

}  // namespace kenbey_test
