#include "host/terminal/terminal.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host/real_clock.h"
#include "host/signals.h"
#include "host/terminal/key_map.h"
#include "pc98/machine.h"

// Last: its macros (clear, move, refresh) would clash with the headers above.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace host {

namespace {

using pc98::TextVram;

// What a crash or an exit needs to give the terminal back without ncurses:
// the settings from before the start, and the sequences that leave the
// alternate screen, show the cursor and reset the colours.
struct Saved {
  bool valid = false;
  termios settings{};
  char sequences[256] = {};
  size_t length = 0;
} saved;

Terminal* current = nullptr;

void add_text(const char* text) {
  size_t n = std::strlen(text);
  if (saved.length + n >= sizeof saved.sequences) return;
  std::memcpy(saved.sequences + saved.length, text, n);
  saved.length += n;
}

bool capability_present(const char* text) { return text != nullptr && text != reinterpret_cast<char*>(-1); }

void add_sequence(const char* capability) {
  char* text = tigetstr(const_cast<char*>(capability));
  if (capability_present(text)) add_text(text);
}

// What ncurses sends to stop the mouse reports: its XM extension with 0, or
// the xterm mode it otherwise turns on.
void add_mouse_off_sequence() {
  if (!capability_present(tigetstr(const_cast<char*>("kmous")))) return;
  char* xm = tigetstr(const_cast<char*>("XM"));
  if (capability_present(xm)) {
    if (const char* off = tiparm(xm, 0)) add_text(off);
    return;
  }
  add_text("\033[?1000l");
}

// Only async-signal-safe calls: it runs in the crash handler.  A terminal
// that reads nothing gets a moment for the sequences, then goes without.
void restore_without_ncurses() {
  if (!saved.valid) return;
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  if (saved.length && poll(&out, 1, 100) == 1 && (out.revents & POLLOUT))
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, saved.sequences, saved.length);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved.settings);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_actions[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void on_crash(int number) {
  // The transmitter first: the terminal may not take a byte.
  unkey_in_crash();
  restore_without_ncurses();
  // Hand the signal on to whoever had it before (the default action, or a
  // sanitizer's report).
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    if (kCrashSignals[i] == number) sigaction(number, &previous_actions[i], nullptr);
  }
  raise(number);
}

void install_crash_restore() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  set_stuck_end_hook(restore_without_ncurses);
  struct sigaction action{};
  action.sa_handler = on_crash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i)
    sigaction(kCrashSignals[i], &action, &previous_actions[i]);
}

void stop_at_exit() {
  if (current) current->stop();
}

// The terminal's colour for the PC-98's GRB colour number (1 blue, 2 red,
// 4 green).
short ncurses_colour(int grb) {
  short c = 0;
  if (grb & 1) c |= COLOR_BLUE;
  if (grb & 2) c |= COLOR_RED;
  if (grb & 4) c |= COLOR_GREEN;
  return c;
}

constexpr int kBlinkingColourGrb = 7;
constexpr int kNoticeColourGrb = 6;   // yellow
constexpr int kTuningColourGrb = 5;   // cyan
// The waterfall needs a scale row and a few rows of spectra below line 25.
constexpr int kWaterfallMinTerminalRows = 30;

}  // namespace

Terminal::~Terminal() { stop(); }

bool Terminal::available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool Terminal::start(std::string& error) {
  if (active_) return true;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0) {
    error = "TERM is not set, so the terminal's type is unknown";
    return false;
  }
  saved.valid = tcgetattr(STDIN_FILENO, &saved.settings) == 0;
  // ncurses gets a descriptor of its own: set up on the terminal, then
  // turned into the pipe of output_ (terminal_output.h).
  const int out_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  FILE* out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
  if (out == nullptr) {
    if (out_fd >= 0) ::close(out_fd);
    error = std::string("the terminal cannot be opened for output: ") + std::strerror(errno);
    return false;
  }
  // Its input on a description of the terminal of its own, non-blocking:
  // ncurses reads the rest of a mouse report with plain reads, which on the
  // shared, blocking standard input would hold the station until the
  // terminal sent more (a report cut short, an ESC [ M in a paste).  The
  // shell's descriptions of the terminal stay as they are.
  FILE* in = stdin;
  if (const char* tty = ttyname(STDIN_FILENO)) {
    const int in_fd = ::open(tty, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    FILE* own = in_fd >= 0 ? fdopen(in_fd, "r") : nullptr;
    if (own) in = own;
    else if (in_fd >= 0) ::close(in_fd);
  }
  SCREEN* screen = newterm(nullptr, out, in);
  if (screen == nullptr) {
    if (in != stdin) std::fclose(in);
    std::fclose(out);
    error = std::string("the terminal type '") + term + "' is unknown to ncurses";
    return false;
  }
  screen_ = screen;
  out_file_ = out;
  in_file_ = in != stdin ? in : nullptr;
  set_term(screen);
  raw();
  noecho();
  nonl();   // Enter reads as CR, Ctrl-J as LF
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  meta(stdscr, TRUE);
  set_escdelay(25);   // ESC alone, told from the start of a key's sequence
  // Every button's presses and releases, reported at once (no wait to tell
  // a click from a drag); only the left press tunes.  A report outside the
  // mask (a release, the wheel, another button) would have ncurses read on
  // for the next one.
  mousemask(ALL_MOUSE_EVENTS, nullptr);
  mouseinterval(0);
  colours_ = has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 9;
  if (colours_) {
    for (int grb = 0; grb < 8; ++grb) init_pair(static_cast<short>(1 + grb), ncurses_colour(grb), COLOR_BLACK);
  }
  shift_f1_ = shift_f1_key_number(term);
  // The terminal's modes are set: from here on ncurses only writes, into
  // the pipe.  Without one it writes to the terminal as it is.
  std::fflush(out);
  if (const int pipe_fd = output_.start(STDOUT_FILENO); pipe_fd >= 0) {
    dup2(pipe_fd, fileno(out));
    ::close(pipe_fd);
  }

  saved.length = 0;
  add_sequence("rmcup");
  add_sequence("cnorm");
  add_sequence("sgr0");
  add_mouse_off_sequence();
  install_crash_restore();
  static bool exit_hook = false;
  if (!exit_hook) {
    exit_hook = true;
    std::atexit(stop_at_exit);
  }
  current = this;

  curs_set(0);
  cursor_shown_ = false;
  cursor_known_ = true;
  clear();
  drawn_valid_ = false;
  too_small_shown_ = false;
  ended_ = false;
  active_ = true;
  return true;
}

void Terminal::stop() {
  if (!active_) return;
  active_ = false;
  curs_set(1);
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  if (in_file_) std::fclose(static_cast<FILE*>(in_file_));
  in_file_ = nullptr;
  std::fclose(static_cast<FILE*>(out_file_));   // the pipe's end: the copy finishes
  out_file_ = nullptr;
  output_.finish(kFinishOutputMs);
  frame_waiting_ = false;
  if (saved.valid) tcsetattr(STDIN_FILENO, TCSANOW, &saved.settings);
  std::fflush(stdout);
  if (current == this) current = nullptr;
}

// ---- drawing -------------------------------------------------------------------

bool Terminal::large_enough() const { return LINES >= kRows && COLS >= kColumns; }

void Terminal::handle_resize() {
  if (!take_resize()) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
  clear();
  drawn_valid_ = false;
  too_small_shown_ = false;
}

void Terminal::show_too_small() {
  if (too_small_shown_) return;
  erase();
  attrset(A_NORMAL);
  std::string lines[3] = {
      "KENBEY needs a terminal of at least 80 x 25.",
      "This one is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".",
      "Make it larger: the station goes on meanwhile.",
  };
  int row = 0;
  for (const std::string& text : lines) {
    for (size_t at = 0; at < text.size() && row < LINES; at += static_cast<size_t>(COLS))
      mvaddnstr(row++, 0, text.c_str() + at, COLS);
  }
  curs_set(0);
  cursor_shown_ = false;
  show_frame();
  too_small_shown_ = true;
  drawn_valid_ = false;
}

short Terminal::pair_for(uint8_t colour) const {
  return colours_ ? static_cast<short>(1 + (colour & 7)) : 0;
}

uint32_t Terminal::vram_attrs(uint8_t attribute) const {
  uint32_t a = A_NORMAL;
  if (attribute & TextVram::kAttrBlink) a |= A_BLINK;
  if (attribute & TextVram::kAttrReverse) a |= A_REVERSE;
  if (attribute & TextVram::kAttrUnderline) a |= A_UNDERLINE;
  if (attribute & TextVram::kAttrHighlight) a |= A_BOLD;
  return a;
}

void Terminal::build_screen(const TextVram& vram, const pc98::StatusLine& status, Screen& out) {
  for (int row = 0; row < kRows - 1; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      int i = row * kColumns + column;
      uint8_t attribute = vram.attrs[i];
      bool shown = attribute & TextVram::kAttrVisible;
      Shown cell{U' ', vram_attrs(attribute), pair_for(attribute >> 5), 0};
      uint16_t code = vram.chars[i];
      if (vram.halves[i] == TextVram::kLeftHalf && column + 1 < kColumns &&
          vram.halves[i + 1] == TextVram::kRightHalf && vram.chars[i + 1] == code) {
        TwoColumnGlyph g = decoder_.glyph(code);
        uint8_t right_attribute = vram.attrs[i + 1];
        Shown right{U' ', vram_attrs(right_attribute), pair_for(right_attribute >> 5), 0};
        if (g.wide) {
          if (shown) {
            cell.ch = g.left;
            cell.kind = 1;
            right = cell;
            right.ch = 0;
            right.kind = 2;
          }
        } else {
          if (shown) cell.ch = g.left;
          if (right_attribute & TextVram::kAttrVisible) right.ch = g.right;
        }
        out[i] = cell;
        out[i + 1] = right;
        ++column;
        continue;
      }
      // A half whose partner has been overwritten shows as a blank.
      if (vram.halves[i] == TextVram::kSingle && shown)
        cell.ch = single_byte_char(static_cast<uint8_t>(code & 0xFF));
      out[i] = cell;
    }
  }
  build_status_row(status, &out[(kRows - 1) * kColumns]);
}

void Terminal::build_status_row(const pc98::StatusLine& status, Shown* out) {
  status_layout::Line line = status_layout::compose(status, tuning_field_);
  for (int column = 0; column < kColumns; ++column) {
    const status_layout::Cell& c = line[column];
    Shown cell{c.ch, A_NORMAL, pair_for(kBlinkingColourGrb), 0};
    switch (c.style) {
      case status_layout::Style::kLabel: cell.attrs = A_REVERSE; break;
      case status_layout::Style::kNotice:
        cell.attrs = A_BOLD;
        cell.pair = pair_for(kNoticeColourGrb);
        break;
      case status_layout::Style::kTuning: cell.pair = pair_for(kTuningColourGrb); break;
      case status_layout::Style::kPlain: break;
    }
    out[column] = cell;
  }
}

void Terminal::draw_status_row() {
  std::array<Shown, kColumns> row;
  build_status_row(status_, row.data());
  Shown* drawn = &drawn_[(kRows - 1) * kColumns];
  for (int column = 0; column < kColumns; ++column) {
    if (row[column] == drawn[column]) continue;
    draw_cell(kRows - 1, column, row[column]);
    drawn[column] = row[column];
  }
}

void Terminal::draw_cell(int row, int column, const Shown& cell) {
  wchar_t text[2] = {static_cast<wchar_t>(cell.ch ? cell.ch : U' '), 0};
  cchar_t c;
  setcchar(&c, text, static_cast<attr_t>(cell.attrs), cell.pair, nullptr);
  // The bottom right cell cannot move the cursor on: ncurses draws it and
  // reports an error, which does not matter here.
  mvadd_wch(row, column, &c);
}

void Terminal::draw_changes(const Screen& wanted) {
  for (int i = 0; i < kRows * kColumns; ++i) {
    const Shown& cell = wanted[i];
    if (cell.kind == 2) continue;   // drawn with its left half
    bool wide = cell.kind == 1;
    bool differs = !drawn_valid_ || cell != drawn_[i] || (wide && wanted[i + 1] != drawn_[i + 1]);
    if (!differs) continue;
    draw_cell(i / kColumns, i % kColumns, cell);
    drawn_[i] = cell;
    if (wide) drawn_[i + 1] = wanted[i + 1];
  }
  drawn_valid_ = true;
}

int Terminal::waterfall_rows(int terminal_rows, bool skimming) {
  if (terminal_rows < kWaterfallMinTerminalRows) return 0;
  const int list = skimming ? skim_list_rows(terminal_rows) : 0;
  return std::min(terminal_rows - kRows - list, 1 + Waterfall::kMaxRows);
}

int Terminal::skim_list_rows(int terminal_rows) {
  if (terminal_rows < kWaterfallMinTerminalRows) return 0;
  return std::min(9, (terminal_rows - kRows - 1) / 2);
}

// Draws the waterfall when it has changed (or `all`); the cursor goes back
// to the console's.
void Terminal::draw_waterfall(bool all) {
  if (!tuning_source_ || !large_enough()) return;
  const TuningFeed feed = tuning_source_();
  const bool skimming = feed.skimmer != nullptr && skim_signals(*feed.skimmer) > 0;
  if (skimming != skimming_) {
    skimming_ = skimming;
    all = true;
  }
  const int rows = waterfall_rows(LINES, skimming_);
  if (rows == 0) return;
  const bool changed = waterfall_.update(feed);
  if (!changed && !all) return;
  std::vector<Waterfall::Row> shown = waterfall_.compose(rows - 1);
  if (skimming_ && !shown.empty()) mark_signals(*feed.skimmer, shown[0]);
  for (int r = 0; r < rows; ++r) {
    for (int column = 0; column < kColumns; ++column) {
      Shown cell{U' ', A_NORMAL, pair_for(kTuningColourGrb), 0};
      if (r < static_cast<int>(shown.size())) cell.ch = shown[r][column];
      if (r == 0) {
        cell.pair = pair_for(kNoticeColourGrb);
        if (cell.ch == U'M' || cell.ch == U'S') cell.attrs = A_BOLD | A_REVERSE;
        if (cell.ch >= U'1' && cell.ch <= U'9') cell.attrs = A_BOLD;
      }
      draw_cell(kRows + r, column, cell);
    }
  }
  // The skimmer's signals, a row each, below the waterfall.
  const int list_rows = skimming_ ? skim_list_rows(LINES) : 0;
  const std::vector<std::string> list =
      skimming_ ? skim_list(*feed.skimmer, feed.mark_hz, list_rows) : std::vector<std::string>{};
  for (int r = 0; r < list_rows; ++r) {
    for (int column = 0; column < kColumns; ++column) {
      Shown cell{U' ', A_NORMAL, pair_for(kNoticeColourGrb), 0};
      if (r < static_cast<int>(list.size())) cell.ch = static_cast<unsigned char>(list[r][column]);
      if (column < 2) cell.attrs = A_BOLD;
      draw_cell(kRows + rows + r, column, cell);
    }
  }
  place_cursor();
}

void Terminal::place_cursor() {
  if (cursor_wanted_) move(cursor_row_, cursor_column_);
}

void Terminal::present(const TextVram& vram, const pc98::StatusLine& status, bool cursor_visible,
                       int cursor_row, int cursor_column) {
  if (!active_) return;
  handle_resize();
  if (!large_enough()) {
    show_too_small();
    return;
  }
  if (too_small_shown_) {
    clear();
    too_small_shown_ = false;
    drawn_valid_ = false;
  }
  Screen wanted;
  const bool redraw_all = !drawn_valid_;
  status_ = status;
  if (tuning_source_) tuning_field_ = tuning_field(tuning_source_().reading);
  build_screen(vram, status, wanted);
  draw_changes(wanted);
  // The console's cursor, while it is on and within the console's rows.
  bool show = cursor_visible && cursor_row >= 0 && cursor_row < kRows - 1 && cursor_column >= 0 &&
              cursor_column < kColumns;
  cursor_wanted_ = show;
  cursor_row_ = cursor_row;
  cursor_column_ = cursor_column;
  draw_waterfall(redraw_all);
  if (show) move(cursor_row, cursor_column);
  if (!cursor_known_ || show != cursor_shown_) {
    curs_set(show ? 1 : 0);
    cursor_shown_ = show;
    cursor_known_ = true;
  }
  show_frame();
}

void Terminal::show_frame() {
  // A terminal that has not taken the last frames: this one waits, and
  // goes out with the next that finds room.
  if (!output_.has_room()) {
    frame_waiting_ = true;
    return;
  }
  frame_waiting_ = false;
  refresh();
}

// ---- keys ------------------------------------------------------------------------

void Terminal::poll(pc98::Machine& machine) {
  if (!active_) return;
  if (frame_waiting_ && output_.has_room()) show_frame();
  // The keyboard is read when the clock's wait has seen input, and now and
  // then besides; not at every yield point (each read costs a system call).
  int64_t now = monotonic_ns();
  bool read_keys = input_waiting_ || now - last_key_read_ns_ >= kKeyReadIntervalNs;
  input_waiting_ = false;
  bool redraw = false;
  wint_t c = 0;
  int result;
  if (read_keys) last_key_read_ns_ = now;
  // Bounded, so that a flood of input cannot hold the station up.
  for (int n = 0; read_keys && n < 256 && (result = get_wch(&c)) != ERR; ++n) {
    KeyEvents events;
    if (result != KEY_CODE_YES && c == 0x1B && panel_) {
      // Alt with a letter arrives as ESC and the letter in one burst.
      wint_t next = 0;
      int next_result = get_wch(&next);
      AfterEscape after = AfterEscape::kEscapeKey;
      if (next_result != ERR) {
        bool key_code = next_result == KEY_CODE_YES;
        bool more = false;
        if (!key_code && next == 'O') {
          // The one key of an undecoded ESC O sequence goes with it.
          wint_t third = 0;
          more = get_wch(&third) != ERR;
        }
        after = after_escape(key_code, next, more);
      }
      if (after == AfterEscape::kSignal && tuning_source_ && tuning_source_().skimmer) {
        tune_to_signal(machine, static_cast<int>(next - '0'));
        continue;
      }
      if (after == AfterEscape::kSignal) after = AfterEscape::kEscapeKey;  // no skimmer: ESC and the digit
      if (after == AfterEscape::kPanel) {
        std::string text = panel_(panel_key_after_escape(false, next));
        if (!text.empty()) machine.notice(text);
        continue;
      }
      if (after == AfterEscape::kDropped) continue;
      machine.function_keys.expand(pc98::KeyEvent{pc98::KeyEvent::kByte, 0x1B}, machine.keyboard);
      if (next_result == ERR) continue;
      result = next_result;
      c = next;
    }
    if (result == KEY_CODE_YES) {
      if (c == KEY_RESIZE) {
        redraw = true;
        continue;
      }
      if (c == KEY_MOUSE) {
        take_mouse(machine);
        continue;
      }
      events = key_events(true, c, shift_f1_);
    } else {
      events = key_events(false, c, shift_f1_);
    }
    for (int i = 0; i < events.count; ++i)
      machine.function_keys.expand(events.events[i], machine.keyboard);
  }
  if (take_resize()) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
    redraw = true;
  }
  if (!redraw && tuning_source_ && active_ && large_enough() && !too_small_shown_) {
    // The terminal unit's reading and its spectrum move on whether or not
    // the machine's screen does.
    const TuningFeed feed = tuning_source_();
    bool changed = false;
    if (std::string field = tuning_field(feed.reading); field != tuning_field_) {
      tuning_field_ = std::move(field);
      if (drawn_valid_) {
        draw_status_row();
        changed = true;
      }
    }
    const bool skimming = feed.skimmer != nullptr && skim_signals(*feed.skimmer) > 0;
    if (waterfall_rows(LINES, skimming_) > 0 && (waterfall_.update(feed) || skimming != skimming_)) {
      draw_waterfall(true);
      changed = true;
    }
    if (changed) {
      place_cursor();
      show_frame();
    }
  }
  if (redraw) {
    // The machine sees nothing new on its screen: draw it all again here.
    clear();
    drawn_valid_ = false;
    too_small_shown_ = false;
    present(machine.vram, machine.status_line(), machine.console.cursor_visible,
            machine.console.cursor_row, machine.console.cursor_column);
  }
}

void Terminal::take_mouse(pc98::Machine& machine) {
  MEVENT event{};
  if (getmouse(&event) != OK || !(event.bstate & BUTTON1_PRESSED) || !click_tune_) return;
  // Only where the waterfall is drawn: its scale row and its spectra.
  const int rows = waterfall_.showing() && large_enough() ? waterfall_rows(LINES, skimming_) : 0;
  // A row of the skimmer's list: its signal.
  const int list_rows = skimming_ && rows > 0 ? skim_list_rows(LINES) : 0;
  if (event.y >= kRows + rows && event.y < kRows + rows + list_rows && tuning_source_) {
    const TuningFeed feed = tuning_source_();
    if (!feed.skimmer) return;
    const int wanted = event.y - kRows - rows;
    int seen = 0;
    for (int number = 1; number <= static_cast<int>(feed.skimmer->signals().size()); ++number)
      if (skim_signal(*feed.skimmer, number) && seen++ == wanted) tune_to_signal(machine, number);
    return;
  }
  if (event.y < kRows || event.y >= kRows + rows) return;
  const int hz = Waterfall::click_hz(event.x, waterfall_.mark_hz());
  if (hz < 0) return;
  std::string text = click_tune_(hz);
  if (!text.empty()) machine.notice(text);
}

void Terminal::tune_to_signal(pc98::Machine& machine, int number) {
  if (!signal_tune_ || !tuning_source_) return;
  const TuningFeed feed = tuning_source_();
  const modem::SkimSignal* s = feed.skimmer ? skim_signal(*feed.skimmer, number) : nullptr;
  if (s == nullptr) {
    machine.notice("no signal " + std::to_string(number));
    return;
  }
  std::string text = signal_tune_(static_cast<int>(std::lround(s->mark_hz)), s->shift_hz);
  if (!text.empty()) machine.notice(text);
}

bool Terminal::ended() { return ended_ || stop_requested(); }

int Terminal::wait_fd() {
  // Input that has woken one wait and is not read yet must not wake the
  // next ones (a busy loop of the station that reads no keys would spin).
  return active_ && !ended_ && !input_waiting_ ? STDIN_FILENO : -1;
}

int64_t Terminal::wake_by_ns() {
  return frame_waiting_ ? monotonic_ns() + kFrameRetryNs : pc98::kNever;
}

void Terminal::ready(short revents) {
  if (revents & POLLIN) input_waiting_ = true;
  // The terminal has hung up: no key will come again, and the descriptor
  // would wake every wait at once.
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) ended_ = true;
}

}  // namespace host
