/*
 * Joins a receiver and a transmitter into one serial line and builds that line from the settings.
 * The machine's control signals and yield points come in here and are passed to both halves with a
 * single clock reading. The tones are shared: a change is checked against both ends' rates before
 * either half hears of it. The factory opens input, output and PTT in that order, then sets the
 * tones, then starts the output.
 */
#include "host/tu/audio_line.h"

#include <algorithm>

namespace host {

AudioLine::AudioLine(pc98::HostClock& clock, const modem::ModemSettings& tones,
                     std::unique_ptr<AudioSource> input, std::unique_ptr<AudioSink> output,
                     std::unique_ptr<Ptt> ptt, float amplitude)
    : clock_(clock),
      tones_(tones),
      rx_(tones, std::move(input)),
      tx_(tones, std::move(output), std::move(ptt), amplitude) {}

const char* AudioLine::retune(const modem::ModemSettings& tones,
                              const modem::DemodulatorOptions& receiver) {
  // Both rates are tried before anything is stored, so a refusal at the second leaves the line as
  // it was.
  for (int rate : {rx_.sample_rate(), tx_.sample_rate()}) {
    // Starts from the current settings, so whatever a retune does not carry over is checked as it
    // stands.
    modem::ModemSettings s = tones_;
    s.mark_hz = tones.mark_hz;
    s.shift_hz = tones.shift_hz;
    s.sample_rate = rate;
    if (rate == 0) continue;   // an input whose rate is not known yet
    if (const char* why = modem::settings_problem(s)) return why;
  }
  tones_.mark_hz = tones.mark_hz;
  tones_.shift_hz = tones.shift_hz;
  tones_.reverse = tones.reverse;
  rx_.retune(tones_, receiver);
  tx_.retune(tones_);
  return nullptr;
}

// RTS alone keys the transmitter and receiver enable alone gates listening; the other two signals
// are ignored.
void AudioLine::set_controls(bool, bool rts, bool, bool rx_enable) {
  const int64_t now = clock_.now_ns();
  tx_.set_rts(rts, now);
  rx_.set_listening(rx_enable, now);
}

void AudioLine::poll() {
  const int64_t now = clock_.now_ns();
  tx_.serve(now);
  // The frequencies on the air of what this service skims: the dial as CAT
  // last read it.
  if (SkimmerFeed* skim = rx_.skimmer_feed()) skim->set_dial_hz(tx_.dial_hz());
  rx_.serve(now);
  if (SkimmerFeed* skim = rx_.skimmer_feed()) skim->poll(now);
}

int64_t AudioLine::wake_by_ns() {
  const int64_t now = clock_.now_ns();
  // The earlier need wins: with the transmitter due at 500 ms and the receiver at 20 ms, the wait
  // ends at 20 ms.
  return std::min(tx_.wake_by_ns(now), rx_.wake_by_ns(now));
}

std::string AudioLine::take_notice() {
  // The transmitter's first: what it says concerns the radio's keying
  // (a lost output, PTT dropped or failed), the receiver's can wait its turn.
  std::string text = tx_.take_notice();
  // One notice per call: a later source is not asked while an earlier one has spoken, so its
  // notice stays for another call.
  if (text.empty()) text = rx_.take_notice();
  if (SkimmerFeed* skim = rx_.skimmer_feed(); skim && text.empty()) text = skim->take_notice();
  return text;
}

// ---- the factory -------------------------------------------------------------------

std::unique_ptr<AudioLine> make_audio_line(const AudioSettings& settings, pc98::HostClock& clock,
                                           std::string& error) {
  std::string why;
  auto input = open_audio_source(settings.input, settings.rate, why);
  if (!input) {
    if (settings.input.kind == AudioEnd::Kind::kFile) {
      error = "audio_in=" + settings.input.name + ": " + why;
    } else {
      error = "no sound input for the receiver: " + why +
              "; name a sound device, a WAV or raw file, or a named pipe with audio_in= "
              "in kenbey.cfg";
    }
    return nullptr;
  }
  // A rate of 0 means a WAV header is still to come through a pipe, so the tones cannot be checked
  // yet.
  if (input->sample_rate() != 0) {
    modem::ModemSettings rx = settings.tones;
    rx.sample_rate = input->sample_rate();
    if (const char* problem = modem::settings_problem(rx)) {
      error = "audio_in=" + settings.input.name + " at " + std::to_string(rx.sample_rate) +
              " Hz: " + problem;
      return nullptr;
    }
  }
  auto output = open_audio_sink(settings.output, settings.rate, why);
  if (!output) {
    if (settings.output.kind == AudioEnd::Kind::kFile) {
      error = "audio_out=" + settings.output.name + ": " + why;
    } else {
      error = "no sound output for the transmitter: " + why +
              "; name a sound device, a WAV or raw file, or a named pipe with audio_out= "
              "in kenbey.cfg";
    }
    return nullptr;
  }
  modem::ModemSettings tx = settings.tones;
  tx.sample_rate = output->sample_rate();
  if (const char* problem = modem::settings_problem(tx)) {
    error = "audio_out: " + std::string(problem);
    return nullptr;
  }
  // Opened last, so a bad input, output or tone setting returns before the PTT is touched.
  auto ptt = open_ptt(settings.ptt, why);
  if (!ptt) {
    error = "ptt: " + why;
    return nullptr;
  }
  auto line = std::make_unique<AudioLine>(clock, settings.tones, std::move(input),
                                          std::move(output), std::move(ptt), settings.amplitude());
  // Comes before start(), so the receiver's options are in place when the output begins to run.
  line->retune(settings.tones, receiver_options(settings.afc, settings.squelch));
  if (!line->start(error)) return nullptr;
  return line;
}

}  // namespace host
