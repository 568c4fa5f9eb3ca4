// Station control: the entry point, the operating loop, the modes, the
// automatic sequence and the call-sign capture.
#pragma once
#include <cstdint>

namespace kenbey {

extern char* MyCall;
extern char HisCall[21];

// The program: argv[0] is the program name.  Returns the exit status.
int station_main(int argc, char** argv);
void printer_redirect(int16_t on);

int receive_mode();      // 1: ESC, end of the cycle; 0: transmit
void transmit_mode();
void message0_entry();
void message0_label(int16_t saved);
int send_slot(int k);
int send_memory(int key);
void send_text_file();
void auto_cq();
void auto_transmission();
void call_sign_capture();

}  // namespace kenbey
