/*
 * Builds the serial, network or audio line the settings name, registers it with the clock as a
 * wait source, and wraps it for unshift on space. Each branch fills its own owner in the
 * StationLine and aims out.line at it; the wrapper is built over that pointer and then takes its
 * place. An early return leaves out partly filled, with the reason in error.
 */
#include "line_factory.h"

namespace app {

bool make_station_line(const host::Settings& settings, host::RealClock& clock, StationLine& out,
                       std::string& error) {
  const host::LineSetting& line_setting = settings.line;
  if (line_setting.kind == host::LineKind::kSerial) {
    out.serial = std::make_unique<host::SerialLine>(line_setting.path, settings.cs);
    if (!out.serial->open(error)) {
      error = "serial line: " + error;
      return false;
    }
    clock.add_source(out.serial.get());
    out.line = out.serial.get();
  } else if (line_setting.kind == host::LineKind::kTcp) {
    out.tcp = host::make_tcp_line(line_setting.tcp, error);
    if (!out.tcp) {
      error = "network line: " + error;
      return false;
    }
    clock.add_source(out.tcp.get());
    out.line = out.tcp.get();
  } else if (line_setting.kind == host::LineKind::kAfsk) {
    const host::AudioSettings& audio = settings.audio;
    out.panel.tones = audio.tones;
    out.panel.afc = audio.afc;
    out.panel.squelch = audio.squelch;
    out.audio = host::make_audio_line(audio, clock, error);
    if (!out.audio) {
      error = "afsk line: " + error;
      return false;
    }
    auto skim = std::make_unique<host::SkimmerFeed>();
    if (!skim->open(audio.skim, error)) {
      error = "skimmer: " + error;
      return false;
    }
    out.audio->skim_with(std::move(skim));
    clock.add_source(out.audio.get());
    out.line = out.audio.get();
  }
  out.panel.usos = settings.usos;
  // Comes after the branches because it wraps whatever out.line points at by now; with no branch
  // taken, that is the null line.
  out.usos = std::make_unique<host::UsosLine>(*out.line, settings.usos);
  out.line = out.usos.get();
  return true;
}

}  // namespace app
