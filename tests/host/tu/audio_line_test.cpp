// The software terminal unit on a virtual clock: the transmitter through an
// output file (decoded back with the demodulator), the PTT recorded, the
// receiver from an in-memory radio and from files, and the 8251A model
// driving it all.
#include "host/tu/audio_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <functional>
#include <string>
#include <algorithm>
#include <utility>
#include <vector>

#include "host/tu/audio_io.h"
#include "host/tu/audio_settings.h"
#include "host/terminal/tuning_view.h"
#include "host/tu/front_panel.h"
#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "modem/wav_format.h"
#include "pc98/machine.h"
#include "pc98/virtual_clock.h"
#include "support/harness.h"
#include "support/ita2_text.h"
#include "support/spot_client.h"
#include "support/timed_ptt.h"

namespace {

using kenbey_test::kMillisecond;
using kenbey_test::kSecond;

constexpr int kRate = 8000;
// One character: 7.5 bits at 45.45 baud, a little over 165 ms.
constexpr int64_t kCharacterNs = 165'100'000;

modem::ModemSettings tones(int rate = kRate) {
  modem::ModemSettings s;
  s.sample_rate = rate;
  return s;
}

const std::vector<uint8_t> kText = {0x1F, 0x0A, 0x15, 0x0A, 0x15, 0x04, 0x1B, 0x17, 0x13, 0x01};

// A radio in memory: the samples play from machine time 0 on at the rate,
// whatever the receiver does.
class MemorySource : public host::AudioSource {
 public:
  MemorySource(int rate, std::vector<float> samples) : rate_(rate), samples_(std::move(samples)) {}
  int sample_rate() const override { return rate_; }
  size_t read(float* out, size_t max, int64_t now_ns) override {
    const size_t due = std::min(samples_.size(), static_cast<size_t>(now_ns / (kSecond / rate_)));
    const size_t n = std::min(max, due - position_);
    std::copy_n(samples_.begin() + static_cast<long>(position_), n, out);
    position_ += n;
    return n;
  }
  bool ended() const override { return position_ == samples_.size(); }

 private:
  int rate_;
  std::vector<float> samples_;
  size_t position_ = 0;
};

// Audio as a transmitter makes it: mark, the groups of codes back to back
// with `gap` seconds of mark between groups, and a second of mark after.
std::vector<float> modulate(const std::vector<std::vector<uint8_t>>& groups, double lead_s,
                            double gap_s) {
  modem::Modulator mod(tones());
  std::vector<float> out;
  auto run = [&](size_t n) {
    std::vector<float> block(n);
    mod.generate(block.data(), n);
    out.insert(out.end(), block.begin(), block.end());
  };
  run(static_cast<size_t>(lead_s * kRate));
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) run(static_cast<size_t>(gap_s * kRate));
    for (uint8_t c : groups[g]) mod.send(c);
    while (mod.busy()) run(1);
  }
  run(kRate);
  return out;
}

std::vector<uint8_t> decode(const std::vector<float>& samples, int rate,
                            std::vector<bool>* framing = nullptr) {
  modem::Demodulator demod(tones(rate));
  demod.process(samples.data(), samples.size());
  demod.finish();
  std::vector<uint8_t> codes;
  modem::DecodedCode d;
  while (demod.take(d)) {
    codes.push_back(d.code);
    if (framing) framing->push_back(d.framing_error);
  }
  return codes;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A WAV file's samples, read with the streaming parser.
std::vector<float> read_wav(const std::string& path, int& rate) {
  const std::string bytes = slurp(path);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  modem::WavHeaderParser parser;
  const size_t header = parser.feed(p, bytes.size());
  EXPECT_EQ(parser.state(), modem::WavHeaderParser::State::kDone) << parser.error();
  rate = parser.format().rate;
  size_t data = bytes.size() - header;
  if (parser.data_bytes() >= 0) {
    EXPECT_EQ(static_cast<size_t>(parser.data_bytes()), data) << "the length in the header";
    data = std::min(data, static_cast<size_t>(parser.data_bytes()));
  }
  std::vector<float> samples(data / parser.format().frame_bytes());
  modem::convert_frames(p + header, samples.size(), parser.format(), samples.data());
  return samples;
}

// 16-bit little-endian samples, and the same as a WAV file of known length.
std::string pcm_bytes(const std::vector<float>& samples) {
  std::string bytes;
  for (float v : samples) {
    const auto s = static_cast<uint16_t>(modem::to_int16(v));
    bytes += static_cast<char>(s & 0xFF);
    bytes += static_cast<char>(s >> 8);
  }
  return bytes;
}

std::string wav_bytes(const std::vector<float>& samples, int rate) {
  uint8_t header[modem::kWavHeaderBytes];
  modem::wav_header_16bit_mono(header, rate, static_cast<uint32_t>(2 * samples.size()));
  return std::string(reinterpret_cast<const char*>(header), sizeof header) + pcm_bytes(samples);
}

// One writer of a named pipe: opens it (its reader is there), writes the
// bytes as the pipe takes them, `between` run after each try, at most
// `tries` of them; how many bytes went in, or -1 where it could not open.
ssize_t write_to_pipe(const std::string& path, const std::string& bytes, int tries,
                      const std::function<void()>& between) {
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer < 0) return -1;
  size_t written = 0;
  for (int i = 0; i < tries && written < bytes.size(); ++i) {
    const ssize_t k = ::write(writer, bytes.data() + written, bytes.size() - written);
    if (k > 0) written += static_cast<size_t>(k);
    between();
  }
  ::close(writer);
  return static_cast<ssize_t>(written);
}

void write_wav(const std::string& path, const std::vector<float>& samples, int rate) {
  std::ofstream(path, std::ios::binary) << wav_bytes(samples, rate);
}

// A virtual clock whose wait ends for the line's wake deadline, as the real
// clock's does: a deadline already past returns at once, and time moves on
// only by the little that a pass of a busy loop takes.
class WatchingClock : public pc98::VirtualClock {
 public:
  void wait_until(int64_t deadline_ns) override {
    if (watched) {
      const int64_t wake = watched->wake_by_ns();
      if (wake <= now_ns() && deadline_ns > now_ns()) {
        ++at_once;
        advance(kPassNs);
        return;
      }
      deadline_ns = std::min(deadline_ns, wake);
    }
    pc98::VirtualClock::wait_until(deadline_ns);
  }
  static constexpr int64_t kPassNs = 10'000;
  host::WaitSource* watched = nullptr;
  int64_t at_once = 0;   // waits that returned at once for the line
};

struct Rig {
  explicit Rig(std::unique_ptr<host::AudioSource> input,
               const std::string& out_name = "out.wav") {
    out_path = directory.path() + "/" + out_name;
    std::string error;
    auto sink = host::open_file_sink(out_path, kRate, error);
    EXPECT_TRUE(sink) << error;
    auto keying = std::make_unique<kenbey_test::TimedPtt>(clock, ptt);
    radio = keying.get();
    line = std::make_unique<host::AudioLine>(clock, tones(), std::move(input), std::move(sink),
                                             std::move(keying));
    EXPECT_TRUE(line->start(error)) << error;
  }
  // Machine time passes with a yield point every 10 ms; received codes are
  // collected.
  void run_for(int64_t ns) {
    const int64_t end = clock.now_ns() + ns;
    while (clock.now_ns() < end) {
      clock.advance(std::min<int64_t>(10 * kMillisecond, end - clock.now_ns()));
      line->poll();
      pc98::ReceivedCode code;
      while (line->receive(code)) {
        received.push_back(code.code);
        framing.push_back(code.framing_error);
      }
    }
  }
  bool run_until_ptt_off(int64_t max_ns) {
    for (int64_t t = 0; t < max_ns && line->ptt_on(); t += 10 * kMillisecond) run_for(10 * kMillisecond);
    return !line->ptt_on();
  }
  // One transmission of kText at the line's pace, keyed and then unkeyed
  // (the receiver switched on again).
  void transmit_text() {
    line->set_controls(true, true, false, false);
    line->poll();
    run_for(300 * kMillisecond);
    for (uint8_t code : kText) {
      line->send(code);
      run_for(kCharacterNs);
    }
    line->set_controls(false, false, true, true);
  }

  kenbey_test::TempDirectory directory;
  WatchingClock clock;
  std::vector<std::pair<bool, int64_t>> ptt;
  kenbey_test::TimedPtt* radio = nullptr;  // owned by the line
  std::string out_path;
  std::unique_ptr<host::AudioLine> line;
  std::vector<uint8_t> received;
  std::vector<bool> framing;
};

bool mod_room(const modem::Modulator& m) { return m.queued() < modem::Modulator::kQueueSize; }

std::unique_ptr<host::AudioSource> silence() { return std::make_unique<MemorySource>(kRate, std::vector<float>{}); }

// ---- transmitter ----------------------------------------------------------------

TEST(AudioLineTransmit, KeyedCodesComeOutAsTonesAndPttDropsAfterTheLastSample) {
  // RTS drops a while after the last character, or while it is still on the
  // air (the characters handed over are finished all the same).
  for (const int64_t rts_off_after_last : {2 * kCharacterNs, int64_t{0}}) {
    SCOPED_TRACE("RTS off " + std::to_string(rts_off_after_last / kMillisecond) + " ms after the last start");
    Rig rig(silence());
    rig.run_for(100 * kMillisecond);
    rig.line->set_controls(true, true, false, false);
    const int64_t keyed_at = rig.clock.now_ns();
    EXPECT_TRUE(rig.ptt.empty()) << "keyed at the next yield point, not inside the command write";
    rig.line->poll();
    ASSERT_EQ(rig.ptt, (std::vector<std::pair<bool, int64_t>>{{true, keyed_at}}));

    rig.run_for(500 * kMillisecond);  // the station's half second of carrier
    for (size_t i = 0; i < kText.size(); ++i) {
      rig.line->send(kText[i]);
      rig.run_for(i + 1 < kText.size() ? kCharacterNs : rts_off_after_last);
    }
    rig.line->set_controls(true, false, false, false);
    const int64_t unkeyed_at = rig.clock.now_ns();
    ASSERT_TRUE(rig.run_until_ptt_off(2 * kSecond));
    ASSERT_EQ(rig.ptt.size(), 2u);
    const int64_t ptt_off_at = rig.ptt[1].second;
    rig.line.reset();  // the WAV file gets its lengths

    int rate = 0;
    const std::vector<float> audio = read_wav(rig.out_path, rate);
    EXPECT_EQ(rate, kRate);
    std::vector<bool> framing;
    EXPECT_EQ(decode(audio, rate, &framing), kText);
    EXPECT_EQ(framing, std::vector<bool>(kText.size(), false));
    // The tones last from the keying to the end of the last character and
    // no longer; PTT drops once they have been played, at the next yield.
    const int64_t tones_end = keyed_at + static_cast<int64_t>(audio.size()) * kSecond / kRate;
    const int64_t last_character_end = unkeyed_at - rts_off_after_last + kCharacterNs;
    EXPECT_NEAR(static_cast<double>(tones_end),
                static_cast<double>(std::max(unkeyed_at, last_character_end)), 2.0 * kMillisecond);
    EXPECT_GE(ptt_off_at, tones_end);
    EXPECT_LE(ptt_off_at, tones_end + 10 * kMillisecond);
  }
}

TEST(AudioLineTransmit, MomentOfRtsKeysNothingAndCodesWithoutRtsGoNowhere) {
  Rig rig(silence());
  rig.run_for(50 * kMillisecond);
  // The 8251A's set-up: RTS raised and dropped again within the same moment.
  rig.line->set_controls(false, true, false, false);
  rig.line->set_controls(false, false, true, true);
  rig.run_for(200 * kMillisecond);
  // TxEN without RTS: the chip sends, the transmitter is off.
  rig.line->set_controls(true, false, false, true);
  rig.line->send(0x0A);
  rig.run_for(500 * kMillisecond);
  EXPECT_TRUE(rig.ptt.empty());
  rig.line.reset();
  int rate = 0;
  EXPECT_TRUE(read_wav(rig.out_path, rate).empty()) << "nothing is written while unkeyed";
}

TEST(AudioLineTransmit, RawOutputHoldsOneTransmissionAfterTheOther) {
  Rig rig(silence(), "out.raw");
  for (int transmission = 0; transmission < 2; ++transmission) {
    rig.transmit_text();
    ASSERT_TRUE(rig.run_until_ptt_off(kSecond));
    rig.run_for(3 * kSecond);  // off the air: nothing written
  }
  rig.line.reset();
  const std::string bytes = slurp(rig.out_path);
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::vector<float> audio(bytes.size() / 2);
  modem::convert_frames(reinterpret_cast<const uint8_t*>(bytes.data()), audio.size(),
                        modem::SampleFormat::raw16(kRate), audio.data());
  const int64_t expected = 2 * (300 * kMillisecond + static_cast<int64_t>(kText.size()) * kCharacterNs);
  EXPECT_NEAR(static_cast<double>(audio.size()) / kRate, static_cast<double>(expected) / kSecond, 0.01);
  std::vector<uint8_t> twice = kText;
  twice.insert(twice.end(), kText.begin(), kText.end());
  EXPECT_EQ(decode(audio, kRate), twice);
}

// ---- receiver -------------------------------------------------------------------

TEST(AudioLineReceive, DecodesOnlyWhileTheReceiverIsEnabled) {
  const std::vector<uint8_t> before = {0x1F, 0x01, 0x03, 0x01, 0x03};  // sent while off
  const std::vector<uint8_t> after = kText;
  // 1 s of mark, the first group (about 0.8 s), 3 s of mark, the second.
  Rig rig(std::make_unique<MemorySource>(kRate, modulate({before, after}, 1.0, 3.0)));
  rig.run_for(3 * kSecond);
  EXPECT_EQ(host::tuning_field(rig.line->tuning_reading()), "") << "no tuning aid while not receiving";
  rig.line->set_controls(false, false, true, true);
  rig.run_for(3500 * kMillisecond);  // into the second group
  // The tuning aid: a clean signal on the set tones, locked on.
  const std::string tuning = host::tuning_field(rig.line->tuning_reading());
  EXPECT_NE(tuning.find("·"), std::string::npos) << tuning;
  EXPECT_GE(std::atoi(tuning.c_str() + tuning.find(" Q") + 2), 10) << tuning;
  // Our own modulator keeps its phase continuous: decided by whole characters.
  EXPECT_EQ(tuning.substr(tuning.size() - 3), "◉") << tuning;
  ASSERT_NE(rig.line->spectrum(), nullptr);
  rig.run_for(3 * kSecond);
  EXPECT_EQ(rig.received, after);
  EXPECT_EQ(rig.framing, std::vector<bool>(after.size(), false));
  EXPECT_EQ(host::tuning_field(rig.line->tuning_reading()), "") << "the input is over: nothing to tune";
}

// The skimmer beside the main receiver: a station calling CQ 900 Hz below
// the set tones is spotted to a logged-in client and to the spots file, a
// client that never reads holds nothing up, and the main receiver copies its
// own signal alone.
std::vector<float> main_signal_and_a_cq() {
  std::vector<float> audio = modulate({kText, kText, kText}, 1.0, 1.0);
  modem::ModemSettings other = tones();
  other.mark_hz = 1225;
  modem::Modulator cq(other, 0.5f);
  const std::vector<uint8_t> codes = kenbey_test::codes_of("CQ CQ DE QA2BBB QA2BBB K\r");
  size_t next = 0;
  std::vector<float> block(kRate / 10);
  for (size_t at = kRate / 2; at + block.size() <= audio.size(); at += block.size()) {
    while (next < codes.size() && mod_room(cq) && cq.send(codes[next])) ++next;
    cq.generate(block.data(), block.size());
    for (size_t i = 0; i < block.size(); ++i) audio[at + i] = 0.5f * (audio[at + i] + block[i]);
  }
  while (audio.size() < 12u * kRate) audio.push_back(0.0f);
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.003f);
  for (float& v : audio) v += noise(rng);
  return audio;
}

TEST(AudioLineReceive, TheSkimmerSpotsACqBesideTheMainSignal) {
  Rig rig(std::make_unique<MemorySource>(kRate, main_signal_and_a_cq()));
  host::SkimSettings skim;
  skim.spots = "127.0.0.1:0";
  skim.spots_file = rig.directory.path() + "/spots.txt";
  skim.spotter = "QZ9ZZ";
  auto feed = std::make_unique<host::SkimmerFeed>();
  std::string error;
  ASSERT_TRUE(feed->open(skim, error)) << error;
  rig.line->skim_with(std::move(feed));
  const uint16_t port = rig.line->skimmer_feed()->server().local_port();
  SpotClient reader(port), sleeper(port, 1024);
  reader.say("QB3CCC\r\n");
  sleeper.say("QC4DDD\r\n");
  rig.line->set_controls(false, false, true, true);
  for (int i = 0; i < 1200; ++i) {
    rig.run_for(10 * kMillisecond);
    reader.read();
  }
  std::vector<uint8_t> three = kText;
  for (int i = 0; i < 2; ++i) three.insert(three.end(), kText.begin(), kText.end());
  EXPECT_EQ(rig.received, three) << "the main receiver copies its own signal alone";
  EXPECT_NE(reader.got.find("Hello QB3CCC"), std::string::npos) << reader.got;
  const size_t spot = reader.got.find("DX de QZ9ZZ-#:");
  ASSERT_NE(spot, std::string::npos) << reader.got;
  const std::string line = reader.got.substr(spot, reader.got.find("\r\n", spot) - spot);
  double khz = 0;
  char call[16] = {};
  ASSERT_EQ(std::sscanf(line.c_str() + 14, "%lf %15s", &khz, call), 2) << line;
  EXPECT_NEAR(khz, 1.225, 0.010) << line;  // no CAT: the audio tone's frequency
  EXPECT_STREQ(call, "QA2BBB");
  EXPECT_EQ(slurp(skim.spots_file), line + "\n");
  EXPECT_EQ(rig.line->skimmer_feed()->spots(), 1);
  int signals = 0;
  for (const auto& s : rig.line->skimmer()->signals()) signals += s.number != 0 ? 1 : 0;
  EXPECT_EQ(signals, 2) << "the main signal and the CQ";
}

// With CAT reading the dial (lower sideband, reverse off) the spot and the
// list are on the air: the dial less the tone.  The dial comes from the
// radio's worker a moment after the start, and a new dial moves the list.
TEST(AudioLineReceive, TheRigsDialPutsTheSpotAndTheListOnTheAir) {
  Rig rig(std::make_unique<MemorySource>(kRate, main_signal_and_a_cq()));
  host::SkimSettings skim;
  skim.spots_file = rig.directory.path() + "/spots.txt";
  auto feed = std::make_unique<host::SkimmerFeed>();
  std::string error;
  ASSERT_TRUE(feed->open(skim, error)) << error;
  rig.line->skim_with(std::move(feed));
  rig.line->set_controls(false, false, true, true);
  rig.run_for(500 * kMillisecond);
  rig.radio->dial = 14085125;
  rig.run_for(11500 * kMillisecond);
  const std::string spot = slurp(skim.spots_file);
  double khz = 0;
  ASSERT_EQ(std::sscanf(spot.c_str(), "DX de NOCALL-#: %lf", &khz), 1) << spot;
  EXPECT_NEAR(khz, 14083.9, 0.051) << spot;  // 14085.125 less 1.225
  // Each row's place (columns 2-9) by its signal, whichever was found first.
  auto places = [&] {
    std::vector<std::string> out;
    for (const std::string& row : host::skim_list(*rig.line->skimmer(), 2125, 9)) out.push_back(row.substr(2, 9));
    std::sort(out.begin(), out.end());
    return out;
  };
  // The main signal at 2125 Hz, the CQ at 1225 Hz.
  EXPECT_EQ(places(), (std::vector<std::string>{" 14083.0 ", " 14083.9 "}));
  rig.radio->dial = 0;  // the radio lost: the offsets again
  rig.run_for(10 * kMillisecond);
  // The CQ's offset to within the receiver's tuning, a hertz or so.
  const std::vector<std::string> offsets = places();
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_EQ(offsets[0], "   +0 Hz ");
  int cq = 0;
  ASSERT_EQ(std::sscanf(offsets[1].c_str(), "%d Hz", &cq), 1) << offsets[1];
  EXPECT_NEAR(cq, -900, 2) << offsets[1];
}

// The station's receiver is the one kenbey-modem rx runs: with squelch= at
// its default the same weak audio gives the same codes (at -13 dB in 3 kHz
// the squelch's thresholds decide what prints), and each step is the tool's.
TEST(AudioLineReceive, TheStationsReceiverIsTheTools) {
  modem::DemodulatorOptions tool;
  EXPECT_EQ(host::kDefaultSquelch, modem::kDefaultSquelchStep);
  for (int step = 0; step < host::kSquelchSteps; ++step) {
    SCOPED_TRACE("squelch=" + std::to_string(step));
    modem::set_squelch_step(tool, step);
    const modem::DemodulatorOptions station = host::receiver_options(true, step);
    // Every option and every tuning constant.
    EXPECT_TRUE(station == tool);
  }

  std::mt19937 random(7);
  std::vector<uint8_t> text;
  for (int i = 0; i < 120; ++i) text.push_back(static_cast<uint8_t>(random() % 26 == 0 ? 0x04 : 0x01 + random() % 30));
  std::vector<float> audio = modulate({text}, 1.0, 0.0);
  // Noise for -13 dB: the tones' power (amplitude 0.5) against the noise
  // in 3000 of the 4000 Hz the rate holds.
  const double signal_power = 0.5 * 0.5 / 2;
  const double noise_sd = std::sqrt(signal_power / std::pow(10.0, -1.3) * 4000.0 / 3000.0);
  std::normal_distribution<double> noise(0.0, noise_sd);
  for (float& v : audio) v = static_cast<float>(v + noise(random));
  const std::vector<uint8_t> by_tool = decode(audio, kRate);

  Rig rig(std::make_unique<MemorySource>(kRate, audio));
  rig.line->set_controls(false, false, true, true);
  ASSERT_EQ(rig.line->retune(tones(), host::receiver_options(true, host::kDefaultSquelch)), nullptr);
  rig.run_for(static_cast<int64_t>(audio.size()) * (kSecond / kRate) + 2 * kSecond);
  ASSERT_GT(by_tool.size(), 0u);
  EXPECT_NE(by_tool, text) << "the signal must be weak enough for the squelch to matter";
  EXPECT_EQ(rig.received, by_tool);
}

// The tuning aid's figure for a signal sent off the set tones: the offset
// in Hz within 3, with the side it is on.
TEST(AudioLineReceive, TuningFieldShowsTheSignalsOffsetFromTheSetMark) {
  for (int offset : {-45, -12, 0, 30, 70}) {
    modem::ModemSettings sent = tones();
    sent.mark_hz += offset;
    modem::Modulator mod(sent);
    std::vector<float> audio(4 * kRate);
    for (size_t at = 0; at < audio.size(); at += kRate / 10) {
      while (mod.queued() < 2) mod.send(static_cast<uint8_t>((at * 7 + 3) % 32));
      mod.generate(audio.data() + at, kRate / 10);
    }
    Rig rig(std::make_unique<MemorySource>(kRate, audio));
    rig.line->set_controls(false, false, true, true);
    rig.run_for(3 * kSecond);
    const std::string field = host::tuning_field(rig.line->tuning_reading());
    EXPECT_NEAR(std::atoi(field.substr(0, 4).c_str()), offset, 3) << field;
    const char* side = offset > 5 ? "▸" : offset < -5 ? "◂" : "·";
    EXPECT_EQ(field.find(side), 4u) << field;
  }
}

// Line 25's tuning field names a sender at another bit rate, one whose
// clock is 1 % off and one faster than 100 baud among them.
TEST(AudioLineReceive, TuningFieldNamesASenderAtAnotherRate) {
  for (const auto& [baud_centi, shown] : {std::pair{7420, " 75Bd"}, std::pair{11000, "110Bd"}}) {
    modem::ModemSettings sent = tones();
    sent.baud_centi = baud_centi;
    modem::Modulator mod(sent);
    std::vector<float> audio(8 * kRate);
    std::mt19937 random(11);
    for (size_t at = 0; at < audio.size(); at += kRate / 10) {
      while (mod.queued() < 2) mod.send(static_cast<uint8_t>(random() % 32));
      mod.generate(audio.data() + at, kRate / 10);
    }
    Rig rig(std::make_unique<MemorySource>(kRate, audio));
    rig.line->set_controls(false, false, true, true);
    rig.run_for(7 * kSecond);
    const std::string field = host::tuning_field(rig.line->tuning_reading());
    EXPECT_NE(field.find(shown), std::string::npos) << baud_centi << ": " << field;
    EXPECT_TRUE(rig.received.empty()) << baud_centi << ": " << rig.received.size() << " codes";
  }
}

TEST(AudioLineReceive, RecordingStandsStillWhileTheReceiverIsOffAndEndsWithANotice) {
  kenbey_test::TempDirectory recordings;
  const std::string path = recordings.path() + "/qso.wav";
  write_wav(path, modulate({kText}, 0.5, 0.0), kRate);
  std::string error;
  auto source = host::open_file_source(path, 48000, error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->sample_rate(), kRate) << "the WAV file's own rate";
  Rig rig(std::move(source));
  rig.run_for(10 * kSecond);  // the title screen: the receiver is off
  rig.line->set_controls(false, false, true, true);
  std::string notice;
  for (int i = 0; i < 600 && notice.empty(); ++i) {
    rig.run_for(10 * kMillisecond);
    notice = rig.line->take_notice();
  }
  EXPECT_EQ(rig.received, kText);
  EXPECT_EQ(notice, "audio input ended: " + path);
  EXPECT_EQ(rig.line->next_due_ns(), pc98::kNever);
}

// A recorder that stopped before it wrote the length back leaves a header
// whose length is short of the samples: they play on to the file's end.  A
// chunk after samples of the stated length is not played as samples.
TEST(AudioLineReceive, AWavFilesSamplesRunOnPastALengthNeverWrittenBack) {
  const std::vector<float> audio = modulate({kText}, 0.5, 0.0);
  const std::string whole = wav_bytes(audio, kRate);
  std::string short_length = whole;
  const uint32_t third = static_cast<uint32_t>(audio.size() / 3 * 2) + 1;   // odd: a pad byte is counted
  for (int i = 0; i < 4; ++i) short_length[40 + i] = static_cast<char>(third >> (8 * i));
  // A loud chunk of text after the samples would decode as clicks, or
  // move the receiver, if it were taken for samples.
  const std::string list = whole + std::string("LIST\x10\0\0\0INFOISFT\x04\0\0\0Zz~~", 24);
  struct Case {
    const char* name;
    std::string bytes;
    bool notice;
  };
  for (const Case& c : {Case{"short length", short_length, true}, Case{"a chunk after", list, false}}) {
    SCOPED_TRACE(c.name);
    kenbey_test::TempDirectory recordings;
    const std::string path = recordings.path() + "/qso.wav";
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::string error;
    auto source = host::open_file_source(path, kRate, error);
    ASSERT_TRUE(source) << error;
    Rig rig(std::move(source));
    rig.line->set_controls(false, false, true, true);
    std::string notices;
    for (int i = 0; i < 800; ++i) {
      rig.run_for(10 * kMillisecond);
      if (std::string n = rig.line->take_notice(); !n.empty()) notices += n + "|";
    }
    EXPECT_EQ(rig.received, kText);
    EXPECT_EQ(notices.find("past the length in its header") != std::string::npos, c.notice) << notices;
    EXPECT_NE(notices.find("audio input ended: " + path), std::string::npos) << notices;
  }
}

TEST(AudioLineReceive, NamedPipeDeliversRawAudioAsItComes) {
  kenbey_test::TempDirectory pipes;
  const std::string path = pipes.path() + "/sdr";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string error;
  auto source = host::open_file_source(path, kRate, error);  // no writer yet: does not block
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->sample_rate(), 0) << "the format is known once bytes come";
  Rig rig(std::move(source));
  rig.line->set_controls(false, false, true, true);
  rig.run_for(kSecond);
  const std::string bytes = pcm_bytes(modulate({kText}, 0.3, 0.0));
  const ssize_t written = write_to_pipe(path, bytes, 1000, [&] { rig.run_for(10 * kMillisecond); });
  ASSERT_GE(written, 0);
  EXPECT_EQ(static_cast<size_t>(written), bytes.size());
  rig.run_for(4 * kSecond);  // the audio plays at its rate, about three seconds
  EXPECT_EQ(rig.received, kText);
  EXPECT_EQ(rig.line->take_notice(), "") << "a pipe's writer going away is no end";
}

TEST(AudioLineReceive, EachWriterOfANamedPipeStartsANewStream) {
  // As kenbey-modem tx, an SDR program or a script feed it, one after the
  // other: WAVs of known length (two from one writer, a short one and one
  // at another rate from the next), a bad one, raw samples, raw samples with
  // a WAV header after them.  Each is copied, and the pipe is never given up.
  kenbey_test::TempDirectory pipes;
  const std::string path = pipes.path() + "/rx";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string error;
  auto source = host::open_file_source(path, kRate, error);
  ASSERT_TRUE(source) << error;
  Rig rig(std::move(source));
  rig.line->set_controls(false, false, true, true);
  const std::vector<float> audio = modulate({kText}, 0.3, 0.0);
  std::vector<float> twice_the_rate;
  for (float v : audio) twice_the_rate.insert(twice_the_rate.end(), {v, v});
  std::vector<std::string> notices;
  auto run_for = [&](int64_t ns) {
    for (int64_t t = 0; t < ns; t += 10 * kMillisecond) {
      rig.run_for(10 * kMillisecond);
      if (std::string n = rig.line->take_notice(); !n.empty()) notices.push_back(n);
    }
  };
  auto feed = [&](const std::string& bytes) {
    const ssize_t written = write_to_pipe(path, bytes, 2000, [&] { run_for(10 * kMillisecond); });
    ASSERT_GE(written, 0) << "the pipe has its reader";
    EXPECT_EQ(static_cast<size_t>(written), bytes.size()) << "the writer never waits for ever";
    run_for(4 * kSecond);
  };
  feed(wav_bytes(audio, kRate) + wav_bytes(audio, kRate));
  // A short WAV, read whole with the next one's header.
  feed(wav_bytes(std::vector<float>(50, 0.0f), kRate) + wav_bytes(twice_the_rate, 2 * kRate));
  feed("RIFF\x24\x00\x00\x00WAVX" + std::string(4000, '\x55'));   // passed over, and told
  feed(pcm_bytes(audio));
  // Raw samples and an odd byte, then a WAV header, from one writer.
  feed(pcm_bytes(audio) + "\x01" + wav_bytes(twice_the_rate, 2 * kRate));
  // Two files one after the other, the first with a chunk after its
  // samples; then one whose header's length was never written back.
  const std::string list("LIST\x0C\0\0\0INFOISFT~~~~", 20);
  feed(wav_bytes(audio, kRate) + list + wav_bytes(audio, kRate));
  std::string short_length = wav_bytes(audio, kRate);
  short_length[41] = 0x10, short_length[42] = 0, short_length[43] = 0;
  feed(short_length);
  std::vector<uint8_t> sent;
  for (int i = 0; i < 9; ++i) sent.insert(sent.end(), kText.begin(), kText.end());
  EXPECT_EQ(rig.received, sent);
  ASSERT_EQ(notices.size(), 2u) << "no stream's end is the input's end";
  EXPECT_NE(notices[0].find("passed over to the writer's end"), std::string::npos) << notices[0];
  EXPECT_NE(notices[1].find("past the length in its header"), std::string::npos) << notices[1];
}

TEST(AudioLineReceive, ChunksAfterAWavsDataThroughAPipeAreNoSamples) {
  // Writers that put a LIST chunk (or any other) after the data, as many
  // WAV writers do: those bytes must not reach the receiver as noise
  // before the next header, whether it comes at once or in the same small
  // read as a short WAV; raw samples after them (a next writer that opened
  // the pipe before the last one's bytes were read) still play.
  kenbey_test::TempDirectory pipes;
  const std::string path = pipes.path() + "/rx";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string error;
  auto source = host::open_file_source(path, kRate, error);
  ASSERT_TRUE(source) << error;
  auto ramp = [](size_t n, float from) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = from + 0.5f * std::sin(0.01f * static_cast<float>(i));
    return v;
  };
  auto chunk = [](const std::string& id, const std::string& body) {
    const auto n = static_cast<uint32_t>(body.size());
    std::string c = id;
    for (int k = 0; k < 4; ++k) c += static_cast<char>(n >> (8 * k));
    return c + body + (n % 2 ? std::string(1, '\0') : "");
  };
  const std::string list = chunk("LIST", "INFO" + chunk("ISFT", std::string("Some Recorder\0", 14)));
  const std::string odd_list = chunk("LIST", "INFOISFT\x05\x00\x00\x00Tools");   // 17 bytes and a pad
  const std::vector<float> a = ramp(3000, 0.1f), b = ramp(2000, -0.2f), tiny = ramp(20, 0.3f), c = ramp(1000, 0.0f);
  std::vector<int16_t> got;
  int64_t now = 0;
  auto take = [&](int64_t ns) {
    for (int64_t end = now + ns; now < end; now += 10 * kMillisecond) {
      float out[4096];
      const size_t n = source->read(out, 4096, now);
      for (size_t i = 0; i < n; ++i) got.push_back(modem::to_int16(out[i]));
    }
  };
  auto feed = [&](const std::string& bytes) {
    const ssize_t written = write_to_pipe(path, bytes, 2000, [&] { take(10 * kMillisecond); });
    ASSERT_GE(written, 0);
    ASSERT_EQ(static_cast<size_t>(written), bytes.size());
    take(2 * kSecond);
  };
  feed(wav_bytes(a, kRate) + list + wav_bytes(b, kRate) + list);
  feed(wav_bytes(tiny, kRate) + list + wav_bytes(b, kRate));
  feed(wav_bytes(tiny, kRate) + odd_list);   // its pad byte, then the writer's end
  feed(wav_bytes(tiny, kRate) + list + pcm_bytes(c));
  feed(pcm_bytes(c));
  std::vector<int16_t> sent;
  for (const auto* part : {&a, &b, &tiny, &b, &tiny, &tiny, &c, &c})
    for (float v : *part) sent.push_back(modem::to_int16(v));
  ASSERT_EQ(got.size(), sent.size());
  // Within the step that 16 bits to float and back may take.
  const auto differ = std::mismatch(got.begin(), got.end(), sent.begin(), [](int16_t x, int16_t y) { return std::abs(x - y) <= 1; });
  if (differ.first != got.end()) {
    const size_t at = static_cast<size_t>(differ.first - got.begin());
    ADD_FAILURE() << "from sample " << at << " on: got " << got[at] << ", sent " << sent[at];
  }
  EXPECT_EQ(source->take_notice(), "");
}

// ---- the 8251A model driving the line ----------------------------------------------

TEST(AudioLineOnTheMachine, TheChipsCharactersGoOutAndRtsOffUnkeys) {
  Rig rig(silence());
  pc98::Machine machine(rig.clock);
  machine.attach_line(rig.line.get());
  auto out = [&](uint16_t port, uint8_t value) { machine.port_out(port, value); };
  out(0x77, 0xB6);  // counter 2: 16 x 45.45 baud from 1.9968 MHz
  out(0x75, 2746 & 0xFF);
  out(0x75, 2746 >> 8);
  for (int i = 0; i < 3; ++i) out(0x32, 0x00);
  out(0x32, 0x40);
  out(0x32, 0x82);  // x16, 5 bits, 1.5 stop bits
  out(0x32, 0x31);  // TxEN, RTS, error reset
  auto idle = [&](int64_t ns) {
    const int64_t end = rig.clock.now_ns() + ns;
    while (rig.clock.now_ns() < end) machine.idle_wait(std::min(end, rig.clock.now_ns() + 10 * kMillisecond));
  };
  idle(500 * kMillisecond);
  ASSERT_EQ(rig.ptt.size(), 1u);
  size_t next = 0;
  while (next < kText.size() || !(machine.port_in(0x32) & pc98::I8251::kTxEmpty)) {
    if (next < kText.size() && (machine.port_in(0x32) & pc98::I8251::kTxRdy)) out(0x30, kText[next++]);
    idle(10 * kMillisecond);
  }
  out(0x32, 0x16);  // receiver and DTR on, transmitter and RTS off
  idle(kSecond);
  ASSERT_EQ(rig.ptt.size(), 2u);
  EXPECT_FALSE(rig.ptt[1].first);
  machine.attach_line(nullptr);
  rig.line.reset();
  int rate = 0;
  EXPECT_EQ(decode(read_wav(rig.out_path, rate), kRate), kText);
}

// The station at rest on the machine's own waits: the title screen's
// busy waits of a millisecond, then the idle waits of a station that waits
// for a key.  The line's wake deadline is always ahead (a wait that returns
// at once for it turns a core), whether the receiver is on or off, on a
// sound input's way of delivering or on a recording; a recording with the
// receiver off wakes nothing.
TEST(AudioLineOnTheMachine, TheWakeDeadlineIsNeverAlreadyPast) {
  kenbey_test::TempDirectory recordings;
  const std::string path = recordings.path() + "/qso.wav";
  write_wav(path, modulate({kText}, 60.0, 0.0), kRate);
  for (const bool recording : {false, true}) {
    for (const bool listening : {false, true}) {
      SCOPED_TRACE(std::string(recording ? "a recording" : "a live input") +
                   (listening ? ", receiving" : ", receiver off"));
      std::unique_ptr<host::AudioSource> input;
      std::string error;
      if (recording) {
        input = host::open_file_source(path, kRate, error);
        ASSERT_TRUE(input) << error;
      } else {
        input = std::make_unique<MemorySource>(kRate, std::vector<float>(120 * kRate));
      }
      Rig rig(std::move(input));
      rig.clock.watched = rig.line.get();
      rig.line->set_controls(false, false, true, listening);
      pc98::Machine machine(rig.clock);
      machine.attach_line(rig.line.get());
      for (int i = 0; i < 2000; ++i) machine.spin(kMillisecond);
      EXPECT_EQ(rig.clock.at_once, 0) << "busy waits";
      const int64_t end = rig.clock.now_ns() + 2 * kSecond;
      while (rig.clock.now_ns() < end) machine.idle_wait(end);
      EXPECT_EQ(rig.clock.at_once, 0) << "idle waits";
      machine.attach_line(nullptr);
      // A wait without the line served (a machine busy elsewhere): the
      // batch that is due is taken at the next yield point, and the wait
      // meanwhile does not end at once for it.
      rig.clock.advance(100 * kMillisecond);
      const int64_t wake = rig.line->wake_by_ns();
      if (recording && !listening)
        EXPECT_EQ(wake, pc98::kNever) << "a recording stands still while the receiver is off";
      else
        EXPECT_GT(wake, rig.clock.now_ns());
    }
  }
}

// ---- where transmitted audio may go ---------------------------------------------

TEST(AudioOutputFile, OnlyPipesDevicesAndAudioFilesAreWritten) {
  kenbey_test::TempDirectory dir;
  const std::string d = dir.path() + "/";
  const std::string log_text = "== 2026/12/20 start ==\r\nQA1AAA DE QB2BBB\r\n";
  std::ofstream(d + "261220.log") << log_text;
  std::ofstream(d + "notes.wav") << log_text;
  std::ofstream(d + "old.raw") << "\x01\x02";
  write_wav(d + "old.wav", std::vector<float>(80, 0.25f), kRate);
  std::ofstream(d + "empty.wav").flush();
  ASSERT_EQ(mkfifo((d + "tx.pipe").c_str(), 0600), 0);
  mkdir((d + "folder.wav").c_str(), 0700);
  struct Case {
    std::string path;
    bool allowed;
    const char* why;
  } cases[] = {
      {d + "261220.log", false, "would overwrite"},  // the day's log
      {d + "notes.wav", false, "not a WAV file"},
      {d + "new.txt", false, "will not make"},
      {d + "folder.wav", false, "is a directory"},
      {d + "new.wav", true, ""},
      {d + "NEW.RAW", true, ""},
      {d + "old.wav", true, ""},
      {d + "old.raw", true, ""},
      {d + "empty.wav", true, ""},
      {d + "tx.pipe", true, ""},
      {"/dev/null", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    auto sink = host::open_file_sink(c.path, kRate, error);
    EXPECT_EQ(sink != nullptr, c.allowed) << error;
    if (!c.allowed) {
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
  }
  EXPECT_EQ(slurp(d + "261220.log"), log_text) << "the log is untouched";
  EXPECT_EQ(slurp(d + "notes.wav"), log_text);
  EXPECT_FALSE(std::ifstream(d + "new.txt")) << "nothing made";
}

// ---- the factory ------------------------------------------------------------------

TEST(MakeAudioLine, FilesWorkAndWhatCannotBeUsedIsNamed) {
  kenbey_test::TempDirectory dir;
  write_wav(dir.path() + "/in.wav", modulate({kText}, 0.2, 0.0), kRate);
  std::ofstream(dir.path() + "/bad.wav") << "RIFF\x10\0\0\0WAVEjunk";
  pc98::VirtualClock clock;
  auto settings_for = [&](const std::string& in, const std::string& out) {
    host::AudioSettings s;
    s.input = {host::AudioEnd::Kind::kFile, dir.path() + "/" + in};
    s.output = {host::AudioEnd::Kind::kFile, dir.path() + "/" + out};
    return s;
  };
  std::string error;
  EXPECT_TRUE(host::make_audio_line(settings_for("in.wav", "out.wav"), clock, error)) << error;
  struct Case {
    const char* in;
    const char* out;
    const char* error_part;
  } cases[] = {
      {"missing.wav", "out.wav", "audio_in="},
      {"bad.wav", "out.wav", "bad.wav: "},
      {"in.wav", "no-such-directory/out.wav", "audio_out="},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(host::make_audio_line(settings_for(c.in, c.out), clock, error)) << c.in;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
  // Without any sound device (as on a build machine) and without files.
  host::AudioSettings defaults;
  error.clear();
  if (host::make_audio_line(defaults, clock, error)) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_NE(error.find("audio_in="), std::string::npos) << error;
  EXPECT_NE(error.find("kenbey.cfg"), std::string::npos) << error;
}

// ---- the front panel ------------------------------------------------------------

TEST(FrontPanel, KnobsRetuneTheLineAndSayWhatTheyDid) {
  Rig rig(silence());
  host::UsosLine usos(*rig.line, false);
  host::PanelSettings initial;
  initial.tones = tones();
  const std::string cfg = rig.directory.path() + "/kenbey.cfg";
  host::FrontPanel panel(rig.line.get(), usos, initial, cfg);
  using host::PanelKey;
  struct Step {
    PanelKey key;
    const char* notice;
  } steps[] = {
      {PanelKey::kMarkUp, "mark 2135 Hz, space 2305 Hz (shift 170)"},
      {PanelKey::kNextShift, "mark 2135 Hz, space 2335 Hz (shift 200)"},
      {PanelKey::kNextShift, "mark 2135 Hz, space 2560 Hz (shift 425)"},
      {PanelKey::kNextShift, "mark 2135 Hz, space 2985 Hz (shift 850)"},
      {PanelKey::kNextShift, "mark 2135 Hz, space 2305 Hz (shift 170)"},
      {PanelKey::kMarkDown, "mark 2125 Hz, space 2295 Hz (shift 170)"},
      {PanelKey::kReverse, "mark 2295 Hz, space 2125 Hz (shift 170, reversed)"},
      {PanelKey::kAfc, "AFC off"},
      {PanelKey::kSquelchDown, "squelch 2 of 9"},
      {PanelKey::kSquelchDown, "squelch 1 of 9"},
      {PanelKey::kSquelchDown, "squelch off: everything received prints"},
      {PanelKey::kSquelchDown, "squelch off: everything received prints"},
      {PanelKey::kUsos, "USOS on: back to letters after a received space"},
  };
  for (const Step& step : steps) EXPECT_EQ(panel.turn(step.key), step.notice);
  // Up to what 8000 samples a second can carry with the receiver's margins:
  // the space tone 400 Hz below half the rate.
  std::string notice;
  for (int i = 0; i < 200 && notice.rfind("not changed", 0) != 0; ++i)
    notice = panel.turn(PanelKey::kMarkUp);
  EXPECT_EQ(notice, "not changed: tones too high for the sample rate");
  EXPECT_EQ(rig.line->tones().upper_hz(), 3595);
  for (int i = 0; i < (3425 - 2125) / 10; ++i) panel.turn(PanelKey::kMarkDown);
  EXPECT_TRUE(rig.line->tones().reverse);
  EXPECT_FALSE(rig.line->receiver_options().afc);
  EXPECT_FALSE(rig.line->receiver_options().squelch);
  EXPECT_TRUE(usos.enabled());

  EXPECT_EQ(panel.turn(PanelKey::kWriteSettings), "settings written to " + cfg);
  host::AudioKeys keys = host::read_audio_keys(cfg);
  EXPECT_EQ(keys.mark, "2125");
  EXPECT_EQ(keys.shift, "170");
  EXPECT_EQ(keys.reverse, "on");
  EXPECT_EQ(keys.afc, "off");
  EXPECT_EQ(keys.squelch, "0");
  host::AudioSettings read;
  std::string error;
  ASSERT_TRUE(host::make_audio_settings(keys, read, error)) << error;
  EXPECT_FALSE(read.afc);

  // The transmitter sends on the reversed tones from its next keying.
  rig.transmit_text();
  ASSERT_TRUE(rig.run_until_ptt_off(kSecond));
  rig.line.reset();
  int rate = 0;
  const std::vector<float> audio = read_wav(rig.out_path, rate);
  modem::ModemSettings reversed = tones();
  reversed.reverse = true;
  modem::Demodulator demod(reversed);
  demod.process(audio.data(), audio.size());
  demod.finish();
  std::vector<uint8_t> codes;
  modem::DecodedCode d;
  while (demod.take(d)) codes.push_back(d.code);
  EXPECT_EQ(codes, kText);
}

// A sender 90 Hz above the set mark, past what the AFC follows: one turn
// of Alt-T puts the mark on it and the text prints; a click's tone is the
// mark tone, the upper one when reversed.
TEST(FrontPanel, OneTurnTunesToTheSignalOrToAClickedTone) {
  modem::ModemSettings sent = tones();
  sent.mark_hz += 90;
  modem::Modulator mod(sent, 0.5f);
  std::vector<float> audio(14 * kRate);
  for (size_t at = 0, k = 0; at < audio.size(); at += kRate / 10) {
    while (mod.queued() < 2) mod.send(kText[k++ % kText.size()]);
    mod.generate(audio.data() + at, kRate / 10);
  }
  Rig rig(std::make_unique<MemorySource>(kRate, audio));
  host::UsosLine usos(*rig.line, false);
  host::PanelSettings initial;
  initial.tones = tones();
  host::FrontPanel panel(rig.line.get(), usos, initial, rig.directory.path() + "/kenbey.cfg");
  using host::PanelKey;

  EXPECT_EQ(panel.turn(PanelKey::kSnap), "no signal to tune to: none stands out near the marks");
  rig.line->set_controls(false, false, true, true);
  rig.run_for(3 * kSecond);
  EXPECT_EQ(panel.turn(PanelKey::kSnap).rfind("mark 22", 0), 0u);
  EXPECT_NEAR(rig.line->tones().mark_hz, 2215, 3);
  // At once again (two presses in one burst): the offset is read from the
  // new mark, not the old one's, and nothing moves twice.
  const int tuned = rig.line->tones().mark_hz;
  panel.turn(PanelKey::kSnap);
  EXPECT_NEAR(rig.line->tones().mark_hz, tuned, 2);
  rig.received.clear();
  rig.run_for(5 * kSecond);
  // The text, from somewhere in its round.
  const std::vector<uint8_t> twice = [] {
    std::vector<uint8_t> t = kText;
    t.insert(t.end(), kText.begin(), kText.end());
    return t;
  }();
  ASSERT_GE(rig.received.size(), 20u);
  const std::vector<uint8_t> tail(rig.received.end() - 20, rig.received.end() - 10);
  EXPECT_NE(std::search(twice.begin(), twice.end(), tail.begin(), tail.end()), twice.end());
  // Already on it, the knob moves nothing.
  rig.run_for(2 * kSecond);
  EXPECT_NE(panel.turn(PanelKey::kSnap).find(": on the signal"), std::string::npos);

  EXPECT_EQ(panel.set_mark_tone(1513), "mark 1513 Hz, space 1683 Hz (shift 170)");
  panel.turn(PanelKey::kReverse);
  EXPECT_EQ(panel.set_mark_tone(2300), "mark 2300 Hz, space 2130 Hz (shift 170, reversed)");
  EXPECT_EQ(rig.line->tones().mark_hz, 2130);
  EXPECT_EQ(panel.set_mark_tone(3900).rfind("not changed: ", 0), 0u);
  EXPECT_EQ(rig.line->tones().mark_tone_hz(), 2300);
  // A signal of the skimmer's list brings its shift.
  EXPECT_EQ(panel.set_signal(1800, 200), "mark 1800 Hz, space 1600 Hz (shift 200, reversed)");
  EXPECT_EQ(rig.line->tones().mark_hz, 1600);
  EXPECT_EQ(panel.set_signal(3900, 850).rfind("not changed: ", 0), 0u);
  EXPECT_EQ(rig.line->tones().shift_hz, 200);
}

TEST(FrontPanel, OnAnotherLineOnlyUsosTurns) {
  kenbey_test::TempDirectory directory;
  pc98::VirtualClock clock;
  kenbey_test::FakeLine line(clock);
  host::UsosLine usos(line, true);
  host::FrontPanel panel(nullptr, usos, host::PanelSettings{}, directory.path() + "/kenbey.cfg");
  EXPECT_EQ(panel.turn(host::PanelKey::kMarkUp),
            "no tones: the line is not the software terminal unit (port=afsk)");
  EXPECT_EQ(panel.set_mark_tone(2000), "no tones: the line is not the software terminal unit (port=afsk)");
  EXPECT_EQ(panel.turn(host::PanelKey::kUsos), "USOS off: a received space keeps the case");
  EXPECT_FALSE(usos.enabled());
  EXPECT_EQ(panel.values(), (host::SettingValues{{"usos", "off"}}));
}

}  // namespace
