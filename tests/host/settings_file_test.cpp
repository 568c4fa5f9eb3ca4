// Writing the front panel's settings back into kenbey.cfg.
#include "host/settings_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "host/host_settings.h"
#include "support/harness.h"

namespace {

// Keys match without regard to case: "MARK = 2125" comes out as "MARK=2135", keeping the file's
// spelling but not the spaces round the sign. The later mark=9999 has the same key but lies in the
// block that autocq opens, so it must stay.
TEST(SettingsFile, ValuesReplaceTheirLinesAndTheRestStays) {
  const std::string before =
      "; KENBEY settings\r\n"
      "port=afsk\r\n"
      "MARK = 2125\r\n"
      "autocq=0\r\n"
      "mark=9999\r\n"          // inside the automatic-CQ block: not the host's
      ";\r\n"
      "usos=off\r\n"
      "crtmode=0\r\n"
      "line0=37\r\n";          // the file ends inside the colour block
  // No line holds afc, so it has to be appended, and this text ends inside the colour block. A
  // lone ";" goes in first to close the block; without it the new line would fall among the
  // colours.
  const std::string after = host::with_settings(before, {{"mark", "2135"}, {"usos", "on"},
                                                         {"afc", "off"}});
  EXPECT_EQ(after,
            "; KENBEY settings\r\n"
            "port=afsk\r\n"
            "MARK=2135\r\n"
            "autocq=0\r\n"
            "mark=9999\r\n"
            ";\r\n"
            "usos=on\r\n"
            "crtmode=0\r\n"
            "line0=37\r\n"
            ";\r\n"
            "afc=off\r\n");
  std::istringstream in(after);
  host::FileSettings read = host::parse_host_settings(in);
  EXPECT_EQ(read.usos, "on");
}

TEST(SettingsFile, PlainLineEndsAndAMissingFile) {
  // The line end already in the text is carried on: LF here, also for the last line, which had
  // none. An empty text has nothing to follow and gets CRLF.
  EXPECT_EQ(host::with_settings("cs=on\nshift=170", {{"shift", "425"}}), "cs=on\nshift=425\n");
  EXPECT_EQ(host::with_settings("", {{"usos", "on"}}), "usos=on\r\n");

  kenbey_test::TempDirectory directory;
  const std::string path = directory.path() + "/kenbey.cfg";
  std::string error;
  ASSERT_TRUE(host::write_settings(path, {{"reverse", "on"}}, error)) << error;
  ASSERT_TRUE(host::write_settings(path, {{"reverse", "off"}, {"usos", "on"}}, error)) << error;
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "reverse=off\r\nusos=on\r\n");
  EXPECT_FALSE(host::write_settings(directory.path() + "/no/such/dir/kenbey.cfg", {{"usos", "on"}},
                                    error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// A named pipe where the settings file should be would hold the station in
// the read; it is left alone.
TEST(SettingsFile, APipeIsNotWrittenBack) {
  kenbey_test::TempDirectory directory;
  const std::string path = directory.path() + "/kenbey.cfg";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(host::write_settings(path, {{"usos", "on"}}, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  // The refusal alone would not show that the pipe survived: a new file renamed over it would
  // change the type of the path.
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
