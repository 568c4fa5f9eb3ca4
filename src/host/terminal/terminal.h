// The operator's terminal through ncursesw: it draws the PC-9801's text
// screen (rows 0-23 from text video memory, line 25 from the machine's status
// line) and reads the keyboard.
//
// Colours: the attribute's GRB colour 0-7 as the terminal's eight colours on
// black; blink, reverse, underline and highlight (bold) as the terminal can
// show them; a cell without the visible bit shows as a blank.  Only cells that
// changed since the last frame are drawn.  A terminal smaller than 80 x 25
// shows a message instead until it is large enough; the program goes on.  A
// terminal of 30 rows or more shows the waterfall of the tuning aid below
// line 25, when the tuning feed gives a spectrum; the tuning field at the
// right of line 25 comes from the same feed, not from the machine.
//
// Output never holds the station up: ncurses writes into a pipe that a
// thread of its own copies to the terminal (terminal_output.h); while the
// terminal takes nothing, frames wait and the clock, the line, the log and
// the transmitter go on; the first frame that goes out after brings the
// whole screen up to date.
//
// The mouse is read where the terminal reports it: a press of the left
// button on the waterfall tunes (set_click_tune); anything else is let go.
//
// The terminal is in raw mode: Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z are keys,
// never signals or flow control.  stop() gives the terminal back as it was;
// it also runs at exit, and a crash restores the terminal before the crash
// report.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "host/terminal/key_map.h"
#include "host/terminal/pc98_charset.h"
#include "host/terminal/status_layout.h"
#include "host/terminal/terminal_output.h"
#include "host/terminal/tuning_view.h"
#include "host/wait_source.h"
#include "pc98/host_interfaces.h"
#include "pc98/text_vram.h"

namespace host {

class Terminal : public pc98::Display, public pc98::KeyInput, public WaitSource {
 public:
  static constexpr int kRows = pc98::TextVram::kRows;
  static constexpr int kColumns = pc98::TextVram::kColumns;

  Terminal() = default;
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Standard input and output are both a terminal.
  static bool available();

  // Takes the terminal over.  False with a reason when ncurses cannot.
  bool start(std::string& error);
  // Gives the terminal back (idempotent).
  void stop();
  bool active() const { return active_; }
  // The front panel's Alt keys go here (never to the station); the text it
  // gives back is a notice on line 25.
  void set_panel(std::function<std::string(PanelKey)> turn) { panel_ = std::move(turn); }
  // Where the tuning field and the waterfall below line 25 take the
  // terminal unit's reading and spectrum from.
  void set_tuning_source(TuningSource source) { tuning_source_ = std::move(source); }
  // A click on the waterfall asks for the mark tone at the frequency under
  // it; the text given back is a notice on line 25.
  void set_click_tune(std::function<std::string(int hz)> tune) { click_tune_ = std::move(tune); }
  // Alt-1 ... Alt-9 and a click on the skimmer's list ask for a signal's
  // mark tone and shift; the text given back is a notice on line 25.
  void set_signal_tune(std::function<std::string(int hz, int shift_hz)> tune) { signal_tune_ = std::move(tune); }
  // The rows below line 25 that show the waterfall (the scale row and the
  // spectra), 0 on a terminal of fewer than 30 rows.
  // With the skimmer's signals listed below it, the waterfall gives up the
  // rows of the list (skim_list_rows).
  static int waterfall_rows(int terminal_rows, bool skimming = false);
  // The rows of the skimmer's list: at most 9, about half those below line
  // 25 (2 at 30 rows, 7 at 40), none below 30 rows.
  static int skim_list_rows(int terminal_rows);

  // Display
  void present(const pc98::TextVram& vram, const pc98::StatusLine& status, bool cursor_visible,
               int cursor_row, int cursor_column) override;
  // KeyInput
  void poll(pc98::Machine& machine) override;
  bool ended() override;
  // WaitSource
  int wait_fd() override;
  int64_t opens() override { return 0; }   // the standard input, never opened again
  int64_t wake_by_ns() override;
  void ready(short revents) override;
  // A frame waits for the terminal to take the ones before it.
  bool frame_waiting() const { return frame_waiting_; }

 private:
  // One drawn cell: what ncurses was given for it.
  struct Shown {
    char32_t ch = 0;
    uint32_t attrs = 0;
    short pair = 0;
    uint8_t kind = 0;   // 0 one column, 1 left of a wide glyph, 2 right of it
    bool operator==(const Shown&) const = default;
  };
  using Screen = std::array<Shown, kRows * kColumns>;

  void handle_resize();
  bool large_enough() const;
  void show_too_small();
  void build_screen(const pc98::TextVram& vram, const pc98::StatusLine& status, Screen& out);
  void build_status_row(const pc98::StatusLine& status, Shown* out);
  // Line 25 again from the status last presented (the tuning field moved).
  void draw_status_row();
  void draw_changes(const Screen& wanted);
  void draw_cell(int row, int column, const Shown& cell);
  void draw_waterfall(bool all);
  void place_cursor();
  // A mouse event read as KEY_MOUSE.
  void take_mouse(pc98::Machine& machine);
  void show_frame();
  short pair_for(uint8_t colour) const;
  uint32_t vram_attrs(uint8_t attribute) const;

  TerminalOutput output_;
  void* out_file_ = nullptr;   // FILE*: ncurses' output, the pipe's write end
  void* in_file_ = nullptr;    // FILE*: ncurses' input, the terminal opened anew
  bool frame_waiting_ = false;
  static constexpr int64_t kFrameRetryNs = 20'000'000;
  static constexpr int kFinishOutputMs = 1000;
  bool active_ = false;
  bool ended_ = false;
  bool input_waiting_ = false;
  static constexpr int64_t kKeyReadIntervalNs = 100'000'000;
  int64_t last_key_read_ns_ = 0;
  bool colours_ = false;
  bool too_small_shown_ = false;
  bool cursor_shown_ = false;
  bool cursor_known_ = false;
  int shift_f1_ = 13;
  void* screen_ = nullptr;   // SCREEN*
  Screen drawn_{};
  bool drawn_valid_ = false;
  ShiftJisDecoder decoder_;
  std::function<std::string(PanelKey)> panel_;
  TuningSource tuning_source_;
  std::function<std::string(int)> click_tune_;
  std::function<std::string(int, int)> signal_tune_;
  bool skimming_ = false;   // the feed has a skimmer with signals: its list is drawn
  // Alt-1 ... Alt-9 and a click on a row of the list: the main receiver onto that signal.
  void tune_to_signal(pc98::Machine& machine, int number);
  Waterfall waterfall_;
  pc98::StatusLine status_;   // as last presented by the machine
  std::string tuning_field_;  // as last read from the feed
  bool cursor_wanted_ = false;
  int cursor_row_ = 0, cursor_column_ = 0;
};

}  // namespace host
