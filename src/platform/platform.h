// The one interface the station calls: the PC-9801 hardware and the MS-DOS
// services it relies on.  Declarations only; platform_hardware.cpp and
// platform_dos.cpp forward each call to the machine model attached with
// platform::attach (platform/attach.h).
//
// Every call here but the memory accesses (text video memory, the BIOS work
// byte) is an interrupt boundary: a due, unmasked request is delivered (its
// handler called) before the call does its work, while the interrupt flag is
// set.  Plain memory (station variables, video memory) is not.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace platform {

// ---- CPU ------------------------------------------------------------------
uint8_t port_in(uint16_t port);                // IN AL, DX
void port_out(uint16_t port, uint8_t value);   // OUT DX, AL

void cpu_disable();                  // CLI
void cpu_enable();                   // STI
uint16_t cpu_save_disable();         // PUSHF / CLI: the flag as it was
void cpu_restore(uint16_t saved);    // POPF
void cpu_halt();                     // HLT: rest until the next interrupt or key
void cpu_spin(uint32_t microseconds);  // a timed busy loop (interrupts go on)

// Byte of conventional memory at segment 0000h (the BIOS work area).
uint8_t bios_work_byte(uint16_t offset);

// ---- text video memory -----------------------------------------------------
// Character plane, segment A000h: cell (row, column) is the 16-bit word at byte
// offset (row * 80 + column) * 2.  Low byte the character code, high byte 0.
uint16_t vram_read(uint16_t byte_offset);
void vram_write(uint16_t byte_offset, uint16_t word);

// ---- calendar BIOS (INT 1Ch, AH = 00h) --------------------------------------
// year BCD; month in the upper nibble (plain number), weekday in the lower;
// day, hour, minute, second BCD.
void calendar_read(uint8_t out[6]);

// ---- interrupt vectors (INT 21h 35h / 25h) ----------------------------------
using InterruptHandler = void (*)();
InterruptHandler dos_get_vector(uint8_t vector);
void dos_set_vector(uint8_t vector, InterruptHandler handler);

// ---- console and keyboard ---------------------------------------------------
// function 08h: waits for a key, no echo; 0..255, or -1 once standard input
// has ended for good (no key will ever come).
int dos_console_input();
int dos_keyboard_status();  // function 0Bh: 0FFh when a key waits, else 0
// Line input from standard input with the console's echo and editing.  Stores
// at most size - 1 characters and a terminator, no line end.  Returns the
// length, or -1 when standard input has ended.
int dos_line_input(char* buffer, int size);

// ---- handles ----------------------------------------------------------------
// 0 CON in, 1 CON out, 2 CON err, 3 AUX (NUL here), 4 PRN (NUL here).
constexpr int kStdIn = 0, kStdOut = 1, kStdErr = 2, kStdAux = 3, kStdPrn = 4;
int dos_dup(int handle);                   // 45h: new handle or -1
int dos_force_dup(int handle, int target); // 46h: 0 or -1
int dos_close(int handle);                 // 3Eh: 0 or -1
int dos_write(int handle, const void* data, uint16_t count);  // 40h: count written or -1
int dos_open(const char* name);            // 3D00h, read: handle or -1
// 5700h: the packed last-write date and time of an open file; 0 or -1.
int dos_file_datetime(int handle, uint16_t* date, uint16_t* time);

struct FindData {          // the DTA of find first / find next
  char name[13];           // upper case, 8 + "." + 3 at most
  uint8_t attribute;
  uint16_t date;
  uint16_t time;
  uint32_t size;
  uint32_t search;         // the machine's search slot
};
int dos_find_first(const char* pattern, FindData* found);  // 4Eh: 0 found, else -1
int dos_find_next(FindData* found);                       // 4Fh: 0 found, else -1

// 36h, drive 0: available clusters, sectors per cluster, bytes per sector.
void dos_free_space(uint16_t* clusters, uint16_t* sectors_per_cluster,
                    uint16_t* bytes_per_sector);

// ---- system clock as local time -------------------------------------------
struct DateTime {
  int year;     // e.g. 2026
  int month;    // 0 (January) to 11
  int day;      // 1 to 31
  int hour, minute, second;
  int weekday;  // 0 Sunday to 6
};
int64_t dos_time();                               // seconds, time()
void dos_local_time(int64_t seconds, DateTime* out);   // localtime()
// ctime(): "Mon Apr 05 14:03:27 1993\n" and a terminator (the day with a
// leading zero, as the station's banners rely on).
void dos_date_time_text(int64_t seconds, char out[26]);

// ---- function keys (INT DCh, CL 0Ch / 0Dh) ----------------------------------
void function_keys_read_all(uint8_t table[400]);
void function_keys_write_all(const uint8_t table[400]);

// ---- buffered files of the standard library ---------------------------------
// Text mode reads CR LF (or a lone LF) as LF and stops at Ctrl-Z; writes LF as
// CR LF.  Binary mode leaves every byte alone.  "a" appends, never truncates.
struct File;
constexpr int kEof = -1;
File* file_open(const char* name, const char* mode);   // fopen
File* file_reopen(const char* name, const char* mode, File* stream);  // freopen
int file_close(File* stream);                         // fclose
char* file_gets(char* buffer, int size, File* stream); // fgets
int file_getc(File* stream);                          // fgetc
int file_printf(File* stream, const char* format, ...);
int file_vprintf(File* stream, const char* format, va_list args);
int file_flush(File* stream);
int file_handle(File* stream);                        // fileno

File* std_out();   // stdout (handle 1)
File* std_prn();   // stdprn (handle 4)

// printf to standard output, written through before it returns.
int print(const char* format, ...);

}  // namespace platform
