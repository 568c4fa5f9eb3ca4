// Writing host settings back into kenbey.cfg: each key's line at the outer
// level (outside the automatic-CQ and colour blocks, as the readers see them)
// gets the new value; a key without such a line is added at the end.  Every
// other line, comments and blocks included, stays as it was, with the
// file's line ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

using SettingValues = std::vector<std::pair<std::string, std::string>>;  // key (lower case), value

// The text with the values set.
std::string with_settings(const std::string& text, const SettingValues& values);
// The same on a file (a missing one is made); false with the reason.
bool write_settings(const std::string& path, const SettingValues& values, std::string& error);

}  // namespace host
