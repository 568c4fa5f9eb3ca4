#include "host/disk/log_disk.h"

#include "pc98/machine.h"

namespace host {

namespace {

std::string lost_line(uint64_t lost, pc98::DiskError error) {
  return "\r\n*** log: " + std::to_string(lost) + " bytes lost here (" + disk_error_text(error) +
         ") ***\r\n";
}

}  // namespace

void LogDisk::codes_dropped(uint64_t count) {
  // After what the file still waits for, ahead of what comes next.
  for (auto& [file, kept] : appended_)
    kept.bytes += "\r\n*** line: " + std::to_string(count) +
                  " codes dropped near here (the sender was faster than the line) ***\r\n";
}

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

size_t LogDisk::waiting_bytes() const {
  size_t waiting = 0;
  for (const auto& [file, kept] : appended_) waiting += kept.bytes.size();
  return waiting;
}

int LogDisk::open(const std::string& path, unsigned flags) {
  int file = drive_.open(path, flags);
  // Only appended bytes can wait: a later write lands where they would have.
  if (file >= 0 && (flags & kAppend) && (flags & kWrite)) appended_[file] = Kept{};
  return file;
}

void LogDisk::close(int file) {
  auto it = appended_.find(file);
  if (it != appended_.end()) {
    if (!write_kept(file, it->second)) lost_total_ += it->second.bytes.size();
    appended_.erase(it);
  }
  drive_.close(file);
}

bool LogDisk::write_kept(int file, Kept& kept) {
  if (kept.empty()) return true;
  // The line about lost bytes is made when it starts to reach the disk, so
  // that it counts every byte given up before it.
  const std::string head = kept.lost > 0 ? kept.head + lost_line(kept.lost, kept.error) : kept.head;
  const std::string all = head + kept.bytes;
  pc98::DiskWrite result = drive_.write(file, all.data(), all.size());
  if (result.written > 0) {
    kept.lost = 0;
    if (result.written < head.size()) {
      kept.head = head.substr(result.written);
    } else {
      kept.bytes.erase(0, result.written - head.size());
      kept.head.clear();
    }
  }
  if (result.written < all.size()) kept.error = result.error;
  return kept.empty();
}

void LogDisk::trim(Kept& kept) {
  if (kept.bytes.size() <= kKeepLimit) return;
  const size_t over = kept.bytes.size() - kKeepLimit;
  kept.bytes.erase(0, over);
  kept.lost += over;
  lost_total_ += over;
}

pc98::DiskWrite LogDisk::write(int file, const void* data, size_t count) {
  auto it = appended_.find(file);
  if (it == appended_.end()) {
    pc98::DiskWrite result = drive_.write(file, data, count);
    if (result.written < count) report_failure(result.error, 0);
    return result;
  }
  Kept& kept = it->second;
  const char* bytes = static_cast<const char*>(data);
  if (kept.empty()) {
    pc98::DiskWrite result = drive_.write(file, data, count);
    if (result.written == count) return result;
    kept.error = result.error;
    kept.bytes.append(bytes + result.written, count - result.written);
  } else {
    // What waits goes first, then these bytes, in one write.
    kept.bytes.append(bytes, count);
    if (write_kept(file, kept)) return {count, pc98::DiskError::kNone};
  }
  trim(kept);
  report_failure(kept.error, kept.bytes.size());
  // Taken: the rest is kept, and the station (which would not look) goes on.
  return {count, pc98::DiskError::kNone};
}

void LogDisk::report_failure(pc98::DiskError error, size_t waiting) {
  // At every failed write, so that the count is the one waiting now and a
  // disk that stays full keeps the notice up (the log is written a block
  // at a time: this is not often).
  if (machine_ == nullptr) return;
  std::string text = "log write failed: " + disk_error_text(error);
  if (waiting > 0) text += " (" + std::to_string(waiting) + " bytes waiting)";
  machine_->notice(text);
}

}  // namespace host
