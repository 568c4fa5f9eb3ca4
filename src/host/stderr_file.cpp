/*
 * Points descriptor 2 at a file while a duplicate of the old one waits in saved_; -1 there means
 * nothing to undo, so a second restore() returns at once.
 */
#include "host/stderr_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "host/signals.h"

namespace host {

StandardErrorToFile::StandardErrorToFile(const std::string& path) {
  std::fflush(stderr);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) path_ = path;
  else fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || dup2(fd, STDERR_FILENO) < 0) {
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
  }
  ::close(fd);
  set_crash_stderr(saved_, path_.empty() ? nullptr : path_.c_str());
}

void StandardErrorToFile::restore() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  set_crash_stderr(-1);
  struct stat st{};
  // Runs before the dup2 below, while descriptor 2 still refers to the file whose size fstat
  // reads.
  if (!path_.empty() && fstat(STDERR_FILENO, &st) == 0 && st.st_size == 0) unlink(path_.c_str());
  dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
}

}  // namespace host
