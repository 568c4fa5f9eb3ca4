// A day at the station on the virtual clock: 24 hours of machine time in one
// operating cycle, run through the program's entry point, with traffic at
// random in both directions (received codes at the line's pace with random
// gaps, shifts, stray codes and framing errors; transmissions typed by the
// operator and ended with the end mark), automatic CQ sequences with the
// keys of their pauses, and shift keys.  At the end:
//   - the log holds every received and every sent character, in order,
//     between the right banners;
//   - the heap in use after the 24th hour is what it was after the first,
//     within the allocator's rounding;
//   - the tick ran exactly 100 times a second for the whole cycle.
// The expected log is built beside the run: received codes decoded here with
// their own shift state, typed keys put through the line-break rule.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "control_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kenbey_test {
namespace {

constexpr int64_t kHour = 3600 * kSecond;
constexpr int64_t kRunLength = 24 * kHour;
constexpr int64_t kTickPeriod = 10 * kMillisecond;
// Both moments are taken between two actions, with the harness's queues
// empty; what is left is the allocator's own rounding.
constexpr int64_t kHeapSlack = 4 * 1024;

// The automatic CQ of this run: one CQ text a transmission, three
// transmissions, pauses of five seconds.
constexpr char kSettings[] = "autocq=0\r\nrepeat_line=1\r\nrepeat_cont=3\r\nrepeat_intv=4\r\n;\r\n";
constexpr int kRepeatCont = 3;

int64_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

// The station's tick, counted on its way in (a probe on IR0's vector).
uint64_t TicksDelivered = 0;
void counting_tick() {
  ++TicksDelivered;
  kenbey::tick_handler();
}

// ITA2 as the station reads it (the figures case without bell, WRU and the
// national positions); 0 gives nothing.  LTRS 1Fh, FIGS 1Bh.
constexpr char kLetters[32] = {0,   'E', 0,   'A', ' ', 'S', 'I', 'U', '\r', 'D', 'R',
                               'J', 'N', 'F', 'C', 'K', 'T', 'Z', 'L', 'W',  'H', 'Y',
                               'P', 'Q', 'O', 'B', 'G', 0,   'M', 'X', 'V',  0};
constexpr char kFigures[32] = {0,   '3', 0,   '-', ' ', '\'', '8', '7', '\r', 0,   '4',
                               0,   ',', 0,   ':', '(', '5',  '+', ')', '2',  0,   '6',
                               '0', '1', '9', '?', 0,   0,    '.', '/', '=',  0};
constexpr uint8_t kLtrs = 0x1F, kFigs = 0x1B;

// The far station's text: what its keys can send.
constexpr char kAirAlphabet[] = "EEEETTTAAOOINNSSHRDLUCMWFYGPBVKXJQZ     \r0123456789-',:()+?./=";
// The operator's keys in transmit mode (no control keys, no ! | \ ESC): some
// without a code on the line, lower case as well.
constexpr char kTypedAlphabet[] =
    "ETAOINSHRDLUCMWFYGPBVKXJQZetaoinshrdlu       0123456789,.-?/=()'+:@#";

// What the capture stores for one character.
void put_logged(std::string& log, char c) {
  log += c;
  if (c == '\r') log += '\n';
}

class Decoder {
 public:
  void letters() { figures_ = false; }
  void figures() { figures_ = true; }
  bool in_figures() const { return figures_; }
  void decode(uint8_t code, std::string& log) {
    code &= 0x1F;
    if (code == kLtrs) return letters();
    if (code == kFigs) return figures();
    char c = (figures_ ? kFigures : kLetters)[code];
    if (c != 0) put_logged(log, c);
  }

 private:
  bool figures_ = false;
};

// The transmit path's line breaks: a carriage return ends a line; from the
// 70th position a blank ends it; the 80th position starts a new one.  The
// end mark goes out three times.
class LineBreaker {
 public:
  void put(char c, std::string& log) {
    ++column_;
    if (c == '\r') {
      emit(c, log);
      column_ = 0;
    } else if (column_ < 70) {
      emit(c, log);
    } else if (column_ >= 80) {
      emit('\r', log);
      column_ = 1;
      emit(c, log);
    } else if (c == ' ') {
      emit('\r', log);
      column_ = 0;
    } else {
      emit(c, log);
    }
  }

 private:
  static void emit(char c, std::string& log) {
    for (int i = 0; i < (c == '\\' ? 3 : 1); ++i) put_logged(log, c);
  }
  int column_ = 0;
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A stored text as a slot key queues it: line feeds as returns, capitals, up
// to the terminator or the end mark.
std::string slot_keys(int k) {
  std::string keys;
  for (const char* p = kenbey::macro_slot(k); *p != 0; ++p) {
    char c = *p == '\n' ? '\r' : upper(*p);
    keys += c;
    if (c == '\\') break;
  }
  return keys;
}

// The log with each banner (and its own line breaks) replaced by a marker:
// <START>, <RX>, <TX>, <STOP>.  Anything else is traffic.
std::string with_markers(const std::string& log) {
  struct Banner {
    const char* text;
    int column;
    const char* after;
    const char* marker;
  } const banners[] = {{" KENBEY START  ", 3, "", "<START>"},
                       {" KENBEY STOP   ", 3, "\r\n\r\n", "<STOP>"},
                       {" RX MODE ", 4, "\r\n", "<RX>"},
                       {" TX MODE ", 4, "\r\n", "<TX>"}};
  std::string out;
  out.reserve(log.size());
  size_t i = 0;
  while (i < log.size()) {
    bool matched = false;
    if (log.compare(i, 5, "\r\n\r\n*") == 0 && i + 4 + 79 <= log.size() && log[i + 4 + 78] == '*') {
      const std::string line = log.substr(i + 4, 79);
      for (const Banner& b : banners) {
        std::string after = b.after;
        if (line.compare(b.column, std::strlen(b.text), b.text) != 0) continue;
        if (log.compare(i + 4 + 79, after.size(), after) != 0) continue;
        out += b.marker;
        i += 4 + 79 + after.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += log[i++];
  }
  return out;
}

std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// The operator and the far station for a day, driven from the machine's
// yield points as its keyboard (with the scripted keys behind it).
class DayAtTheStation : public pc98::KeyInput {
 public:
  explicit DayAtTheStation(TestStation& station) : station_(station), random_(19930405) {
    expected_.reserve(8 << 20);
    expected_ = "<START><RX>";
    watch_ports(true);
  }

  // pc98::KeyInput
  void poll(pc98::Machine& machine) override {
    observe();
    act();
    station_.keys.poll(machine);
  }
  int64_t next_due_ns() override {
    int64_t wake = wake_ns_ > station_.now() ? wake_ns_ : pc98::kNever;
    return std::min(station_.keys.next_due_ns(), wake);
  }
  bool ended() override { return station_.keys.ended(); }

  const std::string& expected() const { return expected_; }
  bool finished() const { return phase_ == Phase::kDone; }
  uint64_t expected_ticks() const {
    return static_cast<uint64_t>((tick_masked_ns_ - tick_loaded_ns_) / kTickPeriod);
  }
  int64_t cycle_length() const { return tick_masked_ns_ - tick_loaded_ns_; }
  int64_t heap_growth() const { return heap_at_end_ - heap_after_first_hour_; }
  int tick_slips() const { return tick_slips_; }
  int64_t first_slip_ns() const { return first_slip_ns_; }

  // Tallies, so that a quiet day cannot pass for a busy one.
  int received_codes = 0, typed_keys = 0, transmissions = 0, auto_sequences = 0,
      pause_keys = 0, pause_bursts = 0;

 private:
  enum class Phase { kStarting, kIdle, kReceiving, kTransmitting, kAutoCq, kSettling, kDone };

  int64_t now() { return station_.now(); }
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  int64_t uniform_ns(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int64_t character_ns() { return station_.machine.usart.character_ns(); }

  // The tick is taken when counter 0 gets its count and given back when IR0
  // is masked again; the probe goes onto the vector before the first edge.
  // The ports are watched only around those two moments (every OUT of the
  // day through a hook would cost more than the station's own work).
  void watch_ports(bool on) {
    if (!on) {
      station_.machine.port_write_hook = nullptr;
      return;
    }
    station_.machine.port_write_hook = [this](uint16_t port, uint8_t value) {
      on_port_write(port, value);
    };
  }
  void on_port_write(uint16_t port, uint8_t value) {
    if (port == 0x71 && ++counter0_bytes_ % 2 == 0 &&
        station_.machine.vectors[0x08] == kenbey::tick_handler) {
      station_.machine.vectors[0x08] = counting_tick;
      tick_loaded_ns_ = now();
      tick_counter_at_load_ = kenbey::TickCounter;
      TicksDelivered = 0;
      pending_unwatch_ = true;   // not from inside the hook itself
    }
    if (port == 0x02 && (value & 0x01) && tick_loaded_ns_ >= 0 && tick_masked_ns_ < 0)
      tick_masked_ns_ = now();
  }

  // At every yield: the tick against the clock, and the harness's records
  // emptied (a day of them would fill the heap).
  void observe() {
    if (pending_unwatch_) {
      pending_unwatch_ = false;
      watch_ports(false);
    }
    if (++observations_ % 1024 == 0) {
      station_.line.sent.clear();
      station_.line.control_history.clear();
      station_.buzzer.events.clear();
    }
    if (tick_loaded_ns_ < 0 || tick_masked_ns_ >= 0) return;
    // Edges due by now; the one at this very instant may not be in yet.
    uint64_t due = static_cast<uint64_t>((now() - tick_loaded_ns_) / kTickPeriod);
    bool slipped = TicksDelivered > due || TicksDelivered + 1 < due ||
                   static_cast<uint8_t>(kenbey::TickCounter - tick_counter_at_load_) !=
                       static_cast<uint8_t>(TicksDelivered);
    if (slipped && tick_slips_++ == 0) first_slip_ns_ = now();
  }

  bool receiver_idle() {
    return station_.line.pending() == 0 && kenbey::ReceiveRing.put == kenbey::ReceiveRing.get &&
           !station_.machine.usart.rx_ready();
  }

  // Codes from the far station from `start` on, no later than `room` allows
  // with every gap at its longest; returns a time by which the last one has
  // been read.
  int64_t inject_burst(int64_t start, int count, int64_t room, int64_t longest_gap) {
    int64_t at = start;
    const int64_t end = start + room;
    for (int i = 0; i < count; ++i) {
      uint8_t codes[4];
      int n = 0;
      if (chance(0.08)) {
        codes[n++] = static_cast<uint8_t>(uniform(0, 31));   // a stray code, shifts and 00h among them
      } else {
        char c = kAirAlphabet[uniform(0, sizeof kAirAlphabet - 2)];
        int letter = static_cast<int>(std::find(kLetters, kLetters + 32, c) - kLetters);
        int figure = static_cast<int>(std::find(kFigures, kFigures + 32, c) - kFigures);
        bool in_letters = letter < 32, in_figures = figure < 32;   // a blank or a return: both
        bool figures = decoder_.in_figures();
        if (!in_figures && figures) codes[n++] = kLtrs, figures = false;
        if (!in_letters && !figures) codes[n++] = kFigs, figures = true;
        if (chance(0.03)) codes[n++] = figures ? kFigs : kLtrs;   // a shift repeated
        codes[n++] = static_cast<uint8_t>(in_letters ? letter : figure);
        if (c == '\r' && chance(0.7)) codes[n++] = 0x02;   // its line feed: nothing to show
      }
      if (at + n * (character_ns() + longest_gap) > end) break;
      for (int k = 0; k < n; ++k) {
        station_.line.inject_at(at, codes[k], chance(0.02));
        decoder_.decode(codes[k], expected_);
        ++received_codes;
        at += character_ns() + (chance(0.3) ? uniform_ns(0, longest_gap) : 0);
      }
    }
    return at + 5 * kTickPeriod;
  }

  // The operator's transmission: typed keys (now and then the CQ text with
  // Ctrl-A) from `start` on, then the end mark.
  void type_transmission(int64_t start) {
    expected_ += "<TX>";
    LineBreaker breaker;
    int64_t at = start;
    int length = chance(0.1) ? 0 : uniform(1, chance(0.2) ? 400 : 80);
    for (int i = 0; i < length; ++i) {
      std::string key;
      std::string queued;
      if (chance(0.02)) {
        key = "\x01";
        queued = slot_keys(0);
      } else if (chance(0.04)) {
        key = queued = "\r";
      } else {
        key = std::string(1, kTypedAlphabet[uniform(0, sizeof kTypedAlphabet - 2)]);
        queued = std::string(1, upper(key[0]));
      }
      station_.type_at(at, key);
      for (char c : queued) breaker.put(c, expected_);
      ++typed_keys;
      at += chance(0.02) ? uniform_ns(2 * kSecond, 40 * kSecond) : uniform_ns(60, 400) * kMillisecond;
    }
    station_.type_at(at, "\\");
    breaker.put('\\', expected_);
    expected_ += "<RX>";
    ++transmissions;
  }

  void expect_auto_transmission() {
    expected_ += "<TX>";
    LineBreaker breaker;
    for (char c : slot_keys(0) + slot_keys(6) + "\\") breaker.put(c, expected_);
  }

  void rest(int64_t low, int64_t high) { wake_ns_ = now() + uniform_ns(low, high); }

  void idle_gap() {
    if (chance(0.03)) rest(5 * 60 * kSecond, 30 * 60 * kSecond);
    else if (chance(0.2)) rest(10 * kSecond, 120 * kSecond);
    else rest(200 * kMillisecond, 10 * kSecond);
  }

  void act() {
    bool transmitting = kenbey::LineDirection != 0;
    bool turned_to_receive = was_transmitting_ && !transmitting;
    bool turned_to_transmit = !was_transmitting_ && transmitting;
    was_transmitting_ = transmitting;

    switch (phase_) {
      case Phase::kStarting:
        // The cycle is up: receive mode has begun once the R has sounded.
        if (tick_loaded_ns_ >= 0 && wake_ns_ < 0) wake_ns_ = now() + 3 * kSecond;
        if (wake_ns_ >= 0 && now() >= wake_ns_) {
          decoder_.letters();
          phase_ = Phase::kIdle;
        }
        break;

      case Phase::kIdle:
        if (now() < wake_ns_) break;
        if (heap_after_first_hour_ < 0 && now() - tick_loaded_ns_ >= kHour)
          heap_after_first_hour_ = heap_in_use();
        if (now() - tick_loaded_ns_ >= kRunLength) {
          heap_at_end_ = heap_in_use();
          // ESC in the middle of a tick period, so that the count is sharp.
          int64_t at = tick_loaded_ns_ + ((now() - tick_loaded_ns_) / kTickPeriod + 2) * kTickPeriod +
                       kTickPeriod / 2;
          station_.type_at(at, "\x1b" "x\r");
          watch_ports(true);   // for the end of the tick
          expected_ += "<STOP>";
          phase_ = Phase::kDone;
          break;
        }
        start_action();
        break;

      case Phase::kReceiving:
        if (now() >= wake_ns_ && receiver_idle()) {
          phase_ = Phase::kIdle;
          idle_gap();
        }
        break;

      case Phase::kTransmitting:
        // The line engine turns to transmit, and back to receive once the
        // end mark has gone.
        if (turned_to_transmit) seen_transmit_ = true;
        if (seen_transmit_ && turned_to_receive) {
          decoder_.letters();
          phase_ = Phase::kIdle;
          rest(300 * kMillisecond, 5 * kSecond);
        }
        break;

      case Phase::kAutoCq:
        if (turned_to_transmit) expect_auto_transmission();
        if (!turned_to_receive) break;
        decoder_.letters();
        expected_ += "<RX>";
        if (++auto_transmission_ == kRepeatCont) {
          settle(3 * kSecond);   // no pause after the last: R, one second, receive mode
          break;
        }
        pause_action();
        break;

      case Phase::kSettling:
        if (now() >= wake_ns_ && receiver_idle()) {
          phase_ = Phase::kIdle;
          idle_gap();
        }
        break;

      case Phase::kDone:
        break;
    }
  }

  void settle(int64_t ns) {
    phase_ = Phase::kSettling;
    wake_ns_ = now() + ns;
  }

  void start_action() {
    int pick = uniform(0, 99);
    if (pick < 45) {
      phase_ = Phase::kReceiving;
      wake_ns_ = inject_burst(now(), uniform(1, 120), 10 * 60 * kSecond, 3 * kSecond);
    } else if (pick < 75) {
      station_.type("^");
      type_transmission(now() + uniform_ns(0, 3 * kSecond));
      phase_ = Phase::kTransmitting;
      seen_transmit_ = false;
    } else if (pick < 87) {
      station_.type("\x02");
      auto_transmission_ = 0;
      ++auto_sequences;
      phase_ = Phase::kAutoCq;
    } else if (pick < 93) {
      // The operator corrects the shift between two bursts.
      bool figures = chance(0.5);
      station_.type(figures ? (chance(0.5) ? "F" : "f") : (chance(0.5) ? "L" : "l"));
      if (figures) decoder_.figures(); else decoder_.letters();
      rest(100 * kMillisecond, 2 * kSecond);
    } else {
      idle_gap();
    }
  }

  // A pause of the automatic CQ (five seconds from the turn to receive):
  // an answer from the far station, ! or ^, or nothing.
  void pause_action() {
    int pick = uniform(0, 99);
    if (pick < 45) {
      inject_burst(now() + 300 * kMillisecond, uniform(1, 15), 3300 * kMillisecond, 400 * kMillisecond);
      ++pause_bursts;
    } else if (pick < 60) {
      station_.type_at(now() + 300 * kMillisecond, "!");
      ++pause_keys;
      settle(4 * kSecond);
    } else if (pick < 75) {
      station_.type_at(now() + 300 * kMillisecond, "^");
      ++pause_keys;
      type_transmission(now() + uniform_ns(500 * kMillisecond, 4 * kSecond));
      phase_ = Phase::kTransmitting;
      seen_transmit_ = false;
    }
  }

  TestStation& station_;
  std::mt19937_64 random_;
  std::string expected_;
  Decoder decoder_;
  Phase phase_ = Phase::kStarting;
  int64_t wake_ns_ = -1;
  bool was_transmitting_ = false;
  bool seen_transmit_ = false;
  int auto_transmission_ = 0;

  uint32_t observations_ = 0;
  int counter0_bytes_ = 0;
  bool pending_unwatch_ = false;
  int64_t tick_loaded_ns_ = -1;
  int64_t tick_masked_ns_ = -1;
  uint8_t tick_counter_at_load_ = 0;
  int tick_slips_ = 0;
  int64_t first_slip_ns_ = -1;

  int64_t heap_after_first_hour_ = -1;
  int64_t heap_at_end_ = -1;
};

using LongRun = ControlTest;

TEST_F(LongRun, DayOfTrafficIsLoggedWholeWithFlatHeapAndExactTicks) {
  station.write_file("kenbey.cfg", kSettings);
  station.write_file("day.rty", "TITLE\r\nA day on the air\r\n");
  station.clock.limit_ns = kRunLength + 2 * kHour;
  const std::string log_file = log_name();   // the day the run starts on
  DayAtTheStation day(station);
  station.machine.attach_keys(&day);
  // Nobody looks at the screen all day.
  station.machine.attach_display(nullptr);
  station.type("1\r");

  EXPECT_EQ(run_program({"q0qqq"}), 0);
  ASSERT_TRUE(day.finished());

  // The tick: exactly one delivery per 10 ms of the cycle.
  EXPECT_GE(day.cycle_length(), kRunLength);
  EXPECT_EQ(TicksDelivered, day.expected_ticks());
  EXPECT_EQ(day.tick_slips(), 0) << "first at " << day.first_slip_ns() << " ns";

  EXPECT_LT(day.heap_growth(), kHeapSlack);

  EXPECT_GT(day.received_codes, 20000);
  EXPECT_GT(day.typed_keys, 10000);
  EXPECT_GT(day.auto_sequences, 50);
  EXPECT_GT(day.pause_bursts, 20);
  EXPECT_GT(day.pause_keys, 20);

  std::string log = with_markers(station.read_file(log_file));
  const std::string& expected = day.expected();
  auto [at_log, at_expected] = std::mismatch(log.begin(), log.end(), expected.begin(), expected.end());
  if (at_log != log.end() || at_expected != expected.end()) {
    size_t at = static_cast<size_t>(at_log - log.begin());
    size_t from = at > 300 ? at - 300 : 0;
    ADD_FAILURE() << "the log differs at byte " << at << " of " << log.size() << " (expected "
                  << expected.size() << ")\n  log:      ..." << printable(log.substr(from, 400))
                  << "\n  expected: ..." << printable(expected.substr(from, 400));
  }
  std::printf("[ day      ] %d codes received, %d keys typed in %d transmissions, %d automatic "
              "sequences; %llu ticks; log %zu bytes; heap %+lld bytes\n",
              day.received_codes, day.typed_keys, day.transmissions, day.auto_sequences,
              static_cast<unsigned long long>(TicksDelivered), log.size(),
              static_cast<long long>(day.heap_growth()));
}

}  // namespace
}  // namespace kenbey_test
