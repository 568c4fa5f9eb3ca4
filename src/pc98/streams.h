// The buffered files of the C library as the MS-DOS runtime keeps them: a
// fixed table of streams, each over a Dos handle.
//
// Streams 0-4 are stdin, stdout, stderr, stdaux and stdprn on handles 0-4.
// Text mode (the default) reads CR LF, and a lone LF as Linux editors write
// it, as LF, keeps a lone CR, and ends the file at Ctrl-Z; it writes LF as
// CR LF.  Binary mode ("b") leaves every byte alone.  Modes: "r" read, "w"
// create or empty, "a" append (created when missing, never emptied, every
// write at the end), each with "+" for both directions.
//
// A stream on a device (CON, NUL) writes each call's bytes through at once;
// a stream on a disk file gathers them in its buffer until it is full,
// flushed or closed.  reopen keeps the stream on its handle number: after
// reopen("NUL", "wb", stdout) handle 1 is the null device, and when a saved
// duplicate is later forced back onto handle 1, stdout writes to the console
// again.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace pc98 {

class Dos;

class StreamTable {
 public:
  static constexpr int kStreams = 20;
  static constexpr int kStdIn = 0, kStdOut = 1, kStdErr = 2, kStdAux = 3, kStdPrn = 4;
  static constexpr int kEof = -1;
  static constexpr size_t kBufferSize = 512;

  explicit StreamTable(Dos& dos);

  int open(const char* name, const char* mode);                // stream or -1
  int reopen(const char* name, const char* mode, int stream);  // stream or -1
  int close(int stream);                                       // 0 or kEof
  int getc(int stream);                                        // 0..255 or kEof
  char* gets(char* buffer, int size, int stream);              // like fgets
  int write(int stream, const void* data, size_t n);           // n or kEof
  int vprintf(int stream, const char* format, va_list args);   // count or < 0
  int flush(int stream);                                       // 0 or kEof
  int handle(int stream) const;                                // -1 when not open
  bool is_open(int stream) const;
  bool error(int stream) const;
  bool eof(int stream) const;

 private:
  enum class Direction : uint8_t { kNone, kReading, kWriting };
  struct Stream {
    bool open = false;
    int handle = -1;
    bool text = true;
    bool readable = false, writable = false;
    bool at_end = false, failed = false;
    Direction direction = Direction::kNone;
    std::array<uint8_t, kBufferSize> buffer{};
    size_t start = 0, end = 0;   // reading: unread bytes; writing: [0, end) pending
    int pushed_back = -1;        // a byte read ahead after a CR
  };

  Stream* get(int stream);
  bool parse_mode(const char* mode, unsigned* flags, bool* text, bool* readable, bool* writable);
  void bind(Stream& s, int handle, bool text, bool readable, bool writable);
  int raw_byte(Stream& s);
  int flush_writes(Stream& s);
  bool start_reading(Stream& s);
  bool start_writing(Stream& s);
  int emit(Stream& s, const uint8_t* data, size_t n);

  Dos& dos_;
  std::array<Stream, kStreams> streams_{};
};

}  // namespace pc98
