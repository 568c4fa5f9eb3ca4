/*
 * Gives the emulated machine files, directory listings and free space from the Linux file system.
 * open() hands out plain file descriptors and records them in open_files_; the other calls that
 * take a file check that list first, and close() or the destructor removes what is left. Only
 * regular files can be opened, though listings show other kinds too. Failures come back as -1,
 * false, an empty result or a DiskError, not as exceptions.
 */
#include "host/disk/linux_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace host {

namespace {

// Takes an errno value, which the caller must read before another system call can change it.
pc98::DiskError error_of(int error) {
  switch (error) {
    case ENOSPC: return pc98::DiskError::kFull;
    case EDQUOT: return pc98::DiskError::kQuota;
    case EROFS: return pc98::DiskError::kReadOnly;
    case EFBIG: return pc98::DiskError::kTooLarge;
    case EIO: return pc98::DiskError::kIo;
    default: return pc98::DiskError::kOther;
  }
}

// The name is left unset, since stat does not know it; callers that have one fill it in.
pc98::DiskEntry entry_of(const struct stat& st) {
  pc98::DiskEntry entry;
  entry.kind = S_ISREG(st.st_mode)   ? pc98::DiskEntry::kRegular
               : S_ISDIR(st.st_mode) ? pc98::DiskEntry::kDirectory
                                     : pc98::DiskEntry::kOther;
  // st_size is signed, so a negative size is held at 0 rather than turning into a huge unsigned
  // one.
  entry.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  entry.modified_seconds = static_cast<int64_t>(st.st_mtime);
  return entry;
}

}  // namespace

LinuxDisk::~LinuxDisk() {
  for (int fd : open_files_) ::close(fd);
}

// Keeps a stray number from reaching a descriptor the program opened elsewhere, such as 0 for
// standard input.
bool LinuxDisk::is_ours(int file) const {
  return std::find(open_files_.begin(), open_files_.end(), file) != open_files_.end();
}

int LinuxDisk::open(const std::string& path, unsigned flags) {
  if (path.empty()) return -1;
  // O_NONBLOCK: opening a named pipe must not wait for a writer; a pipe or a
  // device is refused as soon as it is seen.
  int oflags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  bool readable = flags & kRead, writable = flags & kWrite;
  // With neither kRead nor kWrite the file is opened for reading.
  if (readable && writable) oflags |= O_RDWR;
  else if (writable) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  if (flags & kCreate) oflags |= O_CREAT;
  if (flags & kAppend) oflags |= O_APPEND;
  struct stat st;
  // Truncate only what is known to be a regular file.
  if ((flags & kTruncate) && (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))) oflags |= O_TRUNC;
  int fd = ::open(path.c_str(), oflags, 0666);
  if (fd < 0) return -1;
  // Checked again on the descriptor itself, since the path may have come to name something else
  // after the stat above.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Non-blocking mode was wanted for the opening alone; reads and writes go on in the ordinary
  // way.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  open_files_.push_back(fd);
  return fd;
}

int LinuxDisk::read(int file, void* data, size_t count) {
  if (!is_ours(file)) return -1;
  // The count comes back as an int, so a larger request is cut to INT_MAX. The caller may get
  // fewer bytes than asked for, and 0 at the end of the file.
  count = std::min<size_t>(count, INT_MAX);
  for (;;) {
    ssize_t n = ::read(file, data, count);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

// Repeats short writes until everything is written or an error stops it. Bytes already taken stay
// counted: if 1000 of 4096 fit before the disk fills, the result is written 1000 with kFull.
pc98::DiskWrite LinuxDisk::write(int file, const void* data, size_t count) {
  pc98::DiskWrite result;
  if (!is_ours(file)) {
    result.error = pc98::DiskError::kOther;
    return result;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (result.written < count) {
    ssize_t n = ::write(file, bytes + result.written, count - result.written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing and says nothing counts as an I/O error.
      result.error = n < 0 ? error_of(errno) : pc98::DiskError::kIo;
      break;
    }
    result.written += static_cast<size_t>(n);
  }
  return result;
}

// whence goes to lseek unchanged, so it must be SEEK_SET, SEEK_CUR or SEEK_END; the result is the
// new position from the start.
int64_t LinuxDisk::seek(int file, int64_t offset, int whence) {
  if (!is_ours(file)) return -1;
  off_t at = lseek(file, static_cast<off_t>(offset), whence);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

void LinuxDisk::close(int file) {
  auto it = std::find(open_files_.begin(), open_files_.end(), file);
  // A file not in the list is ignored, so a repeated close does not shut a descriptor opened
  // elsewhere under the same number.
  if (it == open_files_.end()) return;
  open_files_.erase(it);
  ::close(file);
}

bool LinuxDisk::file_info(int file, pc98::DiskEntry& out) {
  struct stat st;
  if (!is_ours(file) || fstat(file, &st) != 0) return false;
  out = entry_of(st);
  return true;
}

bool LinuxDisk::path_info(const std::string& path, pc98::DiskEntry& out) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  out = entry_of(st);
  size_t slash = path.rfind('/');
  // The part after the last slash: "a/b.txt" gives "b.txt".
  out.name = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

// A directory that cannot be opened gives the same empty list as one with no entries. The order is
// readdir's, which is not sorted.
std::vector<pc98::DiskEntry> LinuxDisk::list(const std::string& directory) {
  std::vector<pc98::DiskEntry> entries;
  const std::string dir = directory.empty() ? "." : directory;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return entries;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    pc98::DiskEntry entry;
    struct stat st;
    // Looked up relative to the open directory, so no path has to be joined; flag 0 follows links
    // and describes their targets.
    if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) {
      entry = entry_of(st);
    } else {
      entry.kind = pc98::DiskEntry::kOther;   // a dangling link and the like
    }
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  closedir(d);
  return entries;
}

pc98::DiskSpace LinuxDisk::space() {
  struct statvfs v;
  if (statvfs(".", &v) != 0) return {};
  // Total, then free bytes, counted in f_frsize units: 1000 blocks of 4096 make 4,096,000.
  // f_bavail leaves out blocks reserved for the superuser.
  return {static_cast<uint64_t>(v.f_blocks) * v.f_frsize,
          static_cast<uint64_t>(v.f_bavail) * v.f_frsize};
}

}  // namespace host
