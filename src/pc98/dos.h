// MS-DOS as the station uses it: the handle table with the devices CON and NUL,
// files in the current directory (on the machine's Disk), the directory
// search, free space, the console input functions and the clock.  The
// buffered files of the C library live on top of it (pc98/streams.h).
//
// Handles 0-19 index the process's table; each open handle refers to an entry
// of the system's open-file table, shared by duplicates (a duplicate shares the
// file position).  At start: 0 CON (input), 1 CON (output), 2 CON (error),
// 3 AUX and 4 PRN, both the null device here.
//
// File names are host paths relative to the current directory; a backslash
// counts as a slash.  "NUL", "CON", "AUX" and "PRN" (any case, an optional
// colon) are the devices; AUX and PRN are the null device.  The last component
// of a name is found case-insensitively, as MS-DOS would: opening "TEST.RTY"
// finds "test.rty" (the exact spelling wins, then the first match in byte
// order).  A new file is created with the name as given.
//
// The directory search shows only what MS-DOS could show: plain files (no
// directories, nothing else), whose name fits 8 + "." + 3 in MS-DOS's
// characters (letters, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~), upper-cased.
// Names that do not fit (too long, two dots, blanks, non-ASCII bytes, names
// beginning with a dot, which Linux hides) are skipped; of names that differ
// only in case, one is shown: the one that opening the upper-case name finds.
// Entries come in byte order of their Linux names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc98/host_interfaces.h"
#include "pc98/streams.h"

namespace pc98 {

class Machine;

// The DTA of find first / find next.
struct FoundFile {
  char name[13] = {};      // upper case, 8 + "." + 3 at most
  uint8_t attribute = 0;   // 20h (archive) for every file found
  uint16_t date = 0;       // packed, see Dos::pack_date
  uint16_t time = 0;
  uint32_t size = 0;
  uint32_t search = 0;     // which search find next continues
};

struct FreeSpace {
  uint16_t clusters = 0;             // available clusters
  uint16_t sectors_per_cluster = 0;
  uint16_t bytes_per_sector = 0;
};

struct DosDateTime {
  int year = 1980;   // e.g. 2026
  int month = 0;     // 0 (January) to 11
  int day = 1;       // 1 to 31
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;   // 0 Sunday to 6
};

class Dos {
 public:
  static constexpr int kHandles = 20;
  static constexpr int kOpenFiles = 40;   // the system's open-file table
  static constexpr int kSearches = 4;     // directory searches kept at once

  enum OpenFlags : unsigned {
    kRead = 1,       // 3D00h
    kWrite = 2,
    kCreate = 4,     // make the file when it is missing
    kTruncate = 8,   // 3Ch: empty an existing file
    kAppend = 16,    // every write lands at the end of the file
  };

  explicit Dos(Machine& machine);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // ---- keyboard (the console's input functions) ----
  // 08h: waits for a key, no echo; -1 when standard input has ended.
  int console_input();
  // 0Bh: 0FFh when a key waits, else 0 (after resting until something may
  // have happened).
  int keyboard_status();
  // Line input with echo through standard output: BS (08h) and DEL (7Fh) take
  // back a character, ESC the whole line, other control codes are ignored,
  // Enter (0Dh) ends the line (echoed as CR LF).  Stores at most size - 1
  // bytes and a terminator; keys beyond that are neither stored nor echoed.
  // Returns the length, or -1 when standard input ended before any key.
  int line_input(char* buffer, int size);

  // ---- handles ----
  int open(const char* name, unsigned flags);   // handle or -1
  int close(int handle);                         // 3Eh: 0 or -1
  int dup(int handle);                           // 45h: new handle or -1
  int force_dup(int handle, int target);         // 46h: 0 or -1
  // 40h: bytes written or -1.  Zero bytes write nothing (MS-DOS would cut the
  // file at its position; nothing here wants that).  What a disk that fails
  // a write does about it (telling the operator) is the disk's business.
  int write(int handle, const void* data, size_t count);
  int read(int handle, void* data, size_t count);   // 3Fh: bytes read, 0 at the end, -1
  int64_t seek(int handle, int64_t offset, int whence);  // 42h: new position or -1
  bool is_device(int handle) const;
  bool is_open(int handle) const;
  // 5700h: last-write date and time of an open file; 0, or -1 (a device, a
  // handle that is not open).
  int file_datetime(int handle, uint16_t* date, uint16_t* time);

  // ---- directory ----
  int find_first(const char* pattern, FoundFile* found);   // 4Eh: 0 or -1
  int find_next(FoundFile* found);                         // 4Fh: 0 or -1
  // 36h, default drive: the bytes available on the current directory's file
  // system, whatever its size: one sector a cluster, sectors of the smallest
  // power of two (up to 32768 bytes) that numbers them in 65535 clusters, the
  // clusters capped at 65535 (so below 2 GiB: the 32-bit product never
  // wraps).  A drive with a geometry of its own answers in it, its available
  // clusters capped likewise.
  FreeSpace free_space();
  // The same answer for a disk with available_bytes free.
  static FreeSpace free_space_for(uint64_t available_bytes);

  // ---- clock ----
  int64_t time_seconds();   // seconds since the epoch on the machine's clock
  // The date and time on the calendar's zone (local time or UTC).
  void local_time(int64_t seconds, DosDateTime* out) const;
  // "Mon Apr 05 14:03:27 1993\n" and a terminator (the day with a zero).
  void date_time_text(int64_t seconds, char out[26]) const;
  // The packed forms of 5700h and the search; before 1980 gives 1980-01-01
  // 00:00:00, after 2107 gives 2107-12-31 23:59:58.
  void pack_date_time(int64_t seconds, uint16_t* date, uint16_t* time) const;

  // The drive under it (an empty one until then); files open on the old
  // drive are closed.
  void attach_disk(Disk* disk);

  StreamTable streams;

 private:
  struct OpenFile {
    enum Kind : uint8_t { kFree, kConsole, kNull, kDisk };
    Kind kind = kFree;
    int file = -1;   // the disk's number for it
    int references = 0;
    bool readable = false, writable = false;
  };
  struct Search {
    uint32_t id = 0;   // 0: free
    std::vector<FoundFile> entries;
    size_t next = 0;
  };

  OpenFile* file_of(int handle);
  const OpenFile* file_of(int handle) const;
  int new_open_file();
  int lowest_free_handle() const;
  int read_console(uint8_t* data, size_t count);
  int next_key();
  void echo(const char* text, size_t n);
  void close_disk_files();

  Machine& machine_;
  std::array<int8_t, kHandles> handles_{};     // index into files_, or -1
  std::array<OpenFile, kOpenFiles> files_{};
  std::array<Search, kSearches> searches_{};
  uint32_t next_search_id_ = 1;
  // What a read of CON has taken from line input and not yet handed out.
  std::string console_line_;
  size_t console_line_used_ = 0;
  Disk* disk_;
};

// How a name reaches the disk: the name itself when the disk has it, else
// the case-insensitive match of its last component in its directory (the
// first in byte order), else the name as given.  The host finds the
// station's settings file by it too.
std::string dos_find_name(Disk& disk, const std::string& name);
// Whether a Linux file name fits MS-DOS's 8 + 3 form.
bool dos_name_fits(const std::string& name);

}  // namespace pc98
