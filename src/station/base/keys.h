// The keys as the station reads them.  The machine's keyboard buffer shows
// only its first key; while a long text waits for room to be queued, the
// station must see a ! behind other keys, so it takes the waiting keys into
// a small store of its own, in order.  Every key read of an operating cycle
// goes through here, so that keys taken ahead keep their place.
#pragma once
#include <cstdint>

namespace kenbey {

// Keys taken out of the keyboard buffer and not yet read, oldest first.
constexpr int kKeyAheadRoom = 256;
struct KeyAheadStore {
  uint8_t keys[kKeyAheadRoom];
  int16_t first;   // index of the oldest key
  int16_t count;
};
extern KeyAheadStore KeyAhead;

// 1 when a key waits (taken ahead, or in the keyboard buffer), else 0.  Asks
// the keyboard when none is taken ahead: a platform call, so the tick goes on.
int key_waiting();
// The next key, waiting for one; -1 once standard input has ended for good.
int key_read();
// Waits for a key and reads it without echo, writing out the traffic capture
// whenever enough is pending.  It asks the keyboard on every pass, so an
// ended standard input (the terminal gone, which also stops the program)
// only keeps it waiting.
int key_wait_flushing();
// Takes every key waiting in the keyboard buffer into KeyAhead.  When `key`
// is among the keys taken ahead, drops it and every key before it and
// returns 1; the keys after it stay for the next reads.  Else 0.
int keys_take_through(uint8_t key);
// One line from the keyboard with the console's echo and editing (Backspace
// or DEL takes back a character, ESC the whole line, Return ends it; other
// control codes are ignored), flushing the capture while it waits.  Stores at
// most size - 1 characters and a terminator.  Returns the length (-1, as
// the console's line input, should a read report the end of standard input
// before any key).
int key_line_input(char* buffer, int size);

}  // namespace kenbey
