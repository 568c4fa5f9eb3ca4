#include "host/tu/transmit_audio.h"

#include <algorithm>

namespace host {

TransmitAudio::TransmitAudio(const modem::ModemSettings& settings, float amplitude)
    : rate_(settings.sample_rate), amplitude_(amplitude), modulator_(settings, amplitude) {}

bool TransmitAudio::push(const Command& c) {
  if (commands_.push(c)) return true;
  ++refused_;
  return false;
}

bool TransmitAudio::key(int64_t at_ns) {
  const uint32_t next = generation() + 1;
  generation_.store(next, std::memory_order_relaxed);
  return push(Command{Kind::kKey, 0, next, at_ns});
}

bool TransmitAudio::code(uint8_t code, int64_t at_ns) {
  return push(Command{Kind::kCode, code, generation(), at_ns});
}

bool TransmitAudio::unkey(int64_t at_ns) {
  return push(Command{Kind::kUnkey, 0, generation(), at_ns});
}

bool TransmitAudio::retune(const modem::ModemSettings& settings) {
  Command c{Kind::kRetune, 0, generation(), 0};
  c.tones = settings;
  c.tones.sample_rate = rate_;
  return push(c);
}

// ---- the player ---------------------------------------------------------------

void TransmitAudio::take_cut() {
  const uint32_t through = cut_through_.load(std::memory_order_acquire);
  if (through == cut_seen_) return;
  cut_seen_ = through;
  if (state_ == State::kSilent || !is_cut(playing_generation_)) return;
  // What the modulator still holds of the cut keying goes too.
  modulator_ = modem::Modulator(modulator_.settings(), amplitude_);
  state_ = State::kSilent;
}

void TransmitAudio::apply(const Command& c, int64_t at_ns) {
  // A cut keying's commands go nowhere; new tones are taken all the same.
  if (c.kind != Kind::kRetune && is_cut(c.generation)) return;
  switch (c.kind) {
    case Kind::kKey:
      if (state_ == State::kSilent) {
        zero_ns_ = at_ns;
        k_ = 0;
      }
      state_ = State::kKeyed;
      playing_generation_ = c.generation;
      break;
    case Kind::kCode:
      // A code for a transmitter that is off goes nowhere.
      if (state_ != State::kSilent) modulator_.send(c.code);
      break;
    case Kind::kUnkey:
      if (state_ == State::kKeyed && c.generation == playing_generation_) state_ = State::kEnding;
      break;
    case Kind::kRetune:
      // The modulator holds no buffers: building it allocates nothing.
      if (state_ == State::kSilent) modulator_ = modem::Modulator(c.tones, amplitude_);
      break;
  }
}

void TransmitAudio::rebase() {
  // A whole second of samples is exactly a second: the time line stays exact
  // and its numbers small.
  while (k_ >= rate_) {
    k_ -= rate_;
    zero_ns_ += 1'000'000'000;
  }
}

void TransmitAudio::render(float* out, size_t n, int64_t first_plays_at_ns) {
  take_cut();
  Command c;
  while (commands_.pop(c)) apply(c, first_plays_at_ns);
  size_t i = 0;
  while (i < n) {
    if (state_ == State::kSilent) {
      std::fill(out + i, out + n, 0.0f);
      return;
    }
    if (state_ == State::kKeyed) {
      modulator_.generate(out + i, n - i);
      return;
    }
    // Ending: the characters handed over play to their end, sample by sample.
    if (!modulator_.busy()) {
      const int64_t at = first_plays_at_ns + static_cast<int64_t>(i) * 1'000'000'000 / rate_;
      ended_.push(Ended{playing_generation_, at});
      state_ = State::kSilent;
      continue;
    }
    modulator_.generate(out + i, 1);
    ++i;
  }
}

size_t TransmitAudio::render_until(int64_t until_ns, float* out, size_t max) {
  take_cut();
  size_t produced = 0;
  Command c;
  while (produced < max) {
    if (state_ == State::kSilent) {
      // Off: the next keying, once its time has come, starts a time line.
      if (!commands_.peek(c) || c.at_ns > until_ns) break;
      apply(c, c.at_ns);
      commands_.drop();
      continue;
    }
    const int64_t t = sample_time(k_);
    if (commands_.peek(c) && c.at_ns <= t) {
      apply(c, t);
      commands_.drop();
      continue;
    }
    if (state_ == State::kEnding && !modulator_.busy()) {
      ended_.push(Ended{playing_generation_, t});
      state_ = State::kSilent;
      continue;
    }
    if (t >= until_ns) break;
    // Up to the next command or to until_ns, whichever comes first; one at a
    // time while ending, to stop at the end of the last character.
    int64_t next_ns = until_ns;
    if (commands_.peek(c)) next_ns = std::min(next_ns, c.at_ns);
    int64_t count = 1;
    if (state_ == State::kKeyed) {
      const int64_t d = next_ns - zero_ns_;
      const int64_t first_after = (d * rate_ + 999'999'999) / 1'000'000'000;
      count = std::max<int64_t>(1, first_after - k_);
    }
    count = std::min<int64_t>(count, static_cast<int64_t>(max - produced));
    modulator_.generate(out + produced, static_cast<size_t>(count));
    produced += static_cast<size_t>(count);
    k_ += count;
    rebase();
  }
  return produced;
}

}  // namespace host
