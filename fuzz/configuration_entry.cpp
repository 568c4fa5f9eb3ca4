/*
 * Runs read_configuration on the input, served as kenbey.cfg, and returns the first broken rule as
 * text. The settings are globals that outlive a call, so they are cleared first; otherwise one
 * input could change the verdict on the next.
 */
#include "configuration_entry.h"

#include <exception>
#include <string>

#include "config/configuration.h"
#include "base/console.h"
#include "station_checks.h"
#include "support/harness.h"

namespace kenbey_fuzz {

const char* configuration_entry(const uint8_t* data, size_t size) {
  kenbey::AutoCqSettings = {};
  kenbey::LineColours = {};
  kenbey::crtmode = 0;

  kenbey_test::TestStation station;
  station.write_file("kenbey.cfg", std::string(reinterpret_cast<const char*>(data), size));
  try {
    kenbey::read_configuration();
  } catch (const std::exception&) {
    return "read_configuration waited for something that never comes";
  }

  const int16_t repeat_line = kenbey::AutoCqSettings.repeat_line;
  if (repeat_line < 0 || repeat_line > kenbey::kRepeatLineMax) return "repeat_line out of range";
  // With a non-zero crtmode all six colours must read 37, whatever the file asked for.
  if (kenbey::crtmode != 0) {
    const kenbey::LineColourSettings& c = kenbey::LineColours;
    for (int16_t colour : {c.line0, c.line1, c.line23, c.line24, c.line25, c.messel})
      if (colour != 37) return "a colour kept on a monochrome screen";
  }
  return open_file_fault(station.machine);
}

}  // namespace kenbey_fuzz
