#include "host/disk/log_disk.h"

#include "pc98/machine.h"

namespace host {

std::string disk_error_text(pc98::DiskError error) {
  switch (error) {
    case pc98::DiskError::kNone: return "no error";
    case pc98::DiskError::kFull: return "disk full";
    case pc98::DiskError::kQuota: return "disk quota exceeded";
    case pc98::DiskError::kReadOnly: return "read-only file system";
    case pc98::DiskError::kTooLarge: return "file too large";
    case pc98::DiskError::kIo: return "I/O error";
    case pc98::DiskError::kOther: break;
  }
  return "write error";
}

pc98::DiskWrite LogDisk::write(int file, const void* data, size_t count) {
  pc98::DiskWrite result = drive_.write(file, data, count);
  if (result.written < count) report_failure(result.error);
  return result;
}

void LogDisk::report_failure(pc98::DiskError error) {
  // Repeated at most once a notice's length, so that a disk that stays full
  // keeps the notice up without rewriting it on every flush.
  if (machine_ == nullptr) return;
  int64_t now = machine_->now_ns();
  if (noticed_ns_ >= 0 && now - noticed_ns_ < pc98::Line25::kNoticeNs) return;
  noticed_ns_ = now;
  machine_->notice("log write failed: " + disk_error_text(error));
}

}  // namespace host
