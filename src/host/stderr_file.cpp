#include "host/stderr_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/signals.h"

namespace host {

namespace {

// The file, made or emptied, when the name is a plain file of its own; -1
// with the reason otherwise.  Opened without following a link, without
// waiting on a pipe and without emptying it before it is known to be ours:
// a hard link of that name would empty another file.
int open_own_file(const std::string& path, std::string& refusal) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0644);
  if (fd < 0) {
    const int error = errno;
    struct stat named{};
    if (lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) refusal = "a link";
    else if (lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) refusal = "not a regular file";
    else refusal = std::strerror(error);
    return -1;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    refusal = !S_ISREG(st.st_mode) ? "not a regular file" : "a second name of another file";
    ::close(fd);
    return -1;
  }
  if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    refusal = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

StandardErrorToFile::StandardErrorToFile(const std::string& path) {
  std::fflush(stderr);
  std::string refusal;
  int fd = open_own_file(path, refusal);
  if (fd < 0) {
    refusal_ = path + ": " + refusal + ", left alone; messages stay on standard error";
    return;
  }
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || dup2(fd, STDERR_FILENO) < 0) {
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
    ::close(fd);
    return;
  }
  ::close(fd);
  path_ = path;
  set_crash_stderr(saved_, path_.c_str());
}

void StandardErrorToFile::restore() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  set_crash_stderr(-1);
  // Removed when nothing was written, and only while the name is still this file.
  struct stat ours{}, named{};
  if (fstat(STDERR_FILENO, &ours) == 0 && ours.st_size == 0 &&
      lstat(path_.c_str(), &named) == 0 && named.st_dev == ours.st_dev &&
      named.st_ino == ours.st_ino)
    unlink(path_.c_str());
  dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
}

}  // namespace host
