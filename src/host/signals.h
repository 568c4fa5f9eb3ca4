// The signals the program takes: SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1,
// SIGUSR2 and SIGALRM ask it to stop (each would otherwise end it with the
// terminal raw and the traffic unlogged), SIGWINCH tells of a new terminal
// size; SIGPIPE and SIGXFSZ are ignored (the write fails and says why).  Each handler only sets a flag and
// writes one byte into a self-pipe, whose read end the real clock's wait
// watches, so that a waiting station wakes at once.
//
// A stop should end the program in order (the log closed, the terminal
// restored).  If it is still running a moment after the request, the forced
// end runs instead: the hook restores the terminal and the program exits with
// 128 + the signal number.
#pragma once

#include <csignal>
#include <cstdint>

namespace host {

void install_signal_handlers();
// The self-pipe's read end, -1 before installation.
int signal_fd();
// Empties the self-pipe (its flags stay set).
void drain_signal_pipe();

bool stop_requested();
int stop_signal();          // the signal that asked, 0 if none
bool take_resize();         // a SIGWINCH came since the last call

// Called on the main thread at the real clock's waits.
using ForcedEndHook = void (*)(int exit_status);
void set_forced_end_hook(ForcedEndHook hook);
// How long an orderly end may take after the stop request, in nanoseconds of
// the monotonic clock.
constexpr int64_t kStopGraceNs = 1'500'000'000;
void check_forced_end(int64_t monotonic_now_ns);

// A program whose machine's thread never comes to a wait after a stop
// request (it is held where no clock waits: a file that takes nothing, a
// terminal) gets no forced end from it.  The keying's watchdog then ends it
// from its own thread: the keying lines dropped, the hook (the terminal
// given back, async-signal-safe calls only), exit status 128 + n.
using StuckEndHook = void (*)();
void set_stuck_end_hook(StuckEndHook hook);
// How long after the stop request the watchdog waits for the program to end.
constexpr int64_t kStuckEndNs = 10'000'000'000;
// On the watchdog's thread: ends the program once `limit_ns` has passed
// since it first saw the stop request.
void check_stuck_end(int64_t monotonic_now_ns, int64_t limit_ns = kStuckEndNs);

// A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) first drops the lines
// that key a transmitter (and puts their ports' settings back) and gives
// standard error back to the terminal,
// with async-signal-safe calls only, then ends the program as the signal
// would have.  The keying lines: a descriptor and the modem-control bits
// (TIOCM_RTS, TIOCM_DTR) to clear on it; a few at most.  A serial port
// also gives how to put its own settings back (async-signal-safe calls
// only), run after the drop.
using PortRestore = void (*)(int fd, const void* saved);
bool add_keying_line(int fd, int bits, PortRestore restore = nullptr, const void* saved = nullptr);
// A radio keyed by a command on a connection (rigctld's "T 0"): the
// crash handler writes `text` (a string that lives to the end) to fd.
bool add_unkey_command(int fd, const char* text);
// Removes a keying line or an unkey command.
void remove_keying_line(int fd);
// Clears every keying line now (async-signal-safe).  A stop signal does so
// in its handler too.
void drop_keying_lines();
// What a crash does first, in whichever crash handler runs first
// (async-signal-safe, never waits): the keying lines cleared, the unkey
// commands sent, the ports' settings put back.
void unkey_in_crash();
// The terminal's standard error, put back in a crash (-1: nothing to do);
// `file`, where standard error went meanwhile, is removed then if nothing
// was written to it.
void set_crash_stderr(int fd, const char* file = nullptr);

// The signals that ask the program to stop.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// For tests: a stop request as if a signal had come.
void simulate_signal(int signal_number);
void reset_signals_for_test();

}  // namespace host
