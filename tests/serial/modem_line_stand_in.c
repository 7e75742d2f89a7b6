/*
 * The modem lines of a pseudo-terminal, for a program that cannot be given a
 * device of its own: an LD_PRELOAD library that answers the modem-line
 * ioctls on a pseudo-terminal's terminal side (the /dev/pts devices) as a
 * serial port with its lines up would: TIOCMGET reports CTS, DSR and DCD on
 * (with DTR and RTS as last set), TIOCMSET, TIOCMBIS and TIOCMBIC set DTR and
 * RTS, TIOCGICOUNT reports no line events.  TIOCMIWAIT stays refused, so a
 * waiter looks at the lines instead.  Every other call, and every call on
 * another descriptor, goes to the real ioctl.
 *
 * The Wine stage runs tarnik-key.exe with it: Wine's serial driver asks the
 * device for its modem lines in every WaitCommEvent and fails the wait
 * (ERROR_NOT_SUPPORTED) on a bare pseudo-terminal, which refuses them.  The
 * in-process driver profiles of tests/serial play the same lines for the
 * POSIX device.
 *
 * The lines are one set per process; ioctl may be called from any thread.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

static int g_lines = TIOCM_DTR | TIOCM_RTS;
static const int kAlwaysOn = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
static const int kSettable = TIOCM_DTR | TIOCM_RTS;

/* The terminal side of a Unix 98 pseudo-terminal: majors 136 to 143. */
static int IsPseudoTerminal(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return 0;
  const unsigned int major_number = major(info.st_rdev);
  return major_number >= 136 && major_number <= 143;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static int (*real_ioctl)(int, unsigned long, ...) = NULL;
  if (real_ioctl == NULL) real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  if (IsPseudoTerminal(fd)) {
    int* lines = (int*)argument;
    switch (request) {
      case TIOCMGET:
        *lines = __atomic_load_n(&g_lines, __ATOMIC_SEQ_CST) | kAlwaysOn;
        return 0;
      case TIOCMSET:
        __atomic_store_n(&g_lines, *lines & kSettable, __ATOMIC_SEQ_CST);
        return 0;
      case TIOCMBIS:
        __atomic_fetch_or(&g_lines, *lines & kSettable, __ATOMIC_SEQ_CST);
        return 0;
      case TIOCMBIC:
        __atomic_fetch_and(&g_lines, ~(*lines & kSettable), __ATOMIC_SEQ_CST);
        return 0;
      case TIOCGICOUNT:
        memset(argument, 0, sizeof(struct serial_icounter_struct));
        return 0;
      default:
        break;
    }
  }
  return real_ioctl(fd, request, argument);
}
