// Every input kept under fuzz/regressions (the ones that once found a fault)
// and every seed under fuzz/corpus, replayed through the fuzz targets' entry
// functions: each must run to its end with all the target's checks holding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "configuration_entry.h"
#include "console_entry.h"
#include "message_file_entry.h"
#include "receive_entry.h"

namespace {

namespace fs = std::filesystem;

using Entry = const char* (*)(const uint8_t*, size_t);

// The name does double duty: it is the directory looked for under fuzz/regressions and
// fuzz/corpus, and a part of each test's name. A target whose name differs from its directory on
// disk replays nothing. The entry returns null when its checks hold, otherwise a text that the
// failure message prints.
struct Target {
  const char* name;
  Entry entry;
};
constexpr Target kTargets[] = {
    {"console", kenbey_fuzz::console_entry},
    {"configuration", kenbey_fuzz::configuration_entry},
    {"message_file", kenbey_fuzz::message_file_entry},
    {"receive", kenbey_fuzz::receive_entry},
};

struct Input {
  std::string label;   // for the test's name
  Entry entry;
  std::string path;
};

// KENBEY_SOURCE_DIR wins when set. Otherwise the root is found by going up from this source file:
// tests/platform, then tests, then the root. That path is the one the compiler was given, so if it
// is relative it only works from the directory it is relative to.
fs::path fuzz_directory() {
  if (const char* source = std::getenv("KENBEY_SOURCE_DIR")) return fs::path(source) / "fuzz";
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
}

std::vector<Input> kept_inputs() {
  std::vector<Input> inputs;
  for (const char* kind : {"regressions", "corpus"}) {
    for (const Target& target : kTargets) {
      const fs::path dir = fuzz_directory() / kind / target.name;
      std::error_code error;
      // The error_code overload turns a missing directory into a skip where the other would throw,
      // so a target may have seeds and no regressions.
      if (!fs::is_directory(dir, error)) continue;
      std::vector<fs::path> files;
      for (const auto& item : fs::directory_iterator(dir, error))
        if (item.is_regular_file()) files.push_back(item.path());
      // Directory iteration has no specified order; sorting keeps the order of the tests the same
      // from run to run.
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) {
        std::string label = std::string(kind) + "_" + target.name + "_" + file.filename().string();
        // GoogleTest takes only letters, digits and underscores in a parameter's name, and each
        // name once: a-1.bin becomes a_1_bin, so a_1.bin beside it would clash. The cast matters
        // because isalnum is undefined for negative values.
        std::replace_if(label.begin(), label.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        inputs.push_back({label, target.entry, fs::absolute(file).string()});
      }
    }
  }
  return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<Input> {};

TEST_P(FuzzReplay, RunsWithEveryCheckHolding) {
  std::ifstream in(GetParam().path, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().path;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* fault = GetParam().entry(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // The message is built only when the check fails, so a null fault is never streamed.
  EXPECT_EQ(fault, nullptr) << GetParam().path << ": " << fault;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzReplay, ::testing::ValuesIn(kept_inputs()),
                         [](const ::testing::TestParamInfo<Input>& info) { return info.param.label; });

// A wrong path would replay nothing and pass: every target has seeds.
TEST(FuzzReplayInputs, EveryTargetHasItsSeeds) {
  const std::vector<Input> inputs = kept_inputs();
  for (const Target& target : kTargets) {
    // Inputs carry no target name; the entry pointer tells which target an input belongs to, so
    // each target needs an entry of its own.
    EXPECT_TRUE(std::any_of(inputs.begin(), inputs.end(), [&](const Input& input) { return input.entry == target.entry; }))
        << target.name << " under " << fuzz_directory();
  }
}

}  // namespace
