#include "line_factory.h"

#include "host/tu/audio_settings.h"

namespace app {

bool make_station_line(const host::Options& options, const host::SettingsFile& settings_file,
                       const host::FileSettings& file, host::RealClock& clock, StationLine& out,
                       std::string& error) {
  const std::string& file_name = settings_file.name();
  host::LineSetting line_setting;
  if (options.port) {
    if (!host::parse_line_setting(*options.port, line_setting, error)) {
      error = "--port: " + error;
      return false;
    }
  } else if (file.port) {
    if (!host::parse_line_setting(*file.port, line_setting, error)) {
      error = file_name + ": port=" + *file.port + ": " + error;
      return false;
    }
  }
  host::CsMode cs_mode = host::CsMode::kLine;
  if (file.cs && !host::parse_cs_mode(*file.cs, cs_mode, error)) {
    error = file_name + ": " + error;
    return false;
  }
  bool usos = false;
  if (file.usos && !host::parse_usos(*file.usos, usos, error)) {
    error = file_name + ": " + error;
    return false;
  }

  if (line_setting.kind == host::LineKind::kSerial) {
    out.serial = std::make_unique<host::SerialLine>(line_setting.path, cs_mode);
    if (!out.serial->open(error)) {
      error = "serial line: " + error;
      return false;
    }
    clock.add_source(out.serial.get());
    out.line = out.serial.get();
  } else if (line_setting.kind == host::LineKind::kTcp) {
    out.tcp = host::make_tcp_line(line_setting.setting, error);
    if (!out.tcp) {
      error = "network line: " + error;
      return false;
    }
    clock.add_source(out.tcp.get());
    out.line = out.tcp.get();
  } else if (line_setting.kind == host::LineKind::kAfsk) {
    host::AudioSettings audio;
    host::AudioKeys keys;
    settings_file.read([&keys](std::istream& in) { keys = host::parse_audio_keys(in); });
    if (!host::make_audio_settings(keys, audio, error)) {
      error = file_name + ": " + error;
      return false;
    }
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
      error = file_name + ": " + error;
      return false;
    }
    out.audio->skim_with(std::move(skim));
    clock.add_source(out.audio.get());
    out.line = out.audio.get();
  }
  out.panel.usos = usos;
  out.usos = std::make_unique<host::UsosLine>(*out.line, usos);
  out.line = out.usos.get();
  return true;
}

}  // namespace app
