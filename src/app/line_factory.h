// The line to the terminal unit, as the host settings name it (--port, or
// port= and cs= of kenbey.cfg; the null line when nothing does), with
// unshift on space (usos=) around it.
#pragma once

#include <memory>
#include <string>

#include "host/host_settings.h"
#include "host/lines/null_line.h"
#include "host/lines/serial_line.h"
#include "host/lines/tcp_line.h"
#include "host/lines/usos_line.h"
#include "host/real_clock.h"
#include "host/tu/audio_line.h"
#include "host/tu/front_panel.h"
#include "pc98/host_interfaces.h"

namespace app {

// Owns whichever line was built; `line` points at it.  Built in place (it
// points into itself), never copied or moved.
struct StationLine {
  host::NullLine null_line;
  std::unique_ptr<host::SerialLine> serial;
  std::unique_ptr<host::TcpLine> tcp;
  std::unique_ptr<host::AudioLine> audio;
  // Around whichever of them is in use: unshift on space (usos=).
  std::unique_ptr<host::UsosLine> usos;
  pc98::Line* line = &null_line;
  // The front panel's settings as read (tones, AFC, squelch, USOS).
  host::PanelSettings panel;

  StationLine() = default;
  StationLine(const StationLine&) = delete;
  StationLine& operator=(const StationLine&) = delete;
};

// Opens the line and adds it to the clock's wait sources.  False, with a
// message naming the line, when it cannot be used.
bool make_station_line(const host::Settings& settings, host::RealClock& clock, StationLine& out,
                       std::string& error);

}  // namespace app
