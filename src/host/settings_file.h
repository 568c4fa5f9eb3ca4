// Writing host settings back into kenbey.cfg: each key's piece at the
// outer level, as the readers see the file (the station reader's pieces of
// 127 characters, outside the automatic-CQ and colour blocks, up to a
// Ctrl-Z), gets the new value; a key without one is added at the end of the
// text, before a Ctrl-Z.  Every other piece, comments and blocks included,
// stays as it was, with the file's line ends, and so does all after Ctrl-Z.
//
// The file is replaced through a new one of a name no one else has, beside
// it, on the disk before the rename: a crash leaves the old settings or the
// new, never half.  It keeps its mode; a settings file that is a link stays
// one, and the file it leads to is replaced.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

using SettingValues = std::vector<std::pair<std::string, std::string>>;  // key (lower case), value

// The text with the values set.
std::string with_settings(const std::string& text, const SettingValues& values);
// The same on a file (a missing one is made); false with the reason (a pipe,
// a link that leads nowhere, a value too long for one piece).
bool write_settings(const std::string& path, const SettingValues& values, std::string& error);

}  // namespace host
