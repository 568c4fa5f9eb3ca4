// The log file, the disk check, the banners and the traffic capture.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace kenbey {

extern platform::File* StationLog;   // nullptr when the run has no log

int disk_is_short();
void log_file_name(char out[11]);     // "YYMMDD.log"
void log_run_banner(int16_t start, platform::File* log);
void log_mode_banner(int16_t transmit, platform::File* log);

void capture_start(uint8_t handle);
void capture_put(uint8_t c);
void capture_flush_if_due();
void capture_flush();

}  // namespace kenbey
