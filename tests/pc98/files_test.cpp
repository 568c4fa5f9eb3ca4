// Files as MS-DOS and its C library have them: text and binary streams,
// appending, names found case-insensitively, the directory search and the
// date and time of an open file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pc98/dos.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace {

using kenbey_test::TestStation;
using platform::File;

// Collects what file_gets returns until it gives null, each line with its newline if it had one. A
// failed open yields a marker line, so it cannot be mistaken for an empty file. The size must not
// exceed the 256 bytes of the buffer.
std::vector<std::string> lines_of(const char* name, const char* mode, int size = 128) {
  std::vector<std::string> lines;
  File* f = platform::file_open(name, mode);
  if (f == nullptr) return {"<cannot open>"};
  char buffer[256];
  while (platform::file_gets(buffer, size, f) != nullptr) lines.emplace_back(buffer);
  platform::file_close(f);
  return lines;
}

// Sets the host file's own time stamp, so the name must be spelled exactly as on disk. The
// assertion leaves only this helper on failure; the calling test goes on.
void set_mtime(const std::string& name, int64_t seconds) {
  struct utimbuf times{};
  times.actime = static_cast<time_t>(seconds);
  times.modtime = static_cast<time_t>(seconds);
  ASSERT_EQ(utime(name.c_str(), &times), 0);
}

// ---- text and binary --------------------------------------------------------------

TEST(Files, TextModeReadsDosAndLinuxLineEndsAndStopsAtCtrlZ) {
  TestStation station;
  // The literal is split after the Ctrl-Z because the "a" of "after" would otherwise be read as
  // another hex digit.
  station.write_file("t.txt", "dos\r\nlinux\nlone\rcr\r\nlast\x1a" "after the end\r\n");
  // Only a carriage return directly before a line feed is dropped; the one inside "lone\rcr"
  // stays. Ctrl-Z ends the file, so "last" comes without a newline and nothing behind it is seen.
  EXPECT_EQ(lines_of("t.txt", "r"),
            (std::vector<std::string>{"dos\n", "linux\n", "lone\rcr\n", "last"}));
  EXPECT_EQ(lines_of("t.txt", "rt"), lines_of("t.txt", "r"));
}

TEST(Files, BinaryModeLeavesEveryByteAlone) {
  TestStation station;
  // The length is given because the bytes contain a zero, where a plain literal would stop. The 11
  // takes in the literal's ten bytes and its terminator, so the file ends in a zero too.
  const std::string bytes = std::string("a\r\nb\n\x1a\rz\0\xff", 11);
  station.write_file("b.bin", bytes);
  File* f = platform::file_open("b.bin", "rb");
  ASSERT_NE(f, nullptr);
  std::string got;
  // The result stays an int until it has been compared, so that the byte FFh is not taken for the
  // end of the file.
  for (int c; (c = platform::file_getc(f)) != platform::kEof;) got += static_cast<char>(c);
  platform::file_close(f);
  EXPECT_EQ(got, bytes);
}

TEST(Files, GetsStopsAtTheBufferAndAtTheEnd) {
  TestStation station;
  station.write_file("long.txt", "abcdefghij\r\nxy");
  // Size 5 means four characters and the terminator: the first line comes in pieces, and only the
  // piece that reaches its end carries the newline. The last line has none in the file and gets
  // none here.
  EXPECT_EQ(lines_of("long.txt", "r", 5),
            (std::vector<std::string>{"abcd", "efgh", "ij\n", "xy"}));
  station.write_file("empty.txt", "");
  EXPECT_EQ(lines_of("empty.txt", "r"), std::vector<std::string>{});
  File* f = platform::file_open("long.txt", "r");
  char one[1];
  // A buffer this small gives an empty string and not null, which would mean the end of the file.
  EXPECT_EQ(platform::file_gets(one, 1, f), one);   // room for the terminator only
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(platform::file_gets(nullptr, 10, f), nullptr);
  platform::file_close(f);
}

TEST(Files, TextModeWritesCrLfAndBinaryDoesNot) {
  TestStation station;
  File* t = platform::file_open("t.out", "w");
  File* b = platform::file_open("b.out", "wb");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(b, nullptr);
  platform::file_printf(t, "%s\n%d\n", "one", 2);
  // Had the binary stream translated line ends, this would reach the disk as "x\r\r\n".
  platform::file_printf(b, "%s", "x\r\n");
  EXPECT_EQ(platform::file_close(t), 0);
  EXPECT_EQ(platform::file_close(b), 0);
  EXPECT_EQ(station.read_file("t.out"), "one\r\n2\r\n");
  EXPECT_EQ(station.read_file("b.out"), "x\r\n");
}

TEST(Files, WriteEmptiesAnExistingFile) {
  TestStation station;
  station.write_file("w.txt", "old contents");
  File* f = platform::file_open("w.txt", "w");
  // The new text is shorter than the old, so anything left of the old contents would show behind
  // it.
  platform::file_printf(f, "%s", "new");
  platform::file_close(f);
  EXPECT_EQ(station.read_file("w.txt"), "new");
}

// The log: a text stream opened for appending, banners through the stream and
// flushed, traffic straight to the stream's handle.
TEST(Files, AppendingNeverTruncatesAndHandleWritesLandInOrder) {
  TestStation station;
  station.write_file("930405.log", "earlier run\r\n");
  File* log = platform::file_open("930405.log", "a");
  ASSERT_NE(log, nullptr);
  int handle = platform::file_handle(log);
  ASSERT_GE(handle, 5);
  platform::file_printf(log, "\n\n%s\n", "*--- RX MODE ---*");
  // The banner may still sit in the stream's buffer, while the write below goes straight to the
  // handle. Without this flush the traffic could reach the file ahead of its banner.
  EXPECT_EQ(platform::file_flush(log), 0);
  // Writing by handle skips the text translation: the five bytes go out as they are, with no
  // second carriage return.
  EXPECT_EQ(platform::dos_write(handle, "AB\r\nZ", 5), 5);
  platform::file_printf(log, "\n\n%s\n\n", "*== STOP ==*");
  EXPECT_EQ(platform::file_close(log), 0);
  EXPECT_EQ(station.read_file("930405.log"),
            "earlier run\r\n\r\n\r\n*--- RX MODE ---*\r\nAB\r\nZ\r\n\r\n*== STOP ==*\r\n\r\n");

  File* again = platform::file_open("930405.log", "a");   // a second run the same day
  platform::file_printf(again, "%s", "more");
  platform::file_close(again);
  // The first 13 bytes are the line from before either run, and the last four are the newest text,
  // so the second opening cut nothing off.
  EXPECT_EQ(station.read_file("930405.log").substr(0, 13), "earlier run\r\n");
  EXPECT_EQ(station.read_file("930405.log").substr(station.read_file("930405.log").size() - 4), "more");

  // Opening for appending creates a missing file even when nothing is written to it.
  File* created = platform::file_open("new.log", "a");
  ASSERT_NE(created, nullptr);
  platform::file_close(created);
  EXPECT_TRUE(station.file_exists("new.log"));
}

TEST(Files, StreamBufferGathersUntilFlushAndNeverOverflows) {
  TestStation station;
  File* f = platform::file_open("big.txt", "wb");
  std::string expected;
  // The pieces are 15 to 17 bytes long and come to 4,990 bytes. The stream is binary, so the file
  // must match them byte for byte.
  for (int i = 0; i < 300; ++i) {
    std::string piece = "line " + std::to_string(i) + " of text\n";
    platform::file_printf(f, "%s", piece.c_str());
    expected += piece;
  }
  platform::file_flush(f);
  // Read before the close, so that the flush alone has to have brought everything to disk.
  EXPECT_EQ(station.read_file("big.txt"), expected);
  platform::file_close(f);
}

// (A file opened for appending keeps what the disk refused: tests/host/disk/.)
TEST(Files, FailingWritesAreReported) {
  TestStation station;
  File* f = platform::file_open("fail.txt", "w");
  ASSERT_NE(f, nullptr);
  station.disk.fail_with = pc98::DiskError::kIo;
  platform::file_printf(f, "%s", "lost\n");
  // The text was only gathered in the buffer until now, so the flush is where the disk's refusal
  // is sure to show. The direct write by handle reports it with -1.
  EXPECT_EQ(platform::file_flush(f), platform::kEof);
  EXPECT_EQ(platform::dos_write(platform::file_handle(f), "x", 1), -1);
  EXPECT_EQ(platform::dos_write(platform::kStdOut, "screen", 6), 6);   // devices still work
  station.disk.fail_with = pc98::DiskError::kNone;
  platform::file_printf(f, "%s", "kept\n");
  EXPECT_EQ(platform::file_close(f), 0);
  // The text refused earlier was dropped from the buffer, not kept for another try, so only the
  // later line is in the file.
  EXPECT_EQ(station.read_file("fail.txt"), "kept\r\n");
}

TEST(Files, MisuseFailsQuietly) {
  TestStation station;
  EXPECT_EQ(platform::file_open("missing.txt", "r"), nullptr);
  // Neither an unknown first letter nor an unknown letter after a valid one is accepted as a mode.
  EXPECT_EQ(platform::file_open("x.txt", "q"), nullptr);
  EXPECT_EQ(platform::file_open("x.txt", "rz"), nullptr);
  EXPECT_FALSE(station.file_exists("x.txt"));
  // Linux lets a directory be opened for reading, so the refusal has to come from the platform
  // code and not from the host.
  mkdir("folder", 0755);
  EXPECT_EQ(platform::file_open("folder", "r"), nullptr);
  EXPECT_EQ(platform::file_open("folder", "a"), nullptr);
  EXPECT_EQ(platform::dos_open("folder"), -1);
  station.write_file("r.txt", "read only");
  File* f = platform::file_open("r.txt", "r");
  EXPECT_EQ(platform::file_printf(f, "%s", "no"), platform::kEof);
  EXPECT_EQ(platform::file_close(f), 0);
  // The pointer is used again after the close, so a stream object has to stay readable and know
  // that it is closed.
  EXPECT_EQ(platform::file_close(f), platform::kEof);   // closed twice
  EXPECT_EQ(platform::file_getc(f), platform::kEof);
  EXPECT_EQ(station.read_file("r.txt"), "read only");
}

TEST(Files, ReadPlusWriteAndUpdate) {
  TestStation station;
  station.write_file("u.txt", "abc\r\ndef\r\n");
  File* f = platform::file_open("u.txt", "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform::file_getc(f), 'a');
  // However far the stream has read ahead, the write must land at the program's position, offset
  // 1. It replaces the b and leaves the rest, so "abc" becomes "aXc".
  platform::file_printf(f, "%s", "X");   // lands right after what was read
  platform::file_close(f);
  EXPECT_EQ(station.read_file("u.txt"), "aXc\r\ndef\r\n");
}

// ---- names --------------------------------------------------------------------------

TEST(FileNames, UpperCaseNameFindsTheLinuxFile) {
  TestStation station;
  station.write_file("test.rty", "TITLE\r\nlower\r\n");
  // Linux tells upper case from lower, so the open has to search the directory for a name that
  // matches apart from case.
  EXPECT_EQ(lines_of("TEST.RTY", "r"), (std::vector<std::string>{"TITLE\n", "lower\n"}));
  EXPECT_GE(platform::dos_open("Test.Rty"), 0);

  // Writing under another spelling continues the file that is there.
  File* f = platform::file_open("TEST.RTY", "a");
  platform::file_printf(f, "%s", "appended\n");
  platform::file_close(f);
  EXPECT_EQ(station.read_file("test.rty"), "TITLE\r\nlower\r\nappended\r\n");
  EXPECT_FALSE(station.file_exists("TEST.RTY"));

  // The exact spelling wins over another case.
  station.write_file("TEST.RTY", "upper");
  // Both spellings now exist. The contents tell which one was opened.
  EXPECT_EQ(lines_of("TEST.RTY", "r"), std::vector<std::string>{"upper"});

  mkdir("sub", 0755);
  station.write_file("sub/inner.txt", "inside");
  // A backslash separates folders as on DOS, and the file name inside the folder is matched
  // without regard to case too.
  EXPECT_EQ(lines_of("sub\\INNER.TXT", "r"), std::vector<std::string>{"inside"});
}

TEST(FileNames, WhatFitsEightPlusThree) {
  // "12345678.abc" is the longest name that fits, eight characters and three; the extension may be
  // missing altogether.
  for (const char* fits : {"A.RTY", "qso.rty", "12345678.abc", "NOEXT", "a_b-c~1.$$$", "X.R"})
    EXPECT_TRUE(pc98::dos_name_fits(fits)) << fits;
  // Refused are a base of nine or an extension of four characters, a second dot, an empty base, a
  // dot with nothing behind it, spaces, the plus sign and bytes outside ASCII.
  for (const char* not_fits : {"longname9.rty", "a.rtyx", "two.dots.rty", ".hidden", "a b.rty",
                               "trail.", "caf\xc3\xa9.rty", "a+b.rty", "", ".rty"})
    EXPECT_FALSE(pc98::dos_name_fits(not_fits)) << not_fits;
}

// ---- the directory search ------------------------------------------------------------

std::vector<std::string> search(const char* pattern) {
  std::vector<std::string> names;
  // The entry carries the search from one call to the next and its name changes with each find, so
  // the names are copied out as they come. A result other than 0 ends the loop.
  platform::FindData found;
  for (int r = platform::dos_find_first(pattern, &found); r == 0; r = platform::dos_find_next(&found))
    names.emplace_back(found.name);
  return names;
}

TEST(FindFiles, PlainFilesInEightPlusThreeUpperCaseAndCaseInsensitive) {
  TestStation station;
  for (const char* name : {"qso.rty", "B.RTY", "contest.Rty", "c.rTY", "longname1.rty",
                           "two.dots.rty", ".hidden.rty", "notes.txt", "rty", "x.rtyy"})
    station.write_file(name, "TITLE\n");
  // A folder whose name fits the pattern must not be listed.
  mkdir("dir.rty", 0755);
  // "longname1.rty" has nine characters before the dot and "x.rtyy" four behind it, so neither can
  // be shown as a DOS name. The rest come in the order of their upper-case names.
  EXPECT_EQ(search("*.rty"), (std::vector<std::string>{"B.RTY", "C.RTY", "CONTEST.RTY", "QSO.RTY"}));
  EXPECT_EQ(search("*.RTY"), search("*.rty"));
  EXPECT_EQ(search("q*.*"), std::vector<std::string>{"QSO.RTY"});
  EXPECT_EQ(search("?.rty"), (std::vector<std::string>{"B.RTY", "C.RTY"}));
  EXPECT_EQ(search("*.log"), std::vector<std::string>{});

  // Every name found opens.
  for (const std::string& name : search("*.rty")) {
    // The upper-case name has to lead back to a host file spelled differently, such as
    // "contest.Rty".
    int h = platform::dos_open(name.c_str());
    EXPECT_GE(h, 0) << name;
    platform::dos_close(h);
  }
}

TEST(FindFiles, NamesThatDifferOnlyInCaseShowOnce) {
  // Each upper-case name once, however the other names sort between its
  // spellings, and it opens the file it was found as (the first in byte order).
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> found;
    const char* opened;   // what DUP.RTY or A.RTY reads
  } cases[] = {
      {{"dup.rty", "DUP.rty"}, {"DUP.RTY"}, "DUP.rty"},
      {{"A.RTY", "B.RTY", "a.rty"}, {"A.RTY", "B.RTY"}, "A.RTY"},
      {{"b.rty", "a.rty", "B.rty", "A.rty", "Ab.rty"}, {"A.RTY", "AB.RTY", "B.RTY"}, "A.rty"},
  };
  for (const Case& c : cases) {
    // A fresh station for each case keeps the files of the previous one out of the search.
    TestStation station;
    // Each file contains its own name, so reading one tells which spelling was opened.
    for (const std::string& name : c.names) station.write_file(name, name);
    EXPECT_EQ(search("*.rty"), c.found) << c.names[0];
    const std::string shown = c.found[0];
    // With no exact match, "DUP.rty" wins over "dup.rty" because capitals come first in byte
    // order. In the last case the order is A.rty, Ab.rty, B.rty, a.rty, b.rty, so the spellings of
    // one name are not neighbours and comparing each only with the one before would miss the
    // repeats.
    EXPECT_EQ(lines_of(shown.c_str(), "r"), std::vector<std::string>{c.opened}) << shown;
  }
}

TEST(FindFiles, FoundEntryCarriesDateTimeAndSize) {
  TestStation station;
  station.write_file("dated.rty", "12345");
  set_mtime("dated.rty", pc98::VirtualClock::local_epoch(2005, 9, 9, 8, 30, 44));
  platform::FindData found;
  ASSERT_EQ(platform::dos_find_first("*.rty", &found), 0);
  EXPECT_STREQ(found.name, "DATED.RTY");
  // 2005 is stored as 25 years after 1980, and 44 seconds as 22 steps of two.
  EXPECT_EQ(found.date, (25 << 9) | (9 << 5) | 9);
  EXPECT_EQ(found.time, (8 << 11) | (30 << 5) | 22);
  EXPECT_EQ(found.size, 5u);
  EXPECT_EQ(platform::dos_find_next(&found), -1);
  EXPECT_EQ(platform::dos_find_next(&found), -1);   // and stays done
}

TEST(FindFiles, ManyFilesAndSearchesSideBySide) {
  TestStation station;
  std::set<std::string> made;
  for (int i = 0; i < 70; ++i) {
    std::string name = "m" + std::to_string(i) + ".rty";
    station.write_file(name, "");
    made.insert("M" + std::to_string(i) + ".RTY");
  }
  std::vector<std::string> all = search("*.rty");
  // Compared as sets, since by name M10 comes before M2. A set would hide a name found twice; the
  // count of 70 below does not.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), made);

  platform::FindData outer, inner;
  ASSERT_EQ(platform::dos_find_first("*.rty", &outer), 0);
  // The inner search starts in the middle of the outer one and is left unfinished. The outer one
  // must still reach all its files, so each entry needs a search state of its own.
  ASSERT_EQ(platform::dos_find_first("m1*.rty", &inner), 0);   // a second search
  // Starts at 1 because dos_find_first has already delivered a file.
  int outer_count = 1;
  while (platform::dos_find_next(&outer) == 0) ++outer_count;
  EXPECT_EQ(outer_count, 70);
}

// ---- date and time of an open file ----------------------------------------------------

TEST(FileDateTime, OfAnOpenFile) {
  TestStation station;
  station.write_file("old.rty", "x");
  station.write_file("new.rty", "x");
  // This lies before 1980, where DOS dates begin, so it is reported as 1 January 1980 at midnight.
  set_mtime("old.rty", pc98::VirtualClock::local_epoch(1970, 1, 2, 0, 0, 0));
  set_mtime("new.rty", pc98::VirtualClock::local_epoch(1993, 4, 5, 14, 3, 27));
  // Both start at 1, so the zero expected for the time must have been written by the call.
  uint16_t date = 1, time = 1;
  int h = platform::dos_open("OLD.RTY");
  ASSERT_GE(h, 0);
  EXPECT_EQ(platform::dos_file_datetime(h, &date, &time), 0);
  EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(time, 0);
  platform::dos_close(h);
  h = platform::dos_open("NEW.RTY");
  EXPECT_EQ(platform::dos_file_datetime(h, &date, &time), 0);
  EXPECT_EQ(date, (13 << 9) | (4 << 5) | 5);
  EXPECT_EQ(time, (14 << 11) | (3 << 5) | 13);
  platform::dos_close(h);
  // The number alone is not enough: once closed, the handle has no file to ask, and a device has
  // no date.
  EXPECT_EQ(platform::dos_file_datetime(h, &date, &time), -1);   // closed
  EXPECT_EQ(platform::dos_file_datetime(platform::kStdOut, &date, &time), -1);   // a device
}

}  // namespace
