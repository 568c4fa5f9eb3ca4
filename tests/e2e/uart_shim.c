/* LD_PRELOAD for the end-to-end tests: a pseudo-terminal answers the
 * modem-control ioctls (TIOCMBIS, TIOCMBIC, TIOCMSET, TIOCMGET) as a UART
 * would, CTS and DSR on; every change of RTS or DTR is appended to
 * $UART_SHIM_DIR/<the pts number> as a line "SECONDS RTS DTR" (monotonic
 * seconds, 0 or 1 each).  The lines belong to the pts, whichever descriptor
 * and thread changes them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define KEPT 4096
static int lines_of[KEPT];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static int pts_number(int fd) {
  char name[64];
  if (ttyname_r(fd, name, sizeof name) != 0 || strncmp(name, "/dev/pts/", 9) != 0) return -1;
  return atoi(name + 9) % KEPT;
}

static void tell(int number, int lines) {
  const char* dir = getenv("UART_SHIM_DIR");
  if (!dir) return;
  char path[512], text[64];
  snprintf(path, sizeof path, "%s/%d", dir, number);
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  int n = snprintf(text, sizeof text, "%ld.%06ld %d %d\n", (long)t.tv_sec, t.tv_nsec / 1000,
                   !!(lines & TIOCM_RTS), !!(lines & TIOCM_DTR));
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)n) < 0) { /* the test reads what there is */ }
  close(fd);
}

int ioctl(int fd, unsigned long request, ...) {
  static int (*real)(int, unsigned long, ...);
  if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  int number;
  if ((request != TIOCMBIS && request != TIOCMBIC && request != TIOCMSET && request != TIOCMGET) ||
      (number = pts_number(fd)) < 0)
    return real(fd, request, arg);
  int* value = (int*)arg;
  pthread_mutex_lock(&lock);
  const int before = lines_of[number];
  if (request == TIOCMBIS) lines_of[number] |= *value & (TIOCM_RTS | TIOCM_DTR);
  if (request == TIOCMBIC) lines_of[number] &= ~*value;
  if (request == TIOCMSET) lines_of[number] = *value & (TIOCM_RTS | TIOCM_DTR);
  if (request == TIOCMGET) *value = lines_of[number] | TIOCM_CTS | TIOCM_DSR;
  const int after = lines_of[number];
  pthread_mutex_unlock(&lock);
  if (after != before) tell(number, after);
  return 0;
}
