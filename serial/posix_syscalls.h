/*
 * PosixSyscalls: the system calls under PosixSerialDevice, as one table of
 * plain function pointers. RealPosixSyscalls() holds the real calls, which
 * the device uses unless it is given another table; tests give it tables that
 * play a Linux driver's ioctl behaviour (tests/serial/driver_profiles.h) over
 * a pseudo-terminal, so that the real device code runs against the drivers
 * of real ports. One indirect call per system call is all the real path pays.
 *
 * Each entry has the signature of its system call with the table's context
 * first; results and errno are as the system call's. The table and its
 * context must outlive every device that uses them.
 *
 * Threads: the device calls the entries from the component's thread and from
 * its workers at the same time; a table's entries must allow that (the real
 * ones do).
 */
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

#include <memory>

struct KernelTermios;
class SerialDevice;

struct PosixSyscalls {
  void* context = nullptr;
  int (*open)(void* context, const char* path, int flags);
  int (*close)(void* context, int fd);
  // One pointer argument or none (nullptr); TIOCMIWAIT's mask is passed as
  // the pointer's value, as the kernel reads it.
  int (*ioctl)(void* context, int fd, unsigned long request, void* argument);
  int (*poll)(void* context, pollfd* fds, nfds_t count, int timeout_ms);
  // ppoll without a signal mask (timeout null: none), for waits finer than
  // a millisecond.
  int (*ppoll)(void* context, pollfd* fds, nfds_t count, const timespec* timeout);
  ssize_t (*read)(void* context, int fd, void* buffer, std::size_t count);
  ssize_t (*write)(void* context, int fd, const void* data, std::size_t count);
  int (*tcflush)(void* context, int fd, int queue);
  int (*get_termios)(void* context, int fd, KernelTermios& termios);
  int (*set_termios)(void* context, int fd, const KernelTermios& termios);
  int (*flock)(void* context, int fd, int operation);
  int (*isatty)(void* context, int fd);
  int (*eventfd)(void* context, unsigned int initial, int flags);
};

// The real system calls.
const PosixSyscalls& RealPosixSyscalls();

// The real-time signal that ends the modem-line watchers' waits (see
// serial/serial_device.h), 0 while none has been taken.
int PosixModemWakeSignal();

// PosixSerialDevice over these calls (MakePosixSerialDevice() in
// serial_device.h uses the real ones).
std::unique_ptr<SerialDevice> MakePosixSerialDevice(const PosixSyscalls& calls);
