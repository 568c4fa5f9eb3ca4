/*
 * Serves file, console, directory, free-space and clock calls on top of a replaceable Disk and the
 * machine's keyboard, console and clock. A handle leads through handles_ to an entry in files_,
 * whose kind decides whether a call goes to the console, to nothing or to disk_. Duplicated
 * handles share one entry, which a reference count keeps alive. Keys become edited lines, echoed
 * through handle 1, and reads of the console hand those lines out in pieces. A directory search is
 * gathered whole by find_first and then stepped by id. File dates, search dates and date text
 * share one conversion through the calendar.
 */
#include "pc98/dos.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pc98/machine.h"

namespace pc98 {

namespace {

constexpr uint8_t kAttributeArchive = 0x20;
constexpr uint16_t kLargestSector = 32768;
// The cluster count travels in a 16-bit field, so larger counts are capped here before the cast.
constexpr uint64_t kMaxClusters = 65535;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string with_slashes(const char* name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// "dir/" and "name" of a path; the directory is empty for a plain name.
void split_path(const std::string& path, std::string* dir, std::string* base) {
  // The slash stays with the directory part, so dir + base always rebuilds the path; dos_find_name
  // depends on this.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *base = path;
  } else {
    *dir = path.substr(0, slash + 1);
    *base = path.substr(slash + 1);
  }
}

enum class Device { kNone, kConsole, kNull };

// Only the last component counts, so "sub/con:" is the console too. The whole component is
// compared, so "CON.TXT" is an ordinary file.
Device device_of(const std::string& path) {
  std::string dir, base;
  split_path(path, &dir, &base);
  if (!base.empty() && base.back() == ':') base.pop_back();
  if (same_ignoring_case(base, "CON")) return Device::kConsole;
  if (same_ignoring_case(base, "NUL") || same_ignoring_case(base, "AUX") ||
      same_ignoring_case(base, "PRN"))
    return Device::kNull;
  return Device::kNone;
}

// The 11-character form of find first's patterns and of names: 8 name
// characters, 3 extension characters, blank-padded, upper case; a "*" fills
// the rest of its field with "?", as MS-DOS does.
std::string eleven(const std::string& name) {
  // "ab*.c" becomes "AB", six "?", "C" and two blanks. A lone "*" leaves the extension blank and
  // so finds only names without one, while "*.*" gives eleven "?".
  std::string out(11, ' ');
  size_t dot = name.find('.');
  std::string part[2] = {name.substr(0, dot),
                         dot == std::string::npos ? std::string() : name.substr(dot + 1)};
  const size_t width[2] = {8, 3}, offset[2] = {0, 8};
  for (int f = 0; f < 2; ++f) {
    for (size_t i = 0; i < part[f].size() && i < width[f]; ++i) {
      if (part[f][i] == '*') {
        std::fill(out.begin() + offset[f] + i, out.begin() + offset[f] + width[f], '?');
        break;
      }
      out[offset[f] + i] = upper(part[f][i]);
    }
  }
  return out;
}

// Both strings must be in the form eleven() makes. A "?" also matches the blank padding, so "A?"
// finds "A" as well as "AB".
bool matches(const std::string& pattern11, const std::string& name11) {
  for (size_t i = 0; i < 11; ++i)
    if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
  return true;
}

// A drive with nothing on it: what the machine has until a disk is attached.
class EmptyDisk : public Disk {
 public:
  int open(const std::string&, unsigned) override { return -1; }
  int read(int, void*, size_t) override { return -1; }
  // Zero bytes written is what Dos::write turns into -1.
  DiskWrite write(int, const void*, size_t) override { return {0, DiskError::kIo}; }
  int64_t seek(int, int64_t, int) override { return -1; }
  void close(int) override {}
  bool file_info(int, DiskEntry&) override { return false; }
  bool path_info(const std::string&, DiskEntry&) override { return false; }
  std::vector<DiskEntry> list(const std::string&) override { return {}; }
  DiskSpace space() override { return {}; }
};

// Stands in for a missing disk so that disk_ is never null and its users need no test. It holds no
// state, so several Dos objects can share it.
EmptyDisk empty_disk;

}  // namespace

// ---- names ----------------------------------------------------------------------

bool dos_name_fits(const std::string& name) {
  // A name that passes has at most 8 + 1 + 3 = 12 characters, which is what lets find_first copy
  // it into the 13-byte FoundFile::name with its terminator.
  if (name.empty() || name[0] == '.') return false;
  size_t dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
  size_t base = dot == std::string::npos ? name.size() : dot;
  size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
  if (base == 0 || base > 8 || ext > 3) return false;
  // A dot with nothing after it is refused, so "FOO." does not fit though "FOO" does.
  if (dot != std::string::npos && ext == 0) return false;
  for (char c : name) {
    if (c == '.') continue;
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && std::strchr("!#$%&'()-@^_`{}~", c) == nullptr) return false;
  }
  return true;
}

std::string dos_find_name(Disk& disk, const std::string& name) {
  std::string path = with_slashes(name.c_str());
  DiskEntry entry;
  if (path.empty() || disk.path_info(path, entry)) return path;
  std::string dir, base;
  split_path(path, &dir, &base);
  if (base.empty()) return path;
  std::string best;
  // Keeping the smallest name makes the choice independent of the order the disk lists in. With
  // "test.rty" and "Test.rty" present, "TEST.RTY" finds "Test.rty", because "T" sorts before "t".
  for (const DiskEntry& e : disk.list(dir))
    if (same_ignoring_case(e.name, base) && (best.empty() || e.name < best)) best = e.name;
  // With no match the name goes through as given, which is how a newly created file gets the
  // caller's spelling.
  return best.empty() ? path : dir + best;
}

// ---- the machine's side ---------------------------------------------------------

Dos::Dos(Machine& machine) : streams(*this), machine_(machine), disk_(&empty_disk) {
  // Zero is a valid index into files_, so the zero-initialised table must be set to -1 before any
  // handle counts as closed.
  handles_.fill(-1);
  // Handles 0, 1 and 2 all refer to this entry, hence the three references; closing one leaves the
  // console open for the others.
  files_[0] = {OpenFile::kConsole, -1, 3, true, true};
  files_[1] = {OpenFile::kNull, -1, 1, true, true};   // AUX
  files_[2] = {OpenFile::kNull, -1, 1, true, true};   // PRN
  handles_[0] = handles_[1] = handles_[2] = 0;
  handles_[3] = 1;
  handles_[4] = 2;
}

// The disk is not owned: it must still exist here if files are open on it.
Dos::~Dos() { close_disk_files(); }

// The order of the three passes matters. Each entry is closed once however many handles share it,
// then the handles are cleared while the entries still say kDisk, and only then are the entries
// freed. Freeing them earlier would leave handles pointing at free entries.
void Dos::close_disk_files() {
  for (OpenFile& f : files_)
    if (f.kind == OpenFile::kDisk) disk_->close(f.file);
  for (int h = 0; h < kHandles; ++h)
    if (handles_[h] >= 0 && files_[handles_[h]].kind == OpenFile::kDisk) handles_[h] = -1;
  for (OpenFile& f : files_)
    if (f.kind == OpenFile::kDisk) f = OpenFile{};
}

void Dos::attach_disk(Disk* disk) {
  // File numbers belong to the disk that gave them out, so they are closed before disk_ changes.
  // Console and null handles stay open, and searches already gathered can still be continued.
  close_disk_files();
  disk_ = disk ? disk : &empty_disk;
}

Dos::OpenFile* Dos::file_of(int handle) {
  if (handle < 0 || handle >= kHandles || handles_[handle] < 0) return nullptr;
  return &files_[handles_[handle]];
}

const Dos::OpenFile* Dos::file_of(int handle) const {
  if (handle < 0 || handle >= kHandles || handles_[handle] < 0) return nullptr;
  return &files_[handles_[handle]];
}

bool Dos::is_open(int handle) const { return file_of(handle) != nullptr; }

bool Dos::is_device(int handle) const {
  const OpenFile* f = file_of(handle);
  return f != nullptr && (f->kind == OpenFile::kConsole || f->kind == OpenFile::kNull);
}

int Dos::lowest_free_handle() const {
  for (int h = 0; h < kHandles; ++h)
    if (handles_[h] < 0) return h;
  return -1;
}

// Nothing is reserved here: the entry stays free until the caller fills it in.
int Dos::new_open_file() {
  for (int i = 0; i < kOpenFiles; ++i)
    if (files_[i].kind == OpenFile::kFree) return i;
  return -1;
}

// ---- keyboard ---------------------------------------------------------------------

int Dos::console_input() {
  for (;;) {
    // The queue is tested before the end of input, so keys already waiting are still delivered
    // after input has ended.
    if (!machine_.keyboard.empty()) return machine_.keyboard.pop();
    if (machine_.keys_ended()) return -1;
    machine_.idle_wait();
  }
}

int Dos::next_key() { return console_input(); }

int Dos::keyboard_status() {
  if (machine_.keyboard.empty()) machine_.idle_wait();
  // The second test sees a key that arrived during the wait. The key stays queued for
  // console_input.
  return machine_.keyboard.empty() ? 0 : 0xFF;
}

// Going through handle 1 makes the echo follow that handle when force_dup points it elsewhere.
void Dos::echo(const char* text, size_t n) { write(1, text, n); }

int Dos::line_input(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // One byte is kept for the terminator. With size 1 there is no room at all, yet Enter is still
  // awaited.
  const int room = size - 1;
  int length = 0;
  bool any_key = false;
  // Two-byte characters take two columns and are taken back whole.
  auto last_width = [&]() {
    // The width has to be found by walking from the start, since a trail byte can have the value
    // of a lead byte or of a plain character. For 41h 83h 5Ch the steps are 1 and 2, so the 5Ch
    // goes together with its 83h.
    int i = 0, width = 1;
    while (i < length) {
      uint8_t b = static_cast<uint8_t>(buffer[i]);
      width = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < length ? 2 : 1;
      i += width;
    }
    return width;
  };
  for (;;) {
    int key = next_key();
    if (key < 0) {
      if (!any_key) return -1;
      break;   // input ended in the middle of a line: what was typed counts
    }
    any_key = true;
    if (key == 0x0D) {
      echo("\r\n", 2);
      break;
    }
    if (key == 0x08 || key == 0x7F) {
      if (length == 0) continue;
      int width = last_width();
      length -= width;
      // BS only moves the cursor, so the cells are overwritten with blanks and the cursor is moved
      // back again.
      echo(width == 2 ? "\b\b  \b\b" : "\b \b", width == 2 ? 6 : 3);
      continue;
    }
    if (key == 0x1B) {   // ESC: the line is given up and typed again
      while (length > 0) {
        int width = last_width();
        length -= width;
        echo(width == 2 ? "\b\b  \b\b" : "\b \b", width == 2 ? 6 : 3);
      }
      continue;
    }
    if (key < 0x20) continue;   // other control codes (cursor keys among them)
    const uint8_t b = static_cast<uint8_t>(key);
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      // The trail is taken before the room is checked, so a character that does not fit is dropped
      // whole; otherwise its trail would come round as a key of its own. If input ends here the
      // lone lead byte is dropped and the line so far is returned.
      int trail = next_key();
      if (trail < 0) break;
      if (length + 2 > room) continue;
      buffer[length++] = static_cast<char>(b);
      buffer[length++] = static_cast<char>(trail);
      echo(buffer + length - 2, 2);
      continue;
    }
    if (length + 1 > room) continue;   // full: neither stored nor echoed
    buffer[length++] = static_cast<char>(b);
    echo(buffer + length - 1, 1);
  }
  buffer[length] = '\0';
  return length;
}

// ---- handles -----------------------------------------------------------------------

int Dos::open(const char* name, unsigned flags) {
  if (name == nullptr || *name == '\0') return -1;
  if ((flags & (kRead | kWrite)) == 0) flags |= kRead;
  const std::string path = with_slashes(name);
  // Both tables are checked before the disk is asked, so a full table cannot leave a file created
  // or emptied without a handle to it.
  int handle = lowest_free_handle();
  int index = new_open_file();
  if (handle < 0 || index < 0) return -1;

  OpenFile file;
  file.references = 1;
  file.readable = flags & kRead;
  file.writable = flags & kWrite;
  Device device = device_of(path);
  if (device != Device::kNone) {
    file.kind = device == Device::kConsole ? OpenFile::kConsole : OpenFile::kNull;
  } else {
    unsigned disk_flags = 0;
    if (file.readable) disk_flags |= Disk::kRead;
    if (file.writable) disk_flags |= Disk::kWrite;
    if (flags & kCreate) disk_flags |= Disk::kCreate;
    if (flags & kTruncate) disk_flags |= Disk::kTruncate;
    if (flags & kAppend) disk_flags |= Disk::kAppend;
    int number = disk_->open(dos_find_name(*disk_, path), disk_flags);
    if (number < 0) return -1;
    file.kind = OpenFile::kDisk;
    file.file = number;
  }
  // The tables change only after the open has succeeded; a failure above leaves them as they were.
  files_[index] = file;
  handles_[handle] = static_cast<int8_t>(index);
  return handle;
}

int Dos::close(int handle) {
  OpenFile* f = file_of(handle);
  if (f == nullptr) return -1;
  handles_[handle] = -1;
  // Only the last handle to go closes the disk's file and frees the entry.
  if (--f->references <= 0) {
    if (f->kind == OpenFile::kDisk) disk_->close(f->file);
    *f = OpenFile{};
  }
  return 0;
}

int Dos::dup(int handle) {
  OpenFile* f = file_of(handle);
  int copy = lowest_free_handle();
  if (f == nullptr || copy < 0) return -1;
  handles_[copy] = handles_[handle];
  ++f->references;
  return copy;
}

int Dos::force_dup(int handle, int target) {
  OpenFile* f = file_of(handle);
  if (f == nullptr || target < 0 || target >= kHandles) return -1;
  // Without this test the close below could free the very entry that is about to be shared.
  if (target == handle) return 0;
  // If the target already shares this entry, the close only lowers the count, since the source
  // handle still holds a reference. Copying handle 1 onto 2 at the start takes the count from 3 to
  // 2 and back to 3.
  if (handles_[target] >= 0) close(target);
  handles_[target] = handles_[handle];
  ++f->references;
  return 0;
}

int Dos::write(int handle, const void* data, size_t count) {
  OpenFile* f = file_of(handle);
  if (f == nullptr || !f->writable || (data == nullptr && count > 0)) return -1;
  // The result is an int, so a larger request is cut to what it can report without turning
  // negative.
  count = std::min<size_t>(count, INT_MAX);
  if (count == 0) return 0;
  switch (f->kind) {
    case OpenFile::kConsole:
      machine_.console.write(static_cast<const uint8_t*>(data), count);
      return static_cast<int>(count);
    case OpenFile::kNull:
      return static_cast<int>(count);
    case OpenFile::kDisk: {
      DiskWrite result = disk_->write(f->file, data, count);
      // A short write reports the bytes that got through; -1 is returned only when none did, and
      // the kind of error is not passed on.
      return result.written > 0 ? static_cast<int>(result.written) : -1;
    }
    default:
      return -1;
  }
}

int Dos::read_console(uint8_t* data, size_t count) {
  // The console hands out one edited line at a time, ending in CR LF.
  if (console_line_used_ >= console_line_.size()) {
    char line[128];
    int n = line_input(line, sizeof line);
    // Zero means the end of input. An empty line cannot be mistaken for it, since that still
    // yields CR LF.
    if (n < 0) return 0;
    console_line_.assign(line, static_cast<size_t>(n));
    console_line_ += "\r\n";
    console_line_used_ = 0;
  }
  // The rest of a line is kept for the next read, whichever console handle it uses. If "AB" is
  // typed and 3 bytes are asked for, this read gives "AB" and CR, and the next gives LF without
  // waiting for a key.
  size_t n = std::min(count, console_line_.size() - console_line_used_);
  std::memcpy(data, console_line_.data() + console_line_used_, n);
  console_line_used_ += n;
  return static_cast<int>(n);
}

int Dos::read(int handle, void* data, size_t count) {
  OpenFile* f = file_of(handle);
  if (f == nullptr || !f->readable || data == nullptr) return -1;
  count = std::min<size_t>(count, INT_MAX);
  if (count == 0) return 0;
  switch (f->kind) {
    case OpenFile::kConsole:
      return read_console(static_cast<uint8_t*>(data), count);
    case OpenFile::kNull:
      return 0;
    case OpenFile::kDisk:
      return disk_->read(f->file, data, count);
    default:
      return -1;
  }
}

int64_t Dos::seek(int handle, int64_t offset, int whence) {
  OpenFile* f = file_of(handle);
  if (f == nullptr) return -1;
  // Devices have no position, so a seek on one succeeds and reports 0.
  if (f->kind != OpenFile::kDisk) return 0;
  return disk_->seek(f->file, offset, whence);
}

int Dos::file_datetime(int handle, uint16_t* date, uint16_t* time) {
  OpenFile* f = file_of(handle);
  if (f == nullptr || f->kind != OpenFile::kDisk) return -1;
  DiskEntry entry;
  if (!disk_->file_info(f->file, entry)) return -1;
  uint16_t d, t;
  pack_date_time(entry.modified_seconds, &d, &t);
  if (date) *date = d;
  if (time) *time = t;
  return 0;
}

// ---- directory ------------------------------------------------------------------------

int Dos::find_first(const char* pattern, FoundFile* found) {
  if (pattern == nullptr || found == nullptr) return -1;
  std::string dir, mask;
  split_path(with_slashes(pattern), &dir, &mask);
  // A pattern that ends in a slash names a directory but no files.
  if (mask.empty()) return -1;
  const std::string pattern11 = eleven(mask);

  std::vector<std::pair<std::string, FoundFile>> hits;
  for (const DiskEntry& e : disk_->list(dir)) {
    const std::string& name = e.name;
    if (e.kind != DiskEntry::kRegular) continue;
    // The fit test comes first because it bounds the length for the copy into entry.name below.
    if (!dos_name_fits(name) || !matches(pattern11, eleven(name))) continue;
    FoundFile entry;
    for (size_t i = 0; i < name.size(); ++i) entry.name[i] = upper(name[i]);
    entry.attribute = kAttributeArchive;
    pack_date_time(e.modified_seconds, &entry.date, &entry.time);
    // The size field has 32 bits; a larger file shows as FFFFFFFFh instead of wrapping to a small
    // size.
    entry.size = static_cast<uint32_t>(std::min<uint64_t>(e.size, UINT32_MAX));
    hits.emplace_back(name, entry);
  }
  // By the name found, then by the name on the disk: the spellings of one
  // name stand together, the first in byte order (the one that opening the
  // upper-case name finds) first, and only it is shown.
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    const int found = std::strcmp(a.second.name, b.second.name);
    return found != 0 ? found < 0 : a.first < b.first;
  });
  Search search;
  for (const auto& hit : hits) {
    if (!search.entries.empty() && std::strcmp(search.entries.back().name, hit.second.name) == 0)
      continue;
    search.entries.push_back(hit.second);
  }
  if (search.entries.empty()) return -1;

  // A free slot is taken if there is one, else the slot with the lowest id. Whoever held that
  // search gets -1 from the next find_next, because its id is no longer found.
  Search* slot = &searches_[0];
  for (Search& s : searches_) {
    if (s.id == 0) { slot = &s; break; }
    if (s.id < slot->id) slot = &s;   // all busy: the oldest search gives way
  }
  *slot = std::move(search);
  slot->id = next_search_id_++;
  // Zero marks a free slot and an unset search, so the counter skips it when it wraps.
  if (next_search_id_ == 0) next_search_id_ = 1;
  found->search = slot->id;
  // The first hit is delivered by the same path as the rest, which needs found->search set
  // beforehand.
  return find_next(found);
}

int Dos::find_next(FoundFile* found) {
  if (found == nullptr || found->search == 0) return -1;
  for (Search& s : searches_) {
    if (s.id != found->search) continue;
    if (s.next >= s.entries.size()) {
      // Running off the end frees the slot, so further calls with this id also give -1.
      s = Search{};
      return -1;
    }
    uint32_t id = s.id;
    *found = s.entries[s.next++];
    // The copy has overwritten the caller's search id with the stored entry's 0; without putting
    // it back the next call would fail.
    found->search = id;
    return 0;
  }
  return -1;
}

FreeSpace Dos::free_space() {
  DiskSpace space = disk_->space();
  if (space.bytes_per_sector == 0 || space.sectors_per_cluster == 0)
    return free_space_for(space.available_bytes);
  // Widened to 64 bits before multiplying. With 512-byte sectors, 4 to a cluster, and 1,000,000
  // bytes available, the cluster is 2048 bytes and the answer 488; the part cluster is left out.
  const uint64_t cluster = uint64_t{space.bytes_per_sector} * space.sectors_per_cluster;
  return {static_cast<uint16_t>(std::min(space.available_bytes / cluster, kMaxClusters)),
          space.sectors_per_cluster, space.bytes_per_sector};
}

FreeSpace Dos::free_space_for(uint64_t available_bytes) {
  // One sector a cluster, the sector the smallest power of two that numbers
  // the bytes available in 65535 clusters: the product is those bytes, to
  // the byte below 65536 (and so at the 100,000 the log asks for, which is
  // even), and never wraps 32 bits.
  FreeSpace space;
  space.sectors_per_cluster = 1;
  // For 100,000 bytes, size 1 would need 100,000 clusters, so it doubles to 2 and stops at 50,000.
  // The limit of 32768 also protects the 16-bit variable: one more doubling would wrap it to 0 and
  // the division would fail.
  uint16_t bps = 1;
  while (bps < kLargestSector && available_bytes / bps > kMaxClusters) bps = static_cast<uint16_t>(bps * 2);
  space.bytes_per_sector = bps;
  // The cap takes effect only once the sector has reached 32768 bytes, above 2,147,450,880 bytes
  // available.
  space.clusters = static_cast<uint16_t>(std::min(available_bytes / bps, kMaxClusters));
  return space;
}

// ---- clock ----------------------------------------------------------------------------

int64_t Dos::time_seconds() { return machine_.clock.epoch_seconds(); }

void Dos::local_time(int64_t seconds, DosDateTime* out) const {
  if (out == nullptr) return;
  struct tm tm{};
  // A time that cannot be shown gives the defaults of DosDateTime, 1 January 1980 at midnight.
  if (!machine_.calendar.civil_time(seconds, tm)) {
    *out = DosDateTime{};
    return;
  }
  out->year = tm.tm_year + 1900;
  // The month stays counted from 0, as date_time_text indexes its table with it; pack_date_time
  // adds the 1.
  out->month = tm.tm_mon;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  out->weekday = tm.tm_wday;
}

void Dos::date_time_text(int64_t seconds, char out[26]) const {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  DosDateTime t;
  local_time(seconds, &t);
  // The text is exactly 25 characters and a terminator. The clamps keep the table indices in range
  // and each number within its width, so that the line end is not cut off.
  std::snprintf(out, 26, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[std::clamp(t.weekday, 0, 6)],
                kMonths[std::clamp(t.month, 0, 11)], std::clamp(t.day, 0, 99),
                std::clamp(t.hour, 0, 99), std::clamp(t.minute, 0, 99),
                std::clamp(t.second, 0, 99), std::clamp(t.year, 0, 9999));
}

void Dos::pack_date_time(int64_t seconds, uint16_t* date, uint16_t* time) const {
  DosDateTime t;
  local_time(seconds, &t);
  uint16_t d, h;
  // The packed year is a 7-bit count from 1980, so 1980 to 2107 is all it can hold; times outside
  // are pinned to the nearest end.
  if (t.year < 1980) {
    d = (1 << 5) | 1;   // 1980-01-01
    h = 0;
  } else if (t.year > 2107) {
    d = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    h = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
  } else {
    // 5 April 1993 packs as 13 in the year bits, 4 in the month and 5 in the day, giving 1A85h.
    d = static_cast<uint16_t>(((t.year - 1980) << 9) | ((t.month + 1) << 5) | t.day);
    // Five bits are left for the seconds, so they are stored halved and an odd second is lost:
    // 14:03:27 gives 706Dh, which reads back as 14:03:26.
    h = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  }
  if (date) *date = d;
  if (time) *time = h;
}

}  // namespace pc98
