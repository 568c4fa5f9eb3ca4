// The port's termios through the kernel's own structures: termios2 carries
// any whole baud rate (BOTHER), and the 8250 driver's custom divisor needs
// struct serial_struct.  <termios.h> cannot be included beside these.
#include <asm/termbits.h>
#include <cmath>
#include <linux/serial.h>
#include <string>
#include <sys/ioctl.h>

#include <cstring>

#include "host/lines/serial_line.h"

namespace host {

static_assert(sizeof(struct termios2) <= sizeof(SavedPortSettings::termios));
static_assert(sizeof(struct serial_struct) <= sizeof(SavedPortSettings::serial));

namespace {

void make_raw_5_bits(struct termios2& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                 IXANY | IMAXBEL);
  // Framing errors (and a break) arrive as 0FFh 00h X.
  t.c_iflag |= INPCK | PARMRK;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
  t.c_cflag |= CS5 | CSTOPB | CREAD | CLOCAL | HUPCL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

}  // namespace

std::string serial_port_setup(int fd, bool uart_8250, double rate, SavedPortSettings& saved) {
  struct termios2 t{};
  saved = SavedPortSettings{};
  if (ioctl(fd, TCGETS2, &t) != 0) return {};
  std::memcpy(saved.termios, &t, sizeof t);
  saved.termios_saved = true;
  make_raw_5_bits(t);

  if (uart_8250) {
    // The UART's own divisor of its base rate, selected by 38400 baud.
    struct serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.baud_base > 0) {
      std::memcpy(saved.serial, &serial, sizeof serial);
      saved.serial_saved = true;
      int divisor = static_cast<int>(std::lround(serial.baud_base / rate));
      serial.flags = (serial.flags & ~ASYNC_SPD_MASK) | ASYNC_SPD_CUST;
      serial.custom_divisor = divisor;
      struct termios2 custom = t;
      custom.c_cflag = (custom.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | B38400;
      if (ioctl(fd, TIOCSSERIAL, &serial) == 0 && ioctl(fd, TCSETS2, &custom) == 0)
        return "custom divisor " + std::to_string(divisor);
    }
  }
  struct termios2 other = t;
  other.c_cflag = (other.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | BOTHER | (BOTHER << IBSHIFT);
  other.c_ispeed = other.c_ospeed = static_cast<unsigned>(rate);   // 45: whole bauds only
  if (ioctl(fd, TCSETS2, &other) == 0) return std::to_string(other.c_ospeed) + " baud";
  // The rate is refused: the mode at least, at whatever rate the port has.
  ioctl(fd, TCSETS2, &t);
  return {};
}

void serial_port_restore(int fd, const SavedPortSettings& saved) {
  // The custom divisor first: the old termios may select 38400 again, which
  // means 38400 only once ASYNC_SPD_CUST is gone.
  if (saved.serial_saved) {
    struct serial_struct serial{};
    std::memcpy(&serial, saved.serial, sizeof serial);
    ioctl(fd, TIOCSSERIAL, &serial);
  }
  if (saved.termios_saved) {
    struct termios2 t{};
    std::memcpy(&t, saved.termios, sizeof t);
    ioctl(fd, TCSETS2, &t);
  }
}

}  // namespace host
