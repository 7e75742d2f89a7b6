/*
 * KernelTermios: the line settings as the Linux kernel's termios2 holds them
 * (flag words, line discipline, control characters, input and output rate),
 * read and written with TCGETS2 / TCSETS2, which carry any bit rate (BOTHER).
 *
 * The kernel's own struct termios2 comes from <asm/termbits.h>, which cannot
 * share a translation unit with the C library's <termios.h>; so only
 * kernel_termios.cpp includes it, and this record copies its fields into a
 * layout of its own. The flag values and control-character indices are the
 * same in both headers on Linux, so callers use the <termios.h> names on
 * these fields.
 *
 * Threads: plain functions of one descriptor; no state.
 */
#pragma once

#include <cstdint>

struct KernelTermios {
  uint32_t c_iflag = 0;
  uint32_t c_oflag = 0;
  uint32_t c_cflag = 0;
  uint32_t c_lflag = 0;
  uint8_t c_line = 0;
  uint8_t c_cc[32] = {};  // the kernel's first NCCS entries; the rest stay 0
  uint32_t c_ispeed = 0;
  uint32_t c_ospeed = 0;
};

// The c_cflag bit that makes c_ispeed / c_ospeed the rates (BOTHER).
uint32_t KernelTermiosOtherRate();

// TCGETS2 and TCSETS2 (TCSANOW) on fd: 0, or -1 with errno set, as ioctl.
int GetKernelTermios(int fd, KernelTermios& out);
int SetKernelTermios(int fd, const KernelTermios& in);
