/*
 * Rewrites chosen settings in configuration text while passing the other lines through. The pure
 * string step walks the text once, letting outer_level_line and outer_key_value decide which lines
 * count, and remembers which values found a line so the rest can be appended. The file step reads
 * everything, runs that string step, and swaps the result in through a temporary file.
 */
#include "host/settings_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/host_settings.h"

namespace host {

namespace {

std::string upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string with_settings(const std::string& text, const SettingValues& values) {
  // One CRLF anywhere, or empty text, selects CRLF for what is added; existing lines keep their
  // own ends.
  std::string line_end = text.find("\r\n") != std::string::npos || text.empty() ? "\r\n" : "\n";
  std::vector<bool> written(values.size(), false);
  std::string out;
  bool in_block = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    const bool had_cr = !line.empty() && line.back() == '\r';
    if (had_cr) line.pop_back();
    const char* ending = end < text.size() ? "\n" : "";
    // Without a final newline, end equals text.size(), so this steps past the size and stops the
    // loop.
    at = end + 1;
    if (outer_level_line(line, in_block)) {
      for (size_t i = 0; i < values.size(); ++i) {
        const std::string& key = values[i].first;
        const std::string key_upper = upper(key);
        std::string old_value;
        if (!outer_key_value(line, key.c_str(), key_upper.c_str(), old_value)) continue;
        // The key as it was spelt, the new value.
        line = line.substr(0, key.size()) + "=" + values[i].second;
        // Only the search over values stops here: a later line with the same key is rewritten too.
        written[i] = true;
        break;
      }
    }
    out += line + (had_cr ? "\r" : "") + ending;
  }
  // Appended keys need a fresh line. With outer-level text "a=1\nb=2" and values b=3, c=4, the
  // result is "a=1\nb=3\nc=4\n".
  if (!out.empty() && out.back() != '\n') out += line_end;
  bool any_left = false;
  for (bool w : written) any_left = any_left || !w;
  if (any_left && in_block) out += ";" + line_end;   // close the block the file ends in
  for (size_t i = 0; i < values.size(); ++i)
    if (!written[i]) out += values[i].first + "=" + values[i].second + line_end;
  return out;
}

bool write_settings(const std::string& path, const SettingValues& values, std::string& error) {
  // Only a regular file is read and replaced: a pipe would hold the station.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string updated = with_settings(text, values);
  // A new file beside the old, then renamed over it: a failed write leaves
  // the old settings whole.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << updated;
    // Buffered output may fail only when flushed, so the stream is tested after this.
    out.flush();
    if (!out) {
      error = "cannot write " + temporary + ": " + std::strerror(errno);
      std::remove(temporary.c_str());
      return false;
    }
  }
  // Both names share a directory, so the rename stays within one file system.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace host
