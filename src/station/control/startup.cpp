// The program's spine: the command line, the start-up sequence, the loop of
// message-file selection and operating cycles, and the orderly end.
#include <cstring>

#include "config/configuration.h"
#include "control/station.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "messages/messages.h"
#include "messages/stores.h"
#include "morse/morse.h"
#include "platform/platform.h"
#include "base/console.h"
#include "screen/frame.h"
#include "screen/traffic_window.h"

namespace kenbey {

char* MyCall = nullptr;

namespace {

// The built-in texts have room for a call sign of this many characters
// (the longest, the QRZ slot, is 19 characters plus the call).
constexpr size_t kLongestCallSign = 108;

// The answer to the short-disk question: 17 characters and a terminator.
constexpr int kAnswerRoom = 18;

// The duplicate of handle 4 kept while the printer stream goes to NUL.
int SavedPrinter = -1;

// Texts of the start-up screen, Shift-JIS as the console shows them.
// "ディスクに余裕がありません" (the disk has no room to spare)
const char kDiskShortText[] =
    "\x83\x66\x83\x42\x83\x58\x83\x4e\x82\xc9\x97\x5d\x97\x54\x82\xaa\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1";
// "ログファイルは作成しません！！" (no log file will be made)
const char kNoLogText[] =
    "\x83\x8d\x83\x4f\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x8d\xec\x90\xac\x82\xb5"
    "\x82\xdc\x82\xb9\x82\xf1\x81\x49\x81\x49";
// "　よろしいですか？　Y or N " (is that all right?)
const char kConfirmText[] =
    "\x81\x40\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48\x81\x40"
    "Y or N ";
// "ログファイル" (the log file) ... "を開けません" (cannot be opened)
const char kLogFileText[] = "\x83\x8d\x83\x4f\x83\x74\x83\x40\x83\x43\x83\x8b";
const char kCannotOpenText[] = "\x82\xf0\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1";
// "書き込みできないファイルです" (the file cannot be written to)
const char kFileReadOnlyText[] =
    "\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc5\x82\xab\x82\xc8\x82\xa2\x83\x74\x83\x40"
    "\x83\x43\x83\x8b\x82\xc5\x82\xb7";
// "このディレクトリにファイルを作れません" (no file can be made in this directory)
const char kDirectoryText[] =
    "\x82\xb1\x82\xcc\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xc9\x83\x74"
    "\x83\x40\x83\x43\x83\x8b\x82\xf0\x8d\xec\x82\xea\x82\xdc\x82\xb9\x82\xf1";
// "ログなしで続けます。リターンキーを押してください" (going on without a log;
// press the return key)
const char kGoOnText[] =
    "\x83\x8d\x83\x4f\x82\xc8\x82\xb5\x82\xc5\x91\xb1\x82\xaf\x82\xdc\x82\xb7\x81\x42"
    "\x83\x8a\x83\x5e\x81\x5b\x83\x93\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2";

// The usage error: nothing else has been touched.
int usage_error() {
  platform::print("\n USAGE : KENBEY CALL\n");
  morse_prompt('N');
  morse_prompt('G');
  return 1;
}

// A decimal value read as the configuration reader reads values: leading
// blanks skipped, an optional sign, the digits up to the first other
// character; no digits give 0.  Kept in 16 bits, wrapping as the original did.
int16_t decimal_value(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint16_t value = 0;
  while (*text >= '0' && *text <= '9') value = static_cast<uint16_t>(value * 10 + (*text++ - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

// The disk is short: tell the operator and ask whether to go on without a
// log.  0: go on; 1: the answer was N (or standard input has ended).
int ask_to_run_without_log() {
  platform::print("\n");
  platform::print("%s", kDiskShortText);
  platform::print("\n");
  platform::print("%s", kNoLogText);
  platform::print("\n");
  char answer[kAnswerRoom] = "";
  while (std::strchr("YyNn", answer[0]) == nullptr || answer[0] == 0) {
    morse_prompt('B');
    morse_prompt('K');
    platform::print("\n");
    platform::print("%s", kConfirmText);
    platform::print(" ");
    // A redirected input that has ended cannot answer: that ends the program
    // as a refusal would, instead of asking for ever.
    if (platform::dos_line_input(answer, kAnswerRoom) < 0) return 1;
  }
  return answer[0] == 'N' || answer[0] == 'n';
}

// The log file could not be opened: say so, with what is known of the
// reason, and wait for the return key.  The run goes on without a log.
void report_log_not_opened(const char* name) {
  // A file that opens for reading exists but cannot be appended to; otherwise
  // the directory does not let it be made.
  int probe = platform::dos_open(name);
  if (probe >= 0) platform::dos_close(probe);
  platform::print("\n %s %s %s\n", kLogFileText, name, kCannotOpenText);
  platform::print(" (%s)\n", probe >= 0 ? kFileReadOnlyText : kDirectoryText);
  platform::print(" %s ", kGoOnText);
  char answer[kAnswerRoom];
  platform::dos_line_input(answer, kAnswerRoom);
  platform::print("\n");
}

// Free-space check and log file.
void open_station_log() {
  StationLog = nullptr;
  char name[11];
  log_file_name(name);
  StationLog = platform::file_open(name, "a");
  if (StationLog == nullptr) {
    report_log_not_opened(name);
    return;
  }
  capture_start(static_cast<uint8_t>(platform::file_handle(StationLog)));
}

// From the start of an operating cycle to its stop banner.
bool CycleRunning = false;

// The log is closed once, at the end; the capture never writes to the
// handle of a closed log.
void close_station_log() {
  if (StationLog == nullptr) return;
  platform::file_close(StationLog);
  StationLog = nullptr;
  capture_start(0);
}

// The end of a cycle, after its last receive mode or when the program is
// stopped inside it.  The capture is held first: everything it kept goes out
// before the stop banner, and what the tick still takes until it is removed
// belongs to no cycle, so nothing follows the stop banner in the log.
void cycle_teardown() {
  CycleRunning = false;
  capture_hold(true);
  capture_flush();
  log_run_banner(kStopBanner, StationLog);
  output_redirect(0);
  function_keys_restore();
  tick_remove();
  line_close();
}

void operating_cycle() {
  CycleRunning = true;
  capture_hold(false);
  main_frame_draw();
  function_keys_set();
  window_reset();
  tick_install();
  baud_clock_set();
  line_open();
  log_run_banner(kStartBanner, StationLog);
  output_redirect(1);
  morse_prompt('R');
  while (receive_mode() == 0) transmit_mode();
  cycle_teardown();
  console_cursor_on();
  console_clear();
}

}  // namespace

int16_t morse_speed_from_argument(const char* text) {
  if (std::strcmp(text, "0") == 0) return 0;
  int16_t value = decimal_value(text);
  return value == 0 ? 5 : value;
}

void printer_redirect(int16_t on) {
  if (on) {
    if (SavedPrinter >= 0) return;
    SavedPrinter = platform::dos_dup(platform::kStdPrn);
    platform::file_reopen("NUL", "wb", platform::std_prn());
  } else {
    if (SavedPrinter < 0) return;
    platform::dos_force_dup(SavedPrinter, platform::kStdPrn);
    platform::dos_close(SavedPrinter);
    SavedPrinter = -1;
  }
}

int station_main(int argc, char** argv) {
  MorseSpeed = 5;
  std::memset(HisCall, '*', kHisCallRoom);
  HisCall[kHisCallRoom] = 0;
  // A call sign longer than the built-in texts have room for is refused like
  // a missing one.
  if (argc < 2 || std::strlen(argv[1]) > kLongestCallSign) return usage_error();
  MyCall = argv[1];
  char* proposed_file = argc >= 3 ? argv[2] : nullptr;
  if (argc >= 4) MorseSpeed = morse_speed_from_argument(argv[3]);

  read_configuration();
  printer_redirect(1);
  StationLog = nullptr;
  if (disk_is_short()) {
    if (ask_to_run_without_log() != 0) {
      printer_redirect(0);
      return 1;
    }
  } else {
    open_station_log();
  }

  title_screen(MyCall);
  load_builtin_messages(MyCall);
  while (select_message_file(proposed_file) != -1) operating_cycle();

  close_station_log();
  printer_redirect(0);
  console_clear();
  return 0;
}

void station_stop() {
  if (CycleRunning) cycle_teardown();
  close_station_log();
  printer_redirect(0);
}

}  // namespace kenbey
