// The one file that includes the kernel's termios2; it must not include
// <termios.h> (the two declare the same names).
#include "serial/kernel_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <iterator>

// GetKernelTermios and SetKernelTermios both copy NCCS entries to or from this array, so a shorter
// one would be overrun.
static_assert(std::size(KernelTermios{}.c_cc) >= NCCS, "room for every control character");

uint32_t KernelTermiosOtherRate() { return BOTHER; }

int GetKernelTermios(int fd, KernelTermios& out) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  // Clearing comes after the ioctl, so a failed call leaves out as it was, and the c_cc entries
  // past NCCS end up 0.
  out = KernelTermios{};
  out.c_iflag = t.c_iflag;
  out.c_oflag = t.c_oflag;
  out.c_cflag = t.c_cflag;
  out.c_lflag = t.c_lflag;
  out.c_line = t.c_line;
  std::copy(std::begin(t.c_cc), std::end(t.c_cc), out.c_cc);
  out.c_ispeed = t.c_ispeed;
  out.c_ospeed = t.c_ospeed;
  return 0;
}

int SetKernelTermios(int fd, const KernelTermios& in) {
  termios2 t{};
  t.c_iflag = in.c_iflag;
  t.c_oflag = in.c_oflag;
  t.c_cflag = in.c_cflag;
  t.c_lflag = in.c_lflag;
  t.c_line = in.c_line;
  // Only NCCS entries fit the kernel's array; whatever in holds beyond them is ignored.
  std::copy_n(in.c_cc, NCCS, t.c_cc);
  t.c_ispeed = in.c_ispeed;
  t.c_ospeed = in.c_ospeed;
  return ::ioctl(fd, TCSETS2, &t);
}
