/*
 * Keeps a table of buffered streams over Dos handles and translates line ends for text files.
 * Reading runs from gets through getc to raw_byte, which refills the stream's buffer from the Dos;
 * writing runs from vprintf through write to emit, which sends device bytes straight out and
 * gathers file bytes until flush_writes empties them. One buffer serves both directions, so
 * direction decides what start and end mean. start_reading or start_writing must therefore come
 * before the buffer is touched, since they settle what the other direction left there.
 */
#include "pc98/streams.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "pc98/dos.h"

namespace pc98 {

namespace {
constexpr uint8_t kCtrlZ = 0x1A;
constexpr size_t kDeviceChunk = 1024;   // a device write's slice of a long text
}  // namespace

// Nothing is opened on the Dos here: handles 0 to 4 are taken as already there. With these slots
// marked open, the first file opened gets slot 5.
StreamTable::StreamTable(Dos& dos) : dos_(dos) {
  bind(streams_[kStdIn], 0, true, true, false);
  bind(streams_[kStdOut], 1, true, false, true);
  bind(streams_[kStdErr], 2, true, false, true);
  bind(streams_[kStdAux], 3, true, true, true);
  bind(streams_[kStdPrn], 4, true, false, true);
}

StreamTable::Stream* StreamTable::get(int stream) {
  if (stream < 0 || stream >= kStreams || !streams_[stream].open) return nullptr;
  return &streams_[stream];
}

bool StreamTable::is_open(int stream) const {
  return stream >= 0 && stream < kStreams && streams_[stream].open;
}
int StreamTable::handle(int stream) const { return is_open(stream) ? streams_[stream].handle : -1; }
bool StreamTable::error(int stream) const { return is_open(stream) && streams_[stream].failed; }
bool StreamTable::eof(int stream) const { return is_open(stream) && streams_[stream].at_end; }

// Resetting the whole Stream first keeps flags, buffered bytes and a pushed-back byte of an
// earlier file out of the new one.
void StreamTable::bind(Stream& s, int handle, bool text, bool readable, bool writable) {
  s = Stream{};
  s.open = true;
  s.handle = handle;
  s.text = text;
  s.readable = readable;
  s.writable = writable;
}

bool StreamTable::parse_mode(const char* mode, unsigned* flags, bool* text, bool* readable,
                             bool* writable) {
  if (mode == nullptr) return false;
  bool plus = false;
  *text = true;
  // Testing *mode as well keeps an empty string from being read past its terminator; the switch
  // then refuses it. "r+b" sets plus and clears text.
  for (const char* m = mode + 1; *mode && *m; ++m) {
    if (*m == '+') plus = true;
    else if (*m == 'b') *text = false;
    else if (*m == 't') *text = true;
    else return false;
  }
  switch (mode[0]) {
    case 'r': *flags = Dos::kRead; *readable = true; *writable = plus; break;
    case 'w': *flags = Dos::kWrite | Dos::kCreate | Dos::kTruncate; *readable = plus; *writable = true; break;
    case 'a': *flags = Dos::kWrite | Dos::kCreate | Dos::kAppend; *readable = plus; *writable = true; break;
    default: return false;
  }
  if (plus) *flags |= Dos::kRead | Dos::kWrite;
  return true;
}

int StreamTable::open(const char* name, const char* mode) {
  unsigned flags;
  bool text, readable, writable;
  if (name == nullptr || !parse_mode(mode, &flags, &text, &readable, &writable)) return -1;
  int slot = -1;
  // The slot is looked for before the Dos opens the file, so a full table leaves no handle behind.
  for (int i = 0; i < kStreams; ++i)
    if (!streams_[i].open) { slot = i; break; }
  if (slot < 0) return -1;
  int h = dos_.open(name, flags);
  if (h < 0) return -1;
  bind(streams_[slot], h, text, readable, writable);
  return slot;
}

// The old file is flushed and closed before the new name or mode is checked, so a failed reopen
// returns -1 with the stream closed. A slot that was not open is accepted and keeps the new
// handle's number.
int StreamTable::reopen(const char* name, const char* mode, int stream) {
  if (stream < 0 || stream >= kStreams) return -1;
  Stream& s = streams_[stream];
  int old_handle = -1;
  if (s.open) {
    flush_writes(s);
    old_handle = s.handle;
    dos_.close(old_handle);
    s.open = false;
  }
  unsigned flags;
  bool text, readable, writable;
  if (name == nullptr || !parse_mode(mode, &flags, &text, &readable, &writable)) return -1;
  int h = dos_.open(name, flags);
  if (h < 0) return -1;
  // The runtime puts the new file on the stream's old handle number, so that
  // whoever knows the stream by its handle (stdout is handle 1) still finds it.
  if (old_handle >= 0 && h != old_handle && dos_.force_dup(h, old_handle) == 0) {
    // The old number now reaches the file, so the extra handle can go. If force_dup fails, the
    // stream stays on h instead.
    dos_.close(h);
    h = old_handle;
  }
  bind(s, h, text, readable, writable);
  return stream;
}

int StreamTable::close(int stream) {
  Stream* s = get(stream);
  if (s == nullptr) return kEof;
  // A failed flush does not stop the close: the handle is closed and the slot freed, and the
  // failure shows only in the result.
  int result = flush_writes(*s);
  if (dos_.close(s->handle) != 0) result = kEof;
  *s = Stream{};
  return result;
}

// ---- reading ------------------------------------------------------------------

bool StreamTable::start_reading(Stream& s) {
  if (!s.readable) {
    s.failed = true;
    return false;
  }
  // Pending output must leave the buffer before a read overwrites it. The flush sets end to 0, so
  // raw_byte finds the buffer empty and reads afresh.
  if (s.direction == Direction::kWriting && flush_writes(s) != 0) return false;
  s.direction = Direction::kReading;
  return true;
}

int StreamTable::raw_byte(Stream& s) {
  if (s.pushed_back >= 0) {
    int c = s.pushed_back;
    s.pushed_back = -1;
    return c;
  }
  // The end is sticky: the Dos is not asked again until the stream is rebound or turned to
  // writing.
  if (s.at_end) return kEof;
  if (s.start == s.end) {
    int n = dos_.read(s.handle, s.buffer.data(), s.buffer.size());
    if (n <= 0) {
      s.at_end = true;
      if (n < 0) s.failed = true;
      return kEof;
    }
    s.start = 0;
    s.end = static_cast<size_t>(n);
  }
  return s.buffer[s.start++];
}

int StreamTable::getc(int stream) {
  Stream* s = get(stream);
  if (s == nullptr || !start_reading(*s)) return kEof;
  int c = raw_byte(*s);
  if (c == kEof || !s->text) return c;
  if (c == kCtrlZ) {   // the end of a text file, whatever follows
    s->at_end = true;
    s->start = s->end = 0;
    s->pushed_back = -1;
    return kEof;
  }
  // CR LF "\r\r\n" comes out as '\r' and then '\n': the second CR is pushed back and pairs with
  // the LF on the next call.
  if (c == '\r') {
    int next = raw_byte(*s);
    if (next == '\n') return '\n';
    if (next != kEof) s->pushed_back = next;
    return '\r';   // a lone CR stays what it is
  }
  return c;
}

char* StreamTable::gets(char* buffer, int size, int stream) {
  if (buffer == nullptr || size <= 0 || get(stream) == nullptr) return nullptr;
  int n = 0;
  int c = 0;
  // One place is kept for the terminator: with size 4, "hello\n" comes back as "hel", then "lo\n".
  // Size 1 gives an empty string without reading.
  while (n < size - 1) {
    c = getc(stream);
    if (c == kEof) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0 && c == kEof) return nullptr;
  buffer[n] = '\0';
  return buffer;
}

// ---- writing ------------------------------------------------------------------

bool StreamTable::start_writing(Stream& s) {
  if (!s.writable) {
    s.failed = true;
    return false;
  }
  if (s.direction == Direction::kReading) {
    // Give back what was read ahead, so that the write lands where the
    // reader stands.
    int64_t unread = static_cast<int64_t>(s.end - s.start) + (s.pushed_back >= 0 ? 1 : 0);
    // With start 100 and end 512 the Dos stands 412 bytes past the reader, or 413 with a byte
    // pushed back, so it moves back by that much.
    if (unread > 0) dos_.seek(s.handle, -unread, SEEK_CUR);
    s.start = s.end = 0;
    s.pushed_back = -1;
    s.at_end = false;
  }
  s.direction = Direction::kWriting;
  return true;
}

int StreamTable::flush_writes(Stream& s) {
  // While reading, end counts bytes that came from the file, and these must not be written back.
  if (s.direction != Direction::kWriting || s.end == 0) return 0;
  size_t pending = s.end;
  // Given up even when the write fails: no retry loop on a full disk.  The
  // Dos puts the failure on line 25, since callers seldom look at it.
  s.end = 0;
  int written = dos_.write(s.handle, s.buffer.data(), pending);
  if (written != static_cast<int>(pending)) {
    s.failed = true;
    return kEof;
  }
  return 0;
}

int StreamTable::emit(Stream& s, const uint8_t* data, size_t n) {
  const bool through = dos_.is_device(s.handle);
  std::array<uint8_t, kDeviceChunk> chunk;
  size_t used = 0;
  bool ok = true;
  auto put = [&](uint8_t b) {
    if (through) {
      chunk[used++] = b;
      if (used == chunk.size()) {
        if (dos_.write(s.handle, chunk.data(), used) != static_cast<int>(used)) ok = false;
        used = 0;
      }
    } else {
      // There is room for this byte because a full buffer is flushed at once, and flush_writes
      // empties it even when the write fails.
      s.buffer[s.end++] = b;
      if (s.end == s.buffer.size() && flush_writes(s) != 0) ok = false;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    if (s.text && data[i] == '\n') put('\r');
    put(data[i]);
  }
  if (through && used > 0 && dos_.write(s.handle, chunk.data(), used) != static_cast<int>(used))
    ok = false;
  if (!ok) s.failed = true;
  return ok ? 0 : kEof;
}

int StreamTable::write(int stream, const void* data, size_t n) {
  Stream* s = get(stream);
  if (s == nullptr || (data == nullptr && n > 0) || !start_writing(*s)) return kEof;
  if (emit(*s, static_cast<const uint8_t*>(data), n) != 0) return kEof;
  // The count leaves out the added CRs: "hi\n" returns 3 though four bytes go out in text mode.
  // For a disk file, a full disk may show only at a later flush or close.
  return static_cast<int>(n);
}

int StreamTable::vprintf(int stream, const char* format, va_list args) {
  if (format == nullptr || get(stream) == nullptr) return -1;
  char local[1024];
  va_list copy;
  // The first vsnprintf uses up args, so the second pass for a long text needs its own copy.
  va_copy(copy, args);
  int n = std::vsnprintf(local, sizeof local, format, args);
  int result = n;
  // The terminator needs a place too: 1023 characters fit in local, 1024 go to the string.
  if (n >= 0 && static_cast<size_t>(n) < sizeof local) {
    if (write(stream, local, static_cast<size_t>(n)) == kEof) result = -1;
  } else if (n >= 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    if (write(stream, big.data(), static_cast<size_t>(n)) == kEof) result = -1;
  }
  va_end(copy);
  return result;
}

int StreamTable::flush(int stream) {
  Stream* s = get(stream);
  if (s == nullptr) return kEof;
  return flush_writes(*s);
}

}  // namespace pc98
