// MS-DOS: the handle table with CON and NUL, the console input functions, the
// clock and the free space.
#include "pc98/dos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "support/harness.h"

namespace {

using kenbey_test::TestStation;
using pc98::Dos;

// Sends the text without its terminator and passes on dos_write's result: the number of bytes
// taken, or -1 when the handle is refused. The length goes through 16 bits, so a text must stay
// under 64 KB.
int write_text(int handle, const char* text) {
  return platform::dos_write(handle, text, static_cast<uint16_t>(std::strlen(text)));
}

TEST(DosHandles, StandardHandlesAtStart) {
  TestStation station;
  EXPECT_EQ(write_text(platform::kStdOut, "out"), 3);
  EXPECT_EQ(write_text(platform::kStdErr, " err"), 4);
  EXPECT_EQ(write_text(platform::kStdPrn, " printer"), 8);   // NUL: taken, shown nowhere
  EXPECT_EQ(write_text(platform::kStdAux, " aux"), 4);
  // Standard output and standard error share one console cursor, so the two texts join on row 0;
  // the printer and aux texts leave no trace between them.
  EXPECT_EQ(station.row_trimmed(0), "out err");
  EXPECT_TRUE(station.machine.dos.is_device(platform::kStdPrn));
  EXPECT_EQ(write_text(7, "x"), -1);    // not open
  EXPECT_EQ(write_text(-1, "x"), -1);
  EXPECT_EQ(write_text(99, "x"), -1);
}

// The station's output switch: dup(1), reopen stdout on NUL "wb"; later
// force_dup(saved, 1) and close(saved).
TEST(DosHandles, OutputRedirectSequence) {
  TestStation station;
  // Handles 0 to 4 are the standard ones, so the first copy can only come out at 5 or above.
  int saved = platform::dos_dup(platform::kStdOut);
  ASSERT_GE(saved, 5);
  // The reopened stream must come back on handle 1, because the direct write and the echo of the
  // line input below reach NUL by that number and not through the stream.
  ASSERT_EQ(platform::file_reopen("NUL", "wb", platform::std_out()), platform::std_out());
  EXPECT_EQ(platform::file_handle(platform::std_out()), platform::kStdOut);

  platform::print("\x1b[2Jhidden");
  write_text(platform::kStdOut, "also hidden");
  EXPECT_EQ(station.row_trimmed(0), "");
  char answer[8];
  station.type("ok\r");
  // The count is 2 for "ok"; the Enter that ends the line is not part of it.
  EXPECT_EQ(platform::dos_line_input(answer, sizeof answer), 2);   // its echo goes to NUL too
  EXPECT_EQ(station.row_trimmed(0), "");

  // This order matters: the saved copy is the only way back to the console, so it goes onto handle
  // 1 before it is closed. Afterwards handle 1 holds its own reference and closing the copy does
  // not take the console away.
  EXPECT_EQ(platform::dos_force_dup(saved, platform::kStdOut), 0);
  EXPECT_EQ(platform::dos_close(saved), 0);
  platform::print("shown\n");
  platform::print("next");
  EXPECT_EQ(station.row_trimmed(0), "shown");
  EXPECT_EQ(station.row_trimmed(1), "next");
  EXPECT_FALSE(station.machine.dos.is_open(saved));

  // And the same again, as every operating cycle does.
  saved = platform::dos_dup(platform::kStdOut);
  platform::file_reopen("NUL", "wb", platform::std_out());
  platform::print("gone");
  platform::dos_force_dup(saved, platform::kStdOut);
  platform::dos_close(saved);
  platform::print("!");
  // The "!" lands directly behind "next", which shows that "gone" neither appeared nor moved the
  // cursor.
  EXPECT_EQ(station.row_trimmed(1), "next!");
}

TEST(DosHandles, PrinterRedirectSequence) {
  TestStation station;
  int saved = platform::dos_dup(platform::kStdPrn);
  ASSERT_EQ(platform::file_reopen("NUL", "wb", platform::std_prn()), platform::std_prn());
  EXPECT_EQ(platform::file_handle(platform::std_prn()), platform::kStdPrn);
  // NUL still reports the text as written, so a program printing to it sees no failure.
  EXPECT_GT(platform::file_printf(platform::std_prn(), "%s", "to nobody"), 0);
  EXPECT_EQ(platform::dos_force_dup(saved, platform::kStdPrn), 0);
  EXPECT_EQ(platform::dos_close(saved), 0);
  EXPECT_TRUE(station.machine.dos.is_device(platform::kStdPrn));
  // An untouched screen reads as 25 empty rows, each ending in a newline.
  EXPECT_EQ(station.screen_text(), std::string(25, '\n'));
}

TEST(DosHandles, DuplicatesShareTheFileAndCloseCountsReferences) {
  TestStation station;
  Dos& dos = station.machine.dos;
  int h = dos.open("shared.txt", Dos::kWrite | Dos::kCreate | Dos::kTruncate);
  ASSERT_GE(h, 5);
  // Both handles stand for one open file, which lives until the last of them is closed. With a
  // position of its own the copy would write "cd" over "ab"; sharing it, the file ends as "abcd".
  int copy = dos.dup(h);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(dos.write(h, "ab", 2), 2);
  EXPECT_EQ(dos.close(h), 0);
  EXPECT_EQ(dos.write(copy, "cd", 2), 2);   // the same file, its position shared
  EXPECT_EQ(dos.close(copy), 0);
  EXPECT_EQ(dos.close(copy), -1);
  EXPECT_EQ(station.read_file("shared.txt"), "abcd");

  // A closed handle is the lowest free one again.
  EXPECT_EQ(dos.close(platform::kStdAux), 0);
  // The handles below this one are still taken, so the open must reuse the slot just freed. The
  // lower-case name reaches the device as well.
  EXPECT_EQ(dos.open("nul", Dos::kWrite), platform::kStdAux);
  // A source that is not open and a target outside the table both give -1, while forcing a handle
  // onto itself counts as success.
  EXPECT_EQ(dos.force_dup(42, 1), -1);
  EXPECT_EQ(dos.force_dup(1, 20), -1);
  EXPECT_EQ(dos.force_dup(1, 1), 0);
}

TEST(DosHandles, TableFullMeansMinusOne) {
  TestStation station;
  Dos& dos = station.machine.dos;
  // Each dup takes the lowest free handle, so the copies come out as 5, 6 and so on until no slot
  // is left.
  for (int h = 5; h < Dos::kHandles; ++h) ASSERT_EQ(dos.dup(1), h);
  EXPECT_EQ(dos.dup(1), -1);
  EXPECT_EQ(dos.open("NUL", Dos::kWrite), -1);
  // The stream layer needs a handle too; with none free it answers with a null stream instead of
  // -1.
  EXPECT_EQ(platform::file_open("NUL", "w"), nullptr);
  for (int h = 5; h < Dos::kHandles; ++h) ASSERT_EQ(dos.close(h), 0);
  // Closing all those copies dropped only their own references, so handle 1 still reaches the
  // console.
  EXPECT_EQ(write_text(1, "still the console"), 17);
  EXPECT_EQ(station.row_trimmed(0), "still the console");
}

TEST(DosHandles, ConsoleByNameAndNullByName) {
  TestStation station;
  platform::File* con = platform::file_open("con", "w");
  ASSERT_NE(con, nullptr);
  platform::file_printf(con, "via %s\n", "CON");
  // Device names match in any case and with a trailing colon. Reading NUL meets the end at once,
  // and neither name may leave a file in the directory.
  platform::File* nul = platform::file_open("Nul:", "r");
  ASSERT_NE(nul, nullptr);
  EXPECT_EQ(platform::file_getc(nul), platform::kEof);
  EXPECT_EQ(platform::file_close(nul), 0);
  EXPECT_EQ(platform::file_close(con), 0);
  EXPECT_EQ(station.row_trimmed(0), "via CON");
  EXPECT_FALSE(station.file_exists("con"));
  EXPECT_FALSE(station.file_exists("Nul:"));
}

// ---- keyboard -----------------------------------------------------------------

TEST(DosKeyboard, ConsoleInputWaitsForTheKeyWithoutEcho) {
  TestStation station;
  // The key is due three seconds ahead on the machine's clock, so the input call itself has to let
  // that time pass before it can return.
  station.type_at(3 * kenbey_test::kSecond, "k");
  EXPECT_EQ(platform::dos_console_input(), 'k');
  EXPECT_GE(station.now(), 3 * kenbey_test::kSecond);
  EXPECT_EQ(station.row_trimmed(0), "");
}

TEST(DosKeyboard, Status) {
  TestStation station;
  EXPECT_EQ(platform::dos_keyboard_status(), 0);
  station.type("\x1b");
  // The status is 0xFF while a key waits and 0 otherwise. Asking does not use up the key, so the
  // next input still returns it.
  EXPECT_EQ(platform::dos_keyboard_status(), 0xFF);
  EXPECT_EQ(platform::dos_console_input(), 0x1B);
}

TEST(DosKeyboard, FunctionKeyArrivesAsItsText) {
  TestStation station;
  uint8_t table[400];
  platform::function_keys_read_all(table);
  // The text of key 2 starts at offset 16. Eight bytes cover the seven characters and the
  // terminator, and writing back the table that was read keeps the other keys' texts.
  std::memcpy(table + 16, "RST 599", 8);
  platform::function_keys_write_all(table);
  station.keys.function_key(2);
  std::string got;
  for (int i = 0; i < 7; ++i) got += static_cast<char>(platform::dos_console_input());
  EXPECT_EQ(got, "RST 599");
}

TEST(DosKeyboard, EndedInputGivesMinusOne) {
  TestStation station;
  // Without this flag an empty script means waiting for a key; with it, input ends and the calls
  // return -1. Line input gives -1 here because nothing was typed before the end.
  station.keys.end_after_script = true;
  station.type("a");
  EXPECT_EQ(platform::dos_console_input(), 'a');
  EXPECT_EQ(platform::dos_console_input(), -1);
  char line[8];
  EXPECT_EQ(platform::dos_line_input(line, sizeof line), -1);
}

struct LineCase {
  const char* name;
  std::string keys;
  // The whole buffer, terminator included: 17 leaves room for 16 characters, 4 for three.
  int size;
  std::string result;
  std::string echo;   // row 0 afterwards
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of the
// struct's raw bytes, so it has to stay in the same namespace as LineCase.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class DosLineInput : public ::testing::TestWithParam<LineCase> {};

TEST_P(DosLineInput, EditsAndEchoes) {
  const LineCase& c = GetParam();
  TestStation station;
  // Lets the case without an Enter finish with what was typed instead of waiting for more keys.
  station.keys.end_after_script = true;
  station.type(c.keys);
  char buffer[64];
  // The filler makes sure that the zero checked at buffer[n] was written by the call.
  std::memset(buffer, '#', sizeof buffer);
  int n = platform::dos_line_input(buffer, c.size);
  ASSERT_EQ(n, static_cast<int>(c.result.size()));
  EXPECT_EQ(std::string(buffer, n), c.result);
  EXPECT_EQ(buffer[n], '\0');
  EXPECT_EQ(station.row_trimmed(0), c.echo);
}

// With size 4, "abcdef" keeps "abc"; the backspace then removes the c and Z takes its place,
// giving "abZ". A two-byte character is taken or refused whole: after "ab" only one byte is free,
// so it is dropped and the following c still fits. Backspaces on an empty line do nothing. The
// literals are split before "b" and "c" because those letters would otherwise be read as more hex
// digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, DosLineInput,
    ::testing::Values(
        LineCase{"plain", "yes\r", 17, "yes", "yes"},
        LineCase{"line_end_removed_and_cursor_on_next_line", "\rafter", 17, "", ""},
        LineCase{"backspace", "ab\bc\r", 17, "ac", "ac"},
        LineCase{"delete_key", "ab\x7f\x7f\x7fz\r", 17, "z", "z"},
        LineCase{"escape_gives_up_the_line", "abc\x1bxy\r", 17, "xy", "xy"},
        LineCase{"control_codes_ignored", "a\x0b\x0c\x01" "b\r", 17, "ab", "ab"},
        LineCase{"limit_stops_echo", "abcdef\r", 4, "abc", "abc"},
        LineCase{"limit_then_backspace", "abcdef\bZ\r", 4, "abZ", "abZ"},
        LineCase{"two_byte_taken_back_whole", "a\x82\xa0\b" "b\r", 17, "ab", "ab"},
        LineCase{"two_byte_does_not_fit", "ab\x82\xa0" "c\r", 4, "abc", "abc"},
        LineCase{"input_ends_mid_line", "part", 17, "part", "part"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(DosKeyboard, LineInputEchoEndsWithANewLine) {
  TestStation station;
  station.type("N\r");
  char answer[18];
  platform::print("Y or N  ");
  EXPECT_EQ(platform::dos_line_input(answer, sizeof answer), 1);
  platform::print("next");
  EXPECT_EQ(station.row_trimmed(0), "Y or N  N");
  EXPECT_EQ(station.row_trimmed(1), "next");
}

// ---- clock ---------------------------------------------------------------------

TEST(DosClock, DateTimeTextHasTheDayWithAZero) {
  TestStation station;
  int64_t at = pc98::VirtualClock::local_epoch(1993, 4, 5, 14, 3, 27);
  // The text is 24 characters, a newline and the terminator, 26 bytes in all.
  char text[26];
  platform::dos_date_time_text(at, text);
  EXPECT_STREQ(text, "Mon Apr 05 14:03:27 1993\n");
  platform::dos_date_time_text(pc98::VirtualClock::local_epoch(1999, 12, 31, 23, 59, 59), text);
  EXPECT_STREQ(text, "Fri Dec 31 23:59:59 1999\n");

  platform::DateTime t;
  platform::dos_local_time(at, &t);
  EXPECT_EQ(t.year, 1993);
  // Months count from 0 here, so April is 3, although local_epoch takes it as 4. Weekdays count
  // from Sunday as 0.
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.weekday, 1);
}

TEST(DosClock, TimeComesFromTheMachineClock) {
  TestStation station;
  int64_t start = platform::dos_time();
  EXPECT_EQ(start, station.clock.epoch_seconds());
  station.clock.advance(90 * kenbey_test::kSecond);
  EXPECT_EQ(platform::dos_time(), start + 90);
}

TEST(DosClock, PackedDateAndTime) {
  TestStation station;
  const Dos& dos = station.machine.dos;
  uint16_t date, time;
  dos.pack_date_time(pc98::VirtualClock::local_epoch(1993, 4, 5, 14, 3, 27), &date, &time);
  // The date holds the years since 1980, the month and the day, so 1993 becomes 13. The time holds
  // seconds in steps of two, so 27 is stored as 13 and the odd second is lost.
  EXPECT_EQ(date, (13 << 9) | (4 << 5) | 5);
  EXPECT_EQ(time, (14 << 11) | (3 << 5) | 13);
  // A date before 1980 cannot be packed and becomes the first one that can, at midnight; the noon
  // given here is dropped as well.
  dos.pack_date_time(pc98::VirtualClock::local_epoch(1975, 6, 1, 12, 0, 0), &date, &time);
  EXPECT_EQ(date, (1 << 5) | 1);   // 1980-01-01
  EXPECT_EQ(time, 0);
}

// ---- free space -----------------------------------------------------------------

TEST(DosFreeSpace, CountsTheBytesAvailableWhateverTheDiskSize) {
  // What the station's 32-bit product of the three answers gives: the bytes
  // available to the byte (to within 1 in 65535 above that), capped below
  // 2 GiB so that it never wraps.
  struct Disk {
    uint64_t available;
    uint32_t bytes;
  };
  const uint64_t kTiB = uint64_t{1} << 40;
  // The cluster count has only 16 bits, so larger amounts need larger units: 99,999 bytes counted
  // in twos give 49,999 units, or 99,998 bytes. At 500,000,000 the unit is 8,192 bytes. The last
  // entry is the cap, 65,535 units of 32,768 bytes, just under 2 GiB.
  const Disk disks[] = {
      {126'976, 126'976},   // the same on a 1 GB disk and on a 1 TB one
      {100'000, 100'000},   // enough, exactly
      {99'999, 99'998},     // short
      {100'001, 100'000},
      {65'535, 65'535},
      {65'536, 65'536},
      {0, 0},
      {500'000'000, 500'000'000 / 8192 * 8192},
      {3 * kTiB, 65535u * 32768},
  };
  for (const Disk& d : disks) {
    pc98::FreeSpace space = Dos::free_space_for(d.available);
    // Widening the first factor keeps the whole product in unsigned 32-bit arithmetic.
    uint32_t product = uint32_t{space.bytes_per_sector} * space.sectors_per_cluster * space.clusters;
    EXPECT_EQ(product, d.bytes) << d.available;
  }
}

TEST(DosFreeSpace, CurrentDirectoryAndOverride) {
  TestStation station;
  uint16_t clusters = 0, spc = 0, bps = 0;
  platform::dos_free_space(&clusters, &spc, &bps);
  // The host's real free space is unknown to the test, so only the form of the answer is checked
  // before the override fixes the amount.
  EXPECT_EQ(spc, 1);
  EXPECT_EQ(bps & (bps - 1), 0) << "a power of two: " << bps;
  station.disk.set_free_space(25, 8, 500);   // exactly 100,000
  platform::dos_free_space(&clusters, &spc, &bps);
  EXPECT_EQ(uint32_t{clusters} * spc * bps, 100'000u);
}

}  // namespace
