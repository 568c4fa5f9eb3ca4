// A station's machine on the real clock with its line on a pseudo-terminal,
// set up by the serial back end; the benchmark drives the far end.
#pragma once

#include <pty.h>

#include <cstdio>
#include <optional>
#include <string>

#include "host/disk/linux_disk.h"
#include "host/lines/serial_line.h"
#include "host/real_clock.h"
#include "pc98/machine.h"
#include "platform/attach.h"

namespace kenbey_bench {

struct PtyStation {
  int far_end = -1;   // the pty's master side
  host::RealClock clock;
  host::LinuxDisk disk;
  std::optional<host::SerialLine> line;
  std::optional<pc98::Machine> machine;

  // Opens the pty and the line and attaches the machine to the platform;
  // false, with the reason on standard error, when that cannot be done.
  bool open() {
    int slave = -1;
    char slave_name[256];
    if (openpty(&far_end, &slave, slave_name, nullptr, nullptr) != 0) {
      std::perror("openpty");
      return false;
    }
    line.emplace(slave_name, host::CsMode::kOn);
    std::string error;
    if (!line->open(error)) {
      std::fprintf(stderr, "serial line: %s\n", error.c_str());
      return false;
    }
    clock.add_source(&*line);
    machine.emplace(clock);
    machine->attach_disk(&disk);
    machine->attach_line(&*line);
    platform::attach(&*machine);
    return true;
  }
};

}  // namespace kenbey_bench
