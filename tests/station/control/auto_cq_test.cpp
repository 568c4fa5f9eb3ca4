// The automatic CQ and beacon on the virtual clock: counts in the header,
// the pauses and their keys, the settings.
#include "control_fixture.h"

#include <memory>

#include "host/tu/audio_io.h"
#include "host/tu/audio_line.h"
#include "support/timed_ptt.h"

namespace kenbey_test {
namespace {

constexpr int kHeaderRow = 0;
constexpr int kHeaderColumn = 29;   // video column of the 18-character field
constexpr int kFieldLength = 18;

// Runs the automatic CQ against its 18-character header field. auto_cq() does not return until the
// sequence is over, so a test arms its keys beforehand and the display's present hook types them
// from inside the running call.
class AutoCqTest : public CycleTest {
 protected:
  void SetUp() override {
    CycleTest::SetUp();
    screen.on_present = [this] {
      if (awaited_field_.empty()) return;
      // The whole field must match, padding included; a text that is only similar leaves the keys
      // waiting.
      if (station.text_at(kHeaderRow, kHeaderColumn, kFieldLength) != awaited_field_) return;
      station.type(keys_then_);
      // Disarms the hook, so later frames with the same text do not type the keys again.
      awaited_field_.clear();
    };
  }
  // Forgets what the header showed so far: the next history starts from the
  // field as it stands now.
  void watch_header() {
    // The old rows and the reference text go together: header_history() can recognise leftover
    // frames only by the text the field had at this moment.
    screen.rows[kHeaderRow].clear();
    header_before_ = station.text_at(kHeaderRow, kHeaderColumn, kFieldLength);
  }
  // The field's texts since watch_header, those equal to its text then
  // before the first change left out.
  std::vector<std::string> header_history() const {
    std::vector<std::string> history = screen.field_history(kHeaderRow, kHeaderColumn, kFieldLength);
    // Only the leading run is dropped. With a blank field at the start, the blank that closes a
    // sequence stays in the result, while a run that never touches the header gives an empty list.
    size_t first = 0;
    while (first < history.size() && history[first] == header_before_) ++first;
    return {history.begin() + static_cast<ptrdiff_t>(first), history.end()};
  }
  // Types keys the first time the header shows the text.
  void type_when_header_shows(const std::string& field, const std::string& keys) {
    // Holds one request at a time; a second call before the first has fired replaces it.
    awaited_field_ = field;
    keys_then_ = keys;
  }
  int count_of(const std::string& text, const std::string& part) const {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

 private:
  std::string header_before_;
  std::string awaited_field_;
  std::string keys_then_;
};

std::string cq_transmission() { return kFixtureCq + kFixtureCq + kFixtureCq + "\r"; }

// Shared by both functions below, so each call overwrites the last result. Callers building a list
// copy each text into a std::string before the next call. %2d keeps both forms at 18 characters
// for numbers up to 99.
char field[32];
const char* transmission_field(int count) {
  std::snprintf(field, sizeof field, "[AUTO CQ MODE %2d ]", count);
  return field;
}
const char* pause_field(int count, int countdown) {
  std::snprintf(field, sizeof field, "[AUTO MODE %2d-%2d ]", count, countdown);
  return field;
}

TEST_F(AutoCqTest, DefaultsMakeFiveTransmissionsWithCountedPauses) {
  watch_header();
  int64_t start = station.now();
  EXPECT_EQ(kenbey::auto_cq(), 0);
  std::vector<std::string> expected;
  // A pause carries the number of the transmission just sent, and none follows the last one: 5
  // transmissions, 4 * 21 pause steps and the final blank make 90 texts.
  for (int count = 5; count >= 1; --count) {
    expected.push_back(transmission_field(count));
    if (count > 1)
      for (int countdown = 21; countdown >= 1; --countdown) expected.push_back(pause_field(count, countdown));
  }
  expected.push_back(std::string(kFieldLength, ' '));
  EXPECT_EQ(header_history(), expected);
  std::string sent = sent_text();
  EXPECT_EQ(sent, cq_transmission() + cq_transmission() + cq_transmission() + cq_transmission() +
                      cq_transmission());
  // Four pauses of 21 seconds at least.
  EXPECT_GE(station.now() - start, 4 * 21 * kSecond);
  EXPECT_EQ(kenbey::LineDirection, 0);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "*--- TX MODE ---"), 5);
  EXPECT_EQ(count_of(log, "*--- RX MODE ---"), 5);
}

TEST_F(AutoCqTest, KeysInAPause) {
  struct Case {
    const char* name;
    std::string key;
    int result;
  } cases[] = {{"! ends the sequence in receive mode", "!", 0},
               {"^ ends it and asks for transmit mode", "^", 1}};
  // Both cases run on one station, so the sent codes and the header reference are taken afresh
  // each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station.line.sent.clear();
    watch_header();
    // The first pause counts 21, 20, 19, so the key arrives on its third step.
    type_when_header_shows(pause_field(5, 19), c.key);
    EXPECT_EQ(kenbey::auto_cq(), c.result);
    EXPECT_EQ(sent_text(), cq_transmission());   // no further transmission
    std::vector<std::string> history = header_history();
    EXPECT_EQ(history.back(), std::string(kFieldLength, ' '));
    // The text just before the blank is the step at which the key was typed: no further step was
    // shown.
    EXPECT_EQ(history[history.size() - 2], pause_field(5, 19));
    // Holds for ^ as well: auto_cq() only reports the wish in its result and leaves the line in
    // receive.
    EXPECT_EQ(kenbey::LineDirection, 0);
  }
}

TEST_F(AutoCqTest, AnotherKeyInAPauseIsLostAndShortensItByOneStepWithoutItsSecond) {
  AutoCqSettings.repeat_cont = 2;
  // A pause has repeat_intv + 1 steps, here 4, 3, 2, 1. The x typed at 3 uses up step 2, so the
  // history goes from 3 straight to 1.
  AutoCqSettings.repeat_intv = 3;
  watch_header();
  type_when_header_shows(pause_field(2, 3), "x");
  EXPECT_EQ(kenbey::auto_cq(), 0);
  EXPECT_EQ(header_history(),
            (std::vector<std::string>{transmission_field(2), pause_field(2, 4), pause_field(2, 3),
                                      pause_field(2, 1), transmission_field(1),
                                      std::string(kFieldLength, ' ')}));
  EXPECT_EQ(station.machine.keyboard.size(), 0u);
}

TEST_F(AutoCqTest, SettingsShapeTheSequence) {
  struct Case {
    const char* name;
    // Field order as the cases show it: beacon switch, repeat_line, repeat_cont, repeat_intv.
    kenbey::AutoCqSettingsStore settings;
    std::string sent;
    std::vector<std::string> header;
  } cases[] = {
      {"repeat_cont 1: one transmission, no pause", {0, 3, 1, 20}, cq_transmission(),
       {transmission_field(1), std::string(kFieldLength, ' ')}},
      {"repeat_cont 0: nothing at all", {0, 3, 0, 20}, "", {}},
      {"repeat_line 0: the line break alone", {0, 0, 1, 20}, "\r",
       {transmission_field(1), std::string(kFieldLength, ' ')}},
      {"repeat_intv 0: pauses of one step", {0, 1, 2, 0}, kFixtureCq + "\r" + kFixtureCq + "\r",
       {transmission_field(2), pause_field(2, 1), transmission_field(1),
        std::string(kFieldLength, ' ')}},
      {"the beacon: slot 0 once, DE and the call, a return", {1, 3, 1, 20},
       kFixtureCq + "DE Q0QQQ \r", {"[AUTO BEACON   1 ]", std::string(kFieldLength, ' ')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station.line.sent.clear();
    watch_header();
    AutoCqSettings = c.settings;
    int64_t start = station.now();
    EXPECT_EQ(kenbey::auto_cq(), 0);
    EXPECT_EQ(sent_text(), c.sent);
    EXPECT_EQ(header_history(), c.header);
    EXPECT_EQ(station.text_at(kHeaderRow, kHeaderColumn, kFieldLength), std::string(kFieldLength, ' '));
    // Checked for every case, so even repeat_cont 0, which sends nothing, takes this time; the
    // bound allows 10 ms less than a full second.
    EXPECT_GE(station.now() - start, 990 * kMillisecond);   // the closing second
    EXPECT_EQ(kenbey::LineDirection, 0);
  }
}

TEST_F(AutoCqTest, KeysDuringATransmissionAreDropped) {
  AutoCqSettings.repeat_cont = 1;
  // With a single transmission there is no pause to act on ! or ^, so all three copies go out, the
  // result stays 0 and the keys are gone by the time auto_cq() returns.
  type_when_header_shows(transmission_field(1), "!^x");
  EXPECT_EQ(kenbey::auto_cq(), 0);
  EXPECT_EQ(sent_text(), cq_transmission());
  EXPECT_EQ(station.machine.keyboard.size(), 0u);
}

TEST_F(AutoCqTest, AbandonKeyBehindAnotherDropsTheCopiesOfALongCqText) {
  // 400 copies of the CQ text: more than the transmit text holds, some
  // forty minutes of line time.
  AutoCqSettings.repeat_line = 400;
  AutoCqSettings.repeat_cont = 1;
  // The x in front makes sure that ! is found even when it is not the first key waiting.
  station.type_at(station.now() + 60 * kSecond, "x!");
  EXPECT_EQ(kenbey::auto_cq(), 0);
  let_line_finish();
  std::string sent = sent_text();
  EXPECT_LT(station.now(), 3 * 60 * kSecond);
  // At 45.45 baud a character takes about 165 ms, so the minute before the key carries some 360 of
  // them; 1000 leaves room for what was already under way.
  EXPECT_LT(sent.size(), 1000u);
  EXPECT_EQ(sent.substr(0, kFixtureCq.size()), kFixtureCq);
}

TEST_F(AutoCqTest, CtrlBInReceiveModeAndCaretInAPauseSwitchToTransmit) {
  AutoCqSettings.repeat_intv = 5;
  // Typed ahead, so receive_mode() finds it waiting and starts the automatic CQ.
  station.type("\x02");
  type_when_header_shows(pause_field(5, 4), "^");
  EXPECT_EQ(kenbey::receive_mode(), 0);
  // auto_cq() itself ends with the line in receive, so the turn to transmit happens after it has
  // returned 1.
  EXPECT_NE(kenbey::LineDirection, 0);
  EXPECT_EQ(sent_text().substr(0, cq_transmission().size()), cq_transmission());
}

// ---- the transmitter's keying through the closing R ---------------------------------

class NoInput : public host::AudioSource {
 public:
  int sample_rate() const override { return 8000; }
  // Never delivers a sample: the line needs a source, but this test only looks at sending.
  size_t read(float*, size_t, int64_t) override { return 0; }
};

// The automatic CQ on the software terminal unit, its tones into a file.
class AutoCqKeyingTest : public AutoCqTest {
 protected:
  void SetUp() override {
    std::string error;
    auto sink = host::open_file_sink(station.directory.path() + "/tx.wav", 8000, error);
    ASSERT_TRUE(sink) << error;
    modem::ModemSettings tones;
    tones.sample_rate = 8000;
    audio_ = std::make_unique<host::AudioLine>(station.clock, tones, std::make_unique<NoInput>(),
                                               std::move(sink), std::make_unique<kenbey_test::TimedPtt>(station.clock, ptt));
    ASSERT_TRUE(audio_->start(error)) << error;
    // Attached before the base SetUp, so that the common preparation already runs on the audio
    // line.
    station.machine.attach_line(audio_.get());
    AutoCqTest::SetUp();
  }
  void TearDown() override {
    AutoCqTest::TearDown();
    // The machine keeps a plain pointer to its line, so it must be given the other line before
    // audio_ is destroyed.
    station.machine.attach_line(&station.line);
    audio_.reset();
  }
  std::vector<std::pair<bool, int64_t>> ptt;

 private:
  std::unique_ptr<host::AudioLine> audio_;
};

TEST_F(AutoCqKeyingTest, PttDropsWhenTheLineTurnsToReceiveNotAfterTheClosingR) {
  MorseSpeed = 20;
  AutoCqSettings.repeat_line = 1;
  AutoCqSettings.repeat_cont = 1;
  station.buzzer.events.clear();
  EXPECT_EQ(kenbey::auto_cq(), 0);
  ASSERT_EQ(ptt.size(), 2u);
  ASSERT_TRUE(ptt[0].first);
  ASSERT_FALSE(ptt[1].first);
  // R (.-.) is the last Morse letter: its three elements close the buzzer's events.
  const auto& buzz = station.buzzer.events;
  ASSERT_GE(buzz.size(), 6u);
  // Each element is one sound-on and one sound-off event, so the three of R are the last six and
  // the sixth from the end is its start. Keying and buzzer times both come from the station's
  // clock and can be compared directly.
  const int64_t r_starts = buzz[buzz.size() - 6].second;
  const int64_t r_ends = buzz.back().second;
  ASSERT_TRUE(buzz[buzz.size() - 6].first);
  EXPECT_GT(ptt[0].second, 0);
  EXPECT_LT(ptt[1].second, r_ends) << "PTT stayed on through the closing R";
  EXPECT_LE(ptt[1].second, r_starts + 50 * kMillisecond)
      << "PTT dropped " << (ptt[1].second - r_starts) / kMillisecond << " ms into R";
}

}  // namespace
}  // namespace kenbey_test
