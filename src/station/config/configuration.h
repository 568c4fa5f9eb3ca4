// The optional configuration file "kenbey.cfg": the automatic-CQ settings and
// the colours (the colour settings themselves live with the console).
#pragma once
#include <cstdint>

namespace kenbey {

struct AutoCqSettingsStore {
  int16_t autocq = 0;        // 0 CQ calls, else the beacon
  int16_t repeat_line = 3;   // CQ texts per transmission, 0 to 20
  int16_t repeat_cont = 5;   // transmissions per sequence
  int16_t repeat_intv = 20;  // seconds of pause between them
};
extern AutoCqSettingsStore AutoCqSettings;

// The most CQ texts one transmission may queue: a larger or negative value
// would key the transmitter for hours.
constexpr int16_t kRepeatLineMax = 20;

void read_configuration();

}  // namespace kenbey
