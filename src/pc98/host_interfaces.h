// What the machine needs from outside it: implemented in host/ (and by fakes in
// the tests).  Nothing here knows about Linux or about the station.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pc98 {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The machine's time: monotonic nanoseconds.  Real in the program, virtual in
// tests (wait_until then simply moves time to the deadline).
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual int64_t now_ns() = 0;
  // Wall-clock seconds since the epoch at machine time now_ns(); the calendar
  // and the DOS clock read local time from it.
  virtual int64_t epoch_seconds() = 0;
  // Block until deadline_ns or until host input may have arrived (a key, a
  // line byte, a signal); returning early is always allowed.
  virtual void wait_until(int64_t deadline_ns) = 0;
};

// A code the line has delivered to the 8251A's receiver.
struct ReceivedCode {
  uint8_t code = 0;          // low five bits used
  bool framing_error = false;
};

// The RS-232C line behind the 8251A: a terminal unit, a pty, a socket, a modem.
class Line {
 public:
  virtual ~Line() = default;
  // A character starts on the wire (the 8251A moved it into its shift register).
  virtual void send(uint8_t code) = 0;
  // The command byte's outputs, given on every command write.
  virtual void set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) = 0;
  virtual bool cs() = 0;   // clear to send (CTS) is on
  virtual bool dsr() = 0;  // data set ready is on
  // Take the next received code, if one has arrived.
  virtual bool receive(ReceivedCode& out) = 0;
  // Housekeeping at yield points: reconnecting, reopening a lost device.
  virtual void poll() {}
  // The earliest time at which receive() may have something new (virtual lines).
  virtual int64_t next_due_ns() { return kNever; }
  // A short notice for line 25 ("line lost"), empty when none; taken once.
  virtual std::string take_notice() { return {}; }
};

// Key events from the host keyboard, before the console's function-key
// expansion.
struct KeyEvent {
  enum Kind : uint8_t { kByte, kFunction, kShiftFunction, kUp, kDown, kLeft, kRight,
                        kInsert, kDelete, kHome, kHelp, kRollUp, kRollDown };
  Kind kind = kByte;
  uint8_t value = 0;  // the byte for kByte; 1..10 for function keys
};

class Keyboard;
class Machine;

// The host end of the keyboard: moves waiting key events into the machine.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual void poll(Machine& machine) = 0;
  virtual int64_t next_due_ns() { return kNever; }
  // Standard input has ended for good (no more keys will ever come).
  virtual bool ended() { return false; }
};

class TextVram;

// What is shown on line 25, the machine's own line.
struct StatusLine {
  std::string labels[10];   // F1..F10 labels as the console shows them
  std::string notice;       // a host notice, shown instead of the labels
};

class Display {
 public:
  virtual ~Display() = default;
  // Draw what changed.  Called at yield points, at most about 50 times a second.
  virtual void present(const TextVram& vram, const StatusLine& status, bool cursor_visible,
                       int cursor_row, int cursor_column) = 0;
};

// The speaker behind 8255 port 37h.
class Buzzer {
 public:
  virtual ~Buzzer() = default;
  virtual void set(bool on, int64_t at_ns) = 0;
};

// ---- the disk ------------------------------------------------------------------

// Why a write to the disk stopped short.
enum class DiskError : uint8_t { kNone, kFull, kQuota, kReadOnly, kTooLarge, kIo, kOther };

struct DiskWrite {
  size_t written = 0;                  // how much of the data the disk took
  DiskError error = DiskError::kNone;  // why it took no more (kNone: all of it)
};

// A name in a directory, or an open file, as the disk describes it.
struct DiskEntry {
  enum Kind : uint8_t { kRegular, kDirectory, kOther };   // kOther: a pipe, a device, a socket
  std::string name;                 // the last component
  Kind kind = kOther;
  uint64_t size = 0;
  int64_t modified_seconds = 0;     // last write, seconds since the epoch
};

struct DiskSpace {
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
  // A drive with clusters of its own (a FAT disk) gives their geometry; 0 for
  // a file system without (Dos then answers as a FAT drive of its size would).
  uint16_t bytes_per_sector = 0;
  uint16_t sectors_per_cluster = 0;
};

// The drive under MS-DOS: the host's file system seen from the current
// directory.  Paths are host paths relative to it, "/" between components;
// MS-DOS's own names (devices, case, 8 + 3) are the Dos model's business.
class Disk {
 public:
  enum OpenFlags : unsigned {
    kRead = 1,
    kWrite = 2,
    kCreate = 4,     // make the file when it is missing
    kTruncate = 8,   // empty an existing file
    kAppend = 16,    // every write lands at the end of the file
  };
  virtual ~Disk() = default;
  // Opens a regular file (never a pipe, a device or a directory, and never
  // waits on one); a file number >= 0, or -1.
  virtual int open(const std::string& path, unsigned flags) = 0;
  virtual int read(int file, void* data, size_t count) = 0;   // bytes, 0 at the end, -1
  virtual DiskWrite write(int file, const void* data, size_t count) = 0;
  virtual int64_t seek(int file, int64_t offset, int whence) = 0;   // SEEK_SET..SEEK_END; position or -1
  virtual void close(int file) = 0;
  // What an open file is (kind, size, last write); false when it is not open.
  virtual bool file_info(int file, DiskEntry& out) = 0;
  // What a path names, links followed; false when nothing is there.
  virtual bool path_info(const std::string& path, DiskEntry& out) = 0;
  // Every name in a directory ("" is the current one), of every kind, in no
  // particular order; empty when it cannot be read.
  virtual std::vector<DiskEntry> list(const std::string& directory) = 0;
  // The file system of the current directory.
  virtual DiskSpace space() = 0;
};

}  // namespace pc98
