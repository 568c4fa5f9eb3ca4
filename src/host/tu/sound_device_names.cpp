/*
 * Settles which device a written name means by trying ever looser matches and stopping at the
 * first that decides. A name that is wholly a number is looked up among the library's devices
 * alone; other text goes through exact library names, exact server names and descriptions, then
 * parts of either. Only the last step must be unique across library and server together. When
 * nothing fits, the error lists what is there, and the caller gets a choice of kind kNone.
 */
#include "host/tu/sound_device_names.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace host {

namespace {

std::string lower(std::string text) {
  // tolower() is undefined for negative values, which a plain char may hold for bytes above 127,
  // hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool same_nocase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Only the text is lowered here; the part must come in lower case already or its capitals never
// match.
bool holds_nocase(const std::string& text, const std::string& lower_part) {
  return lower(text).find(lower_part) != std::string::npos;
}

bool serves(const LibraryDevice& d, bool input) { return (input ? d.inputs : d.outputs) > 0; }

constexpr int kListedAtMost = 8;

std::string library_list(const std::vector<LibraryDevice>& devices, bool input) {
  std::string list;
  int shown = 0;
  for (const LibraryDevice& d : devices) {
    if (!serves(d, input)) continue;
    // The ninth fitting device is not named but turns into "...", so a list of exactly eight ends
    // without it.
    if (shown++ == kListedAtMost) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + std::to_string(d.number) + " '" + d.name + "'";
  }
  return list.empty() ? "none" : list;
}

std::string server_list(const ServerDevices& server, bool input) {
  if (!server.answered) return "no sound server answered: " + server.why;
  const auto& ends = input ? server.sources : server.sinks;
  std::string list;
  int shown = 0;
  for (const ServerDevice& d : ends) {
    if (shown++ == kListedAtMost) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + d.name;
  }
  return std::string("the sound server's ") + (input ? "sources: " : "sinks: ") +
         (list.empty() ? "none" : list);
}

}  // namespace

SoundChoice choose_sound_device(const std::string& wanted, bool input,
                                const std::vector<LibraryDevice>& devices,
                                const std::function<ServerDevices()>& ask_server,
                                std::string& error) {
  const char* what = input ? "sound input device" : "sound output device";
  SoundChoice choice;
  char* stop = nullptr;
  const long number = std::strtol(wanted.c_str(), &stop, 10);
  // The whole text must be digits as strtol() reads them: "3" is a number, while "3 USB" stops at
  // the space and is treated as a name. Empty text also stops at its end, so it is ruled out
  // separately.
  if (!wanted.empty() && *stop == '\0') {
    for (const LibraryDevice& d : devices) {
      if (d.number == number && serves(d, input)) return {SoundChoice::Kind::kLibrary, d.number, {}};
    }
    error = std::string("there is no ") + what + " number " + wanted + " (there are: " +
            library_list(devices, input) + ")";
    return choice;
  }
  for (const LibraryDevice& d : devices) {
    if (serves(d, input) && same_nocase(d.name, wanted)) return {SoundChoice::Kind::kLibrary, d.number, {}};
  }

  // Asking may take as long as the server's time limit, so it comes after the library's exact
  // names have failed. The answer is kept for the partial search and the error text too.
  const ServerDevices server = ask_server ? ask_server() : ServerDevices{};
  const std::vector<ServerDevice> none;
  const std::vector<ServerDevice>& ends = !server.answered ? none : input ? server.sources : server.sinks;
  // A server's names are its own and exact; descriptions are what people read.
  for (const ServerDevice& d : ends) {
    if (d.name == wanted) return {SoundChoice::Kind::kServer, -1, d.name};
  }
  // Two server devices may share a description. Then neither is taken here, and the partial search
  // below finds both again and reports the name as ambiguous.
  const ServerDevice* exact = nullptr;
  int exact_count = 0;
  for (const ServerDevice& d : ends) {
    if (same_nocase(d.name, wanted) || same_nocase(d.description, wanted)) {
      exact = &d;
      ++exact_count;
    }
  }
  if (exact_count == 1) return {SoundChoice::Kind::kServer, -1, exact->name};

  const std::string part = lower(wanted);
  // Each match overwrites the choice, so it is meaningful only when the count ends at one. A part
  // found in both a library and a server device counts twice and is refused.
  int matches = 0;
  for (const LibraryDevice& d : devices) {
    if (serves(d, input) && holds_nocase(d.name, part)) {
      choice = {SoundChoice::Kind::kLibrary, d.number, {}};
      ++matches;
    }
  }
  for (const ServerDevice& d : ends) {
    if (holds_nocase(d.name, part) || holds_nocase(d.description, part)) {
      choice = {SoundChoice::Kind::kServer, -1, d.name};
      ++matches;
    }
  }
  // An empty part is found in every name, so without the second test a machine with a single
  // device would accept an empty name.
  if (matches == 1 && !wanted.empty()) return choice;
  error = std::string(matches == 0 || wanted.empty() ? "no " : "more than one ") + what +
          " is named '" + wanted + "' (there are: " + library_list(devices, input) + "; " +
          server_list(server, input) + ")";
  return {};
}

std::string server_device_list(const ServerDevices& server) {
  if (!server.answered) return "No sound server (PulseAudio or PipeWire) answered: " + server.why + "\n";
  std::string text;
  const auto part = [&text](const std::vector<ServerDevice>& ends, const char* heading) {
    text += heading;
    if (ends.empty()) text += "    (none)\n";
    for (const ServerDevice& d : ends) {
      std::string line = "    " + d.name;
      // Descriptions line up at column 32, with at least two spaces before them: "radio.monitor"
      // with its indent is 17 characters and gets 15 spaces, while a name of 40 makes 44 and gets
      // 2.
      line.resize(std::max<size_t>(line.size() + 2, 32), ' ');
      line += d.description;
      if (d.is_default) line += "  (default)";
      text += line + "\n";
    }
  };
  part(server.sources, "Sound server sources, for audio_in=NAME:\n");
  part(server.sinks, "Sound server sinks, for audio_out=NAME:\n");
  return text;
}

}  // namespace host
