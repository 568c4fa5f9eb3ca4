// Standard error into kenbey.err for the run, and back.
#include "host/stderr_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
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

// A name planted where the file goes is left as it is: a pipe would hold
// the start-up, a link or a second name would empty another file.  The
// messages stay where they went, and refusal() says why.
TEST(StandardErrorToFile, LeavesAPlantedNameAloneAndKeepsStandardError) {
  kenbey_test::TempDirectory dir;
  const std::string path = dir.path() + "/kenbey.err";
  const std::string other = dir.path() + "/notes.txt";
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* refusal;
  };
  const Case cases[] = {
      {"a pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"a link", [&] { ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0); }, "a link"},
      {"a hard link", [&] { ASSERT_EQ(link(other.c_str(), path.c_str()), 0); },
       "a second name of another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(other, std::ios::binary) << "keep me\n";
    c.plant();
    // A reader on the pipe, so that its opening would not fail by itself.
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    testing::internal::CaptureStderr();
    {
      host::StandardErrorToFile to_file(path);
      EXPECT_NE(to_file.refusal().find(c.refusal), std::string::npos) << to_file.refusal();
      std::fputs("ALSA lib: on standard error still\n", stderr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ALSA lib: on standard error still\n");
    if (reader >= 0) close(reader);
    EXPECT_EQ(slurp(other), "keep me\n");
    EXPECT_EQ(unlink(path.c_str()), 0);
  }
}

}  // namespace
