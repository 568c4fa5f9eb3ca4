// The MS-DOS half of the platform: the console and keyboard functions, the
// handles, the directory search, free space, the clock, the function-key
// extension and the C library's buffered files, forwarded to the attached
// machine.  Every call is an interrupt boundary: the machine delivers what is
// due before the call does its work.
#include <cstring>

#include "pc98/machine.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace platform {

// A stream of the C library is its slot in the machine's stream table; the
// File objects themselves never change, so std_out() stays valid for good.
struct File {
  int slot;
};

namespace {

using Streams = pc98::StreamTable;

// Entry i must hold slot i, because file_for indexes by slot and slot_of reads the number back. If
// kStreams grows, this list must grow with it: entries left out would get slot 0, which is
// standard input.
File files[Streams::kStreams] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9},
                                 {10}, {11}, {12}, {13}, {14}, {15}, {16}, {17}, {18}, {19}};

// Services the machine before handing it out, so a handler that is due runs ahead of the forwarded
// call. With no machine attached, machine() aborts the program.
pc98::Machine& boundary() {
  pc98::Machine& m = machine();
  m.service();
  return m;
}

// Turns the stream table's -1 into the null pointer that callers of file_open and file_reopen test
// for.
File* file_for(int slot) { return slot >= 0 && slot < Streams::kStreams ? &files[slot] : nullptr; }
// A null stream becomes slot -1, which the stream table refuses: file_getc then gives kEof,
// file_gets null and file_handle -1.
int slot_of(const File* stream) { return stream ? stream->slot : -1; }

}  // namespace

// ---- console and keyboard ---------------------------------------------------

int dos_console_input() { return boundary().dos.console_input(); }
int dos_keyboard_status() { return boundary().dos.keyboard_status(); }

int dos_line_input(char* buffer, int size) { return boundary().dos.line_input(buffer, size); }

// ---- handles ----------------------------------------------------------------

int dos_dup(int handle) { return boundary().dos.dup(handle); }
int dos_force_dup(int handle, int target) { return boundary().dos.force_dup(handle, target); }
int dos_close(int handle) { return boundary().dos.close(handle); }
int dos_write(int handle, const void* data, uint16_t count) {
  return boundary().dos.write(handle, data, count);
}
int dos_open(const char* name) { return boundary().dos.open(name, pc98::Dos::kRead); }
int dos_file_datetime(int handle, uint16_t* date, uint16_t* time) {
  return boundary().dos.file_datetime(handle, date, time);
}

namespace {
// Copies the full 13 bytes of the name, terminator and whatever follows it included, so the name
// in FoundFile must be at least that long.
void copy_found(const pc98::FoundFile& from, FindData* to) {
  std::memcpy(to->name, from.name, sizeof to->name);
  to->attribute = from.attribute;
  to->date = from.date;
  to->time = from.time;
  to->size = from.size;
  to->search = from.search;
}
}  // namespace

int dos_find_first(const char* pattern, FindData* found) {
  if (found == nullptr) return -1;
  pc98::FoundFile entry;
  int result = boundary().dos.find_first(pattern, &entry);
  // On failure the caller's record keeps what it held before.
  if (result == 0) copy_found(entry, found);
  return result;
}

int dos_find_next(FindData* found) {
  if (found == nullptr) return -1;
  pc98::FoundFile entry;
  // The search slot is the one thing passed on from the caller's record, so it must come unchanged
  // from an earlier successful find. The other fields may be altered between calls.
  entry.search = found->search;
  int result = boundary().dos.find_next(&entry);
  if (result == 0) copy_found(entry, found);
  return result;
}

void dos_free_space(uint16_t* clusters, uint16_t* sectors_per_cluster,
                    uint16_t* bytes_per_sector) {
  pc98::FreeSpace space = boundary().dos.free_space();
  // A caller may pass null for a value it does not need. Free bytes are the product of the three,
  // which can far exceed 16 bits: 1000 clusters of 8 sectors of 1024 bytes make 8192000.
  if (clusters) *clusters = space.clusters;
  if (sectors_per_cluster) *sectors_per_cluster = space.sectors_per_cluster;
  if (bytes_per_sector) *bytes_per_sector = space.bytes_per_sector;
}

// ---- system clock -------------------------------------------------------------

int64_t dos_time() { return boundary().dos.time_seconds(); }

void dos_local_time(int64_t seconds, DateTime* out) {
  pc98::Machine& m = boundary();
  if (out == nullptr) return;
  pc98::DosDateTime t;
  // The braces below fill DateTime by position, so the order of its members must match this list.
  m.dos.local_time(seconds, &t);
  *out = DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second, t.weekday};
}

void dos_date_time_text(int64_t seconds, char out[26]) {
  pc98::Machine& m = boundary();
  if (out != nullptr) m.dos.date_time_text(seconds, out);
}

// ---- function keys --------------------------------------------------------------

void function_keys_read_all(uint8_t table[400]) { boundary().function_keys.read_all(table); }
void function_keys_write_all(const uint8_t table[400]) {
  boundary().function_keys.write_all(table);
}

// ---- buffered files -----------------------------------------------------------------

File* file_open(const char* name, const char* mode) {
  return file_for(boundary().dos.streams.open(name, mode));
}

File* file_reopen(const char* name, const char* mode, File* stream) {
  // Checked here because the slot is read straight from the stream, not through slot_of. On
  // success the caller gets the same pointer back, since the table returns the slot it was given.
  if (stream == nullptr) return nullptr;
  return file_for(boundary().dos.streams.reopen(name, mode, stream->slot));
}

// The File object is not freed. A later file_open may take the same slot and return the same
// pointer, so a pointer kept after closing can reach another file.
int file_close(File* stream) { return boundary().dos.streams.close(slot_of(stream)); }

char* file_gets(char* buffer, int size, File* stream) {
  return boundary().dos.streams.gets(buffer, size, slot_of(stream));
}

int file_getc(File* stream) { return boundary().dos.streams.getc(slot_of(stream)); }

int file_vprintf(File* stream, const char* format, va_list args) {
  return boundary().dos.streams.vprintf(slot_of(stream), format, args);
}

int file_printf(File* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Goes through file_vprintf, which makes the one call to boundary(), so the machine is not
  // serviced twice.
  int n = file_vprintf(stream, format, args);
  va_end(args);
  return n;
}

int file_flush(File* stream) { return boundary().dos.streams.flush(slot_of(stream)); }

int file_handle(File* stream) { return boundary().dos.streams.handle(slot_of(stream)); }

// Needs no machine: it is the address of a fixed table entry, and stays the same when the stream
// is reopened or closed.
File* std_out() { return &files[Streams::kStdOut]; }
File* std_prn() { return &files[Streams::kStdPrn]; }

int print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Output goes wherever slot 1 stands at the moment, so reopening standard output on another file
  // redirects print as well. With that slot closed the result is -1.
  int n = file_vprintf(std_out(), format, args);
  va_end(args);
  return n;
}

}  // namespace platform
