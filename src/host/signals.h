// The signals the program takes: SIGTERM, SIGHUP and SIGINT ask it to stop,
// SIGWINCH tells of a new terminal size.  Each handler only sets a flag and
// writes one byte into a self-pipe, whose read end the real clock's wait
// watches, so that a waiting station wakes at once.
//
// A stop should end the program in order (the log closed, the terminal
// restored).  If it is still running a moment after the request, the forced
// end runs instead: the hook restores the terminal and the program exits with
// 128 + the signal number.
#pragma once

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

// For tests: a stop request as if a signal had come.
void simulate_signal(int signal_number);
void reset_signals_for_test();

}  // namespace host
