// Standard error into a file for as long as one of these lives: the sound
// libraries and hamlib write messages while the station has the screen, and
// they must not land over it.  The terminal's standard error comes back at
// restore() (before a message meant for the shell), at the end, and in a
// crash (through the signal handlers).
#pragma once

#include <string>

namespace host {

class StandardErrorToFile {
 public:
  // The file is made anew each run (and removed at the end when nothing
  // was written to it); when it cannot be made, /dev/null is used.
  explicit StandardErrorToFile(const std::string& path);
  ~StandardErrorToFile() { restore(); }
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

  void restore();

 private:
  int saved_ = -1;
  std::string path_;  // empty when the messages go to /dev/null
};

// The file in the station's directory.
constexpr const char kStandardErrorFile[] = "kenbey.err";

}  // namespace host
