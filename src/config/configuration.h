/*
 * Shares the automatic CQ settings through one global, whose members start with defaults.
 */
#pragma once
#include <cstdint>

namespace kenbey {

struct AutoCqSettingsStore {
  int16_t autocq = 0;
  int16_t repeat_line = 3;
  int16_t repeat_cont = 3;
  int16_t repeat_intv = 20;
};
extern AutoCqSettingsStore AutoCqSettings;

void read_configuration();

}  // namespace kenbey
