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
  // was written to it).  Only a plain file of its own is used: when the name
  // is a link, a pipe, a second name of another file, or cannot be made,
  // it is left alone and standard error stays where it was (refusal() says
  // why).
  explicit StandardErrorToFile(const std::string& path);
  ~StandardErrorToFile() { restore(); }
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

  void restore();
  // Why the file was not used, for the operator; empty when it was.
  const std::string& refusal() const { return refusal_; }

 private:
  int saved_ = -1;
  std::string path_;
  std::string refusal_;
};

// The file in the station's directory.
constexpr const char kStandardErrorFile[] = "kenbey.err";

}  // namespace host
