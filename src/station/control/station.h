// Station control: the entry point, the operating loop, the modes, the
// automatic sequence and the call-sign capture.
#pragma once
#include <cstdint>

namespace kenbey {

// The operator's call sign (the first argument), upper-cased in place by the
// title screen.
extern char* MyCall;
// The other station's call sign: at most 20 characters and a terminator; 20
// asterisks at program start.
constexpr int kHisCallRoom = 20;
extern char HisCall[kHisCallRoom + 1];

// The program: argv[0] is the program name.  Returns the exit status: 1 after
// a usage error or a refusal to run without a log, 0 at the normal end.
int station_main(int argc, char** argv);
void printer_redirect(int16_t on);
// The orderly end when the program is asked to stop (a signal) while the
// station waits anywhere: the capture flushed, the stop banner written when
// a cycle runs, the hardware and function keys given back, the log closed.
void station_stop();
// The Morse speed as the third argument gives it: "0" silences, any other
// text is read as a decimal value and 0 becomes 5.
int16_t morse_speed_from_argument(const char* text);

// Receive mode.
int receive_mode();      // 1: ESC, end of the cycle; 0: transmit
void message0_entry();
constexpr int16_t kMessage0Typing = 0, kMessage0Saved = 1;
void message0_label(int16_t saved);

// Transmit mode.
void transmit_mode();
int send_slot(int k);     // 1: the end mark was queued; 0: the whole text
int send_memory(int key); // as send_slot; -1 when key is no digit 0 to 9
void send_text_file();
// Room of the typed file name: 21 characters and a terminator.
constexpr int kFileNameRoom = 21;

// Automatic CQ and beacon.
int auto_cq();            // 1: ^ in a pause (go on to transmit); else 0
void auto_transmission();

// Call-sign capture.
constexpr int kCallEntrySize = 25;
struct CallListStore {
  // entry[0] is the work entry, entry[1] the most recently received distinct
  // candidate, up to entry[10]; empty entries (first byte 0) follow the used.
  char entry[11][kCallEntrySize];
};
extern CallListStore CallList;
// Where collect_calls scans: set by call_sign_capture to the history's start.
extern const char* CallScan;

void call_sign_capture();
void collect_calls();     // fills CallList from CallScan on
// Finds the next call after "DE " at or after *scan: 1 when found (the
// candidate is in work, *scan has moved past it), 0 when nothing more.
int find_next_call(const char** scan, char* work);

}  // namespace kenbey
