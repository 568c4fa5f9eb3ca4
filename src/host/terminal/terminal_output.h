// The way from ncurses to the operator's terminal that never holds the
// station up.  ncurses writes into a pipe; a thread of its own copies the
// pipe into the terminal.  A terminal that stops reading (a stalled ssh
// link, a hung terminal emulator) then blocks that thread alone, and the
// pipe fills: before each frame the terminal asks has_room(), and while the
// backlog is past a quarter of the pipe the frame waits (ncurses keeps the
// changes; the next frame that goes out brings the whole screen up to date).
// No byte is dropped, so no escape sequence is cut: once the terminal reads
// again it catches up and its screen is whole.
//
// Why a pipe and a thread rather than a non-blocking descriptor: ncurses
// retries a write that fails with EAGAIN at once, so with a non-blocking
// terminal it would spin inside doupdate() instead of blocking there; and
// the room in a pty's or a tty's buffer cannot be known before a frame, the
// room in a pipe of our own can.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace host {

class TerminalOutput {
 public:
  TerminalOutput() = default;
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // Starts copying into terminal_fd (which stays the caller's); returns the
  // pipe's write end for ncurses, which the caller closes when it is done
  // writing; -1 when it cannot.
  int start(int terminal_fd);
  // The bytes not yet taken by the terminal.
  size_t backlog() const;
  // A frame may be written without waiting.
  bool has_room() const { return backlog() <= room_limit_; }
  // Once the write end is closed: waits at most timeout_ms for what the pipe
  // holds to reach the terminal; a terminal that still reads nothing then is
  // left behind.
  void finish(int timeout_ms);
  size_t capacity() const { return capacity_; }

 private:
  // What the copying thread uses: its own, so that a thread left behind on a
  // stalled terminal outlives this object safely.
  struct Copy {
    int read_fd = -1;
    int terminal_fd = -1;   // a duplicate, closed by the thread
    std::atomic<size_t> in_hand{0};   // read from the pipe, not yet written
    std::atomic<bool> done{false};
  };
  static void copy(std::shared_ptr<Copy> copy);

  std::shared_ptr<Copy> copy_;
  size_t capacity_ = 0;
  size_t room_limit_ = 0;
  std::thread thread_;
};

}  // namespace host
