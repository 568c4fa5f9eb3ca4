#include "host/settings_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/host_settings.h"

namespace host {

namespace {

// The longest key=value that stays one piece for the readers, with its line end.
constexpr size_t kLongestSetting = 126;

std::string upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The setting for an outer-level piece that holds one of the keys ("" for none).
std::string replacement(const std::string& piece, const SettingValues& values,
                        std::vector<bool>& written) {
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& key = values[i].first;
    std::string old_value;
    if (!outer_key_value(piece, key.c_str(), upper(key).c_str(), old_value)) continue;
    written[i] = true;
    return piece.substr(0, key.size()) + "=" + values[i].second;   // the key as it was spelt
  }
  return {};
}

std::string why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool read_all(int fd, std::string& text) {
  char block[4096];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(block, static_cast<size_t>(n));
  }
}

bool write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// The file the name stands for: itself, or where its link leads, so that a
// linked settings file stays linked.  False (with the reason) for a link
// that leads nowhere.
bool file_behind(const std::string& path, std::string& target, std::string& error) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    target = path;
    return true;
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    error = path + " is a link that leads nowhere: " + std::strerror(errno);
    return false;
  }
  target = resolved;
  return true;
}

// A new file of a name no one else has, beside `target` (mkstemp's way: the
// name must not exist, not even as a link or a pipe).  -1 when none could
// be made.
int make_temporary(const std::string& target, mode_t mode, std::string& name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != sizeof random) return -1;
    name = target + ".";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string with_settings(const std::string& text, const SettingValues& values) {
  const std::string line_end =
      text.find("\r\n") != std::string::npos || text.empty() ? "\r\n" : "\n";
  std::vector<bool> written(values.size(), false);
  std::istringstream in(text);
  SettingsPieces pieces(in);
  std::vector<SettingsPiece> all;
  for (SettingsPiece piece; pieces.next(piece);) all.push_back(std::move(piece));
  const size_t readable_end = pieces.offset();   // at a Ctrl-Z, what follows it stays

  std::string out;
  size_t copied = 0;
  bool in_block = false;
  for (size_t i = 0; i < all.size(); ++i) {
    const SettingsPiece& piece = all[i];
    if (!outer_level_line(piece.text, in_block)) continue;
    const std::string setting = replacement(piece.text, values, written);
    if (setting.empty()) continue;
    out.append(text, copied, piece.begin - copied);
    out += setting;
    copied = piece.text_end;
    // The rest of a long line was read as pieces of its own: it starts a
    // line now, so that it is read as the same pieces.
    if (!piece.ends_line && i + 1 < all.size() && !all[i + 1].text.empty()) out += line_end;
  }
  out.append(text, copied, readable_end - copied);
  // A last line without its end gets one; a lone CR there stays a character.
  if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? "\r\n" : line_end;
  bool any_left = false;
  for (bool w : written) any_left = any_left || !w;
  if (any_left && in_block) out += ";" + line_end;   // close the block the file ends in
  for (size_t i = 0; i < values.size(); ++i)
    if (!written[i]) out += values[i].first + "=" + values[i].second + line_end;
  out.append(text, readable_end, std::string::npos);
  return out;
}

bool write_settings(const std::string& path, const SettingValues& values, std::string& error) {
  for (const auto& [key, value] : values) {
    if (key.size() + 1 + value.size() > kLongestSetting) {
      error = key + "=" + value + " is longer than a line of the settings file";
      return false;
    }
  }
  std::string target;
  if (!file_behind(path, target, error)) return false;
  // Only a regular file is read and replaced: a pipe would hold the station.
  std::string text;
  bool existed = false;
  mode_t mode = 0;
  // Not even opened when it is no regular file: opening a serial port
  // raises its RTS and DTR.
  struct stat named;
  if (::stat(target.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool read = regular && read_all(fd, text);
    ::close(fd);
    if (!regular) {
      error = path + " is not a regular file";
      return false;
    }
    if (!read) {
      error = why("cannot read", path);
      return false;
    }
    existed = true;
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    error = errno == ELOOP ? path + " changed into a link; not written" : why("cannot read", path);
    return false;
  }
  const std::string updated = with_settings(text, values);
  // A new file beside the old, on the disk before it is renamed over it: a
  // failed write or a crash leaves the old settings whole.
  std::string temporary;
  // A new file gets the usual mode (0666 less the umask), a replaced one its own.
  fd = make_temporary(target, existed ? 0600 : 0666, temporary);
  if (fd < 0) {
    error = why("cannot write beside", target);
    return false;
  }
  bool ok = (!existed || ::fchmod(fd, mode) == 0) && write_all(fd, updated) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    error = why("cannot write", temporary);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = why("cannot replace", target);
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself on the disk too.
  int directory = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return true;
}

}  // namespace host
