// Standard error into kenbey.err for the run, and back.
#include "host/stderr_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/harness.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(StandardErrorToFile, TakesTheLibrariesMessagesAndGivesStandardErrorBack) {
  kenbey_test::TempDirectory dir;
  const std::string path = dir.path() + "/kenbey.err";
  testing::internal::CaptureStderr();  // stands for the terminal
  {
    host::StandardErrorToFile to_file(path);
    std::fputs("ALSA lib pcm.c: underrun occurred\n", stderr);
    to_file.restore();
    std::fputs("kenbey: fatal error: for the shell\n", stderr);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kenbey: fatal error: for the shell\n");
  EXPECT_EQ(slurp(path), "ALSA lib pcm.c: underrun occurred\n");

  // A run in which nothing was written leaves no file; the last run's goes.
  testing::internal::CaptureStderr();
  { host::StandardErrorToFile to_file(path); }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(exists(path));
}

}  // namespace
