// The transmitter of the software terminal unit: keying and codes from the
// machine's thread, audio samples out on the thread that plays them.
//
// The machine (producer) keys the tones, hands over each code as its
// character starts on the 8251A, and unkeys.  The player (consumer) turns
// that into samples: a sound device's callback with render(), which takes
// each command as it finds it; or a file writer on the machine's thread with
// render_until(), which places each command at its own machine time.  While
// keyed the tones are mark, with the characters in between; after an unkey
// the characters already handed over are finished, then the tones end, and
// the player reports the machine time at which the last tone sample plays.
// Both directions go through lock-free rings: the player never waits and
// never allocates.
//
// A keying can be cut from any thread (the line when its output is lost,
// the keying's watchdog): the player falls silent at its next block,
// whatever it still holds of that keying, and ignores the commands of it
// still on their way; a stream opened again after a loss therefore starts
// silent.  A cut keying reports no end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/spsc_ring.h"
#include "modem/modem_settings.h"
#include "modem/modulator.h"

namespace host {

class TransmitAudio {
 public:
  // The tones' end, reported by the player.
  struct Ended {
    uint32_t generation = 0;   // which keying it ends
    int64_t played_at_ns = 0;  // when the last tone sample has been played
  };

  explicit TransmitAudio(const modem::ModemSettings& settings, float amplitude = 0.5f);

  int sample_rate() const { return rate_; }

  // ---- the machine's thread ----
  // Tones on from machine time at_ns; each keying has a new generation.
  bool key(int64_t at_ns);
  // A character starts (only while keyed).
  bool code(uint8_t code, int64_t at_ns);
  // Tones off once the characters handed over have been sent.
  bool unkey(int64_t at_ns);
  // New tones (mark, shift, reverse) from the next keying on; given while the
  // transmitter is off.
  bool retune(const modem::ModemSettings& settings);
  uint32_t generation() const { return generation_.load(std::memory_order_relaxed); }
  // ---- any thread ----
  // The keyings so far go nowhere (see above).
  void cut() { cut_through_.store(generation(), std::memory_order_release); }
  bool take_ended(Ended& out) { return ended_.pop(out); }
  // Commands refused because the player had fallen far behind.
  uint64_t refused() const { return refused_; }

  // ---- the player ----
  // A sound device: n samples of which the first plays at machine time
  // first_plays_at_ns; commands take effect at the start of the block.
  void render(float* out, size_t n, int64_t first_plays_at_ns);
  // A file: the tone samples up to machine time until_ns (at most max),
  // every command at its own time; while the transmitter is off time passes
  // without samples.  Returns how many samples it wrote.
  size_t render_until(int64_t until_ns, float* out, size_t max);
  // The player is sounding (keyed, or ending).
  bool sounding() const { return state_ != State::kSilent; }

 private:
  enum class Kind : uint8_t { kKey, kCode, kUnkey, kRetune };
  struct Command {
    Kind kind = Kind::kKey;
    uint8_t code = 0;
    uint32_t generation = 0;
    int64_t at_ns = 0;
    modem::ModemSettings tones{};   // kRetune
  };
  enum class State : uint8_t { kSilent, kKeyed, kEnding };

  bool push(const Command& c);
  void apply(const Command& c, int64_t at_ns);
  // The player: falls silent if the keying it plays has been cut.
  void take_cut();
  bool is_cut(uint32_t generation) const {
    return static_cast<int32_t>(generation - cut_seen_) <= 0;
  }
  int64_t sample_time(int64_t k) const { return zero_ns_ + k * 1'000'000'000 / rate_; }
  void rebase();

  int rate_;
  float amplitude_;
  // Producer side (generation_ is read by cut() on any thread).
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint32_t> cut_through_{0};
  uint64_t refused_ = 0;
  SpscRing<Command, 1024> commands_;
  SpscRing<Ended, 64> ended_;

  // Player side.
  modem::Modulator modulator_;
  State state_ = State::kSilent;
  uint32_t playing_generation_ = 0;
  uint32_t cut_seen_ = 0;   // keyings up to this one are cut
  // render_until's time line: sample k of the tones plays at zero_ns_ + k / rate.
  int64_t zero_ns_ = 0;
  int64_t k_ = 0;
};

}  // namespace host
