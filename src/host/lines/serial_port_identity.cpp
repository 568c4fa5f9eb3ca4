/*
 * Turns what a path names into a value that can be compared, and compares two such values taken at
 * different times. identify_port sorts the path by stat into missing, pty, link to a pty or port,
 * and fills in only the fields that kind needs. same_device_back then judges by the earlier
 * value's kind. Nothing is kept between calls, so the caller holds the earlier value. A lookup
 * that fails leaves a missing kind or an empty string, and neither ever counts as a match.
 */
#include "host/lines/serial_port_identity.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace host {

namespace {

// Linux's pty slaves (UNIX98 ptys) have the majors 136 to 143.
bool is_pty(const struct stat& s) {
  return S_ISCHR(s.st_mode) && major(s.st_rdev) >= 136 && major(s.st_rdev) <= 143;
}

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string last_component(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string read_attribute(const std::string& dir, const char* name) {
  std::ifstream in(dir + "/" + name);
  std::string value;
  std::getline(in, value);
  return value;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The tty's device in sysfs: a USB adapter's interface and device, or a
// built-in UART's own device.
std::string sysfs_identity(const std::string& tty_name, const std::string& sysfs_tty) {
  std::string base = sysfs_tty + "/" + tty_name + "/device";
  std::string driver = last_component(resolved(base + "/driver"));
  std::string device = resolved(base);
  if (device.empty()) return {};
  std::string interface, usb;
  // Climbs from the tty's device towards the root; parent_of("/sys") is empty and ends it. From
  // .../1-2/1-2:1.0/ttyUSB0 the interface number is read at 1-2:1.0 and the vendor at 1-2, so the
  // interface is known before the string is built.
  for (std::string dir = device; !dir.empty(); dir = parent_of(dir)) {
    if (interface.empty() && exists(dir + "/bInterfaceNumber"))
      interface = read_attribute(dir, "bInterfaceNumber");
    if (exists(dir + "/idVendor")) {
      std::string serial = read_attribute(dir, "serial");
      // Without a serial number, the USB port the adapter sits in.
      if (serial.empty()) serial = "port " + last_component(dir);
      usb = read_attribute(dir, "idVendor") + ":" + read_attribute(dir, "idProduct") + " " +
            serial + " interface " + interface;
      break;
    }
  }
  return driver + "|" + (usb.empty() ? device : usb);
}

}  // namespace

PortIdentity identify_port(const std::string& path, const std::string& sysfs_tty) {
  PortIdentity id;
  struct stat target{};
  // stat follows links, so a dangling link counts as missing.
  if (stat(path.c_str(), &target) != 0) return id;
  struct stat link{};
  bool is_link = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (is_pty(target)) {
    id.kind = is_link ? PortIdentity::Kind::kLinkToPty : PortIdentity::Kind::kPty;
    if (is_link) {
      char buffer[PATH_MAX];
      ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
      // readlink writes no terminating zero, hence the explicit length.
      id.link_target.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
      id.link_inode = link.st_ino;
      id.link_changed_ns = static_cast<int64_t>(link.st_ctim.tv_sec) * 1'000'000'000 +
                           link.st_ctim.tv_nsec;
    }
    return id;
  }
  id.kind = PortIdentity::Kind::kPort;
  // Resolved first, because sysfs lists the tty under its kernel name, not a link's.
  id.device = sysfs_identity(last_component(resolved(path)), sysfs_tty);
  return id;
}

bool same_device_back(const PortIdentity& before, const PortIdentity& now) {
  using Kind = PortIdentity::Kind;
  switch (before.kind) {
    case Kind::kPty:
    case Kind::kMissing:
      return false;
    case Kind::kLinkToPty:
      return now.kind == Kind::kLinkToPty &&
             (now.link_target != before.link_target || now.link_inode != before.link_inode ||
              now.link_changed_ns != before.link_changed_ns);
    case Kind::kPort:
      // Without the empty check, two ports unknown to sysfs would compare equal.
      return now.kind == Kind::kPort && !before.device.empty() && now.device == before.device;
  }
  return false;
}

}  // namespace host
