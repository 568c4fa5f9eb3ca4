// Whether the device a serial line's PATH names after a hang-up is plainly
// the operator's own device again, or something else that now has its name.
//
// A pty named directly (/dev/pts/N) is never opened again: its number goes
// to the next program that asks for a terminal, and the device number is the
// same, so it proves nothing.  A symbolic link to a pty (as socat makes) is
// followed again only once the link has been made anew (another target,
// another inode or change time).  A real port is opened again when a device
// with the same driver and the same identity in sysfs is back: a USB
// adapter's vendor, product, serial number (or, without one, the USB port it
// sits in) and interface; a built-in UART's own device.  The stable way to
// name an adapter is its /dev/serial/by-id/ link.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct PortIdentity {
  enum class Kind : uint8_t { kMissing, kPty, kLinkToPty, kPort };
  Kind kind = Kind::kMissing;
  // A link to a pty: the link as it was made.
  std::string link_target;
  uint64_t link_inode = 0;
  int64_t link_changed_ns = 0;
  // A real port: "driver|identity", empty when sysfs says nothing of it.
  std::string device;

  bool operator==(const PortIdentity&) const = default;
};

// What PATH names now; sysfs_tty is /sys/class/tty (a fake tree in tests).
PortIdentity identify_port(const std::string& path, const std::string& sysfs_tty);

// Whether PATH, naming `now`, may be opened in place of what it named
// (`before`) when the line was lost.
bool same_device_back(const PortIdentity& before, const PortIdentity& now);

}  // namespace host
