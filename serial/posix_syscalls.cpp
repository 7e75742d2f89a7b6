/*
 * Builds, on first request, one constant table whose entries forward straight to the system calls
 * or the kernel-termios helpers, and hands every caller a reference to it.
 */
#include "serial/posix_syscalls.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "serial/kernel_termios.h"

const PosixSyscalls& RealPosixSyscalls() {
  // Initialization of a local static is thread-safe, so concurrent first callers share one table.
  static const PosixSyscalls calls = [] {
    // Only context has a default, so an entry left unassigned below would be an indeterminate
    // pointer.
    PosixSyscalls c;
    // No mode is passed, so flags must not include O_CREAT.
    c.open = [](void*, const char* path, int flags) { return ::open(path, flags); };
    c.close = [](void*, int fd) { return ::close(fd); };
    c.ioctl = [](void*, int fd, unsigned long request, void* argument) {
      return ::ioctl(fd, request, argument);
    };
    c.poll = [](void*, pollfd* fds, nfds_t count, int timeout_ms) {
      return ::poll(fds, count, timeout_ms);
    };
    c.ppoll = [](void*, pollfd* fds, nfds_t count, const timespec* timeout) {
      // The null mask leaves the thread's signal mask unchanged during the wait.
      return ::ppoll(fds, count, timeout, nullptr);
    };
    c.read = [](void*, int fd, void* buffer, std::size_t count) {
      return ::read(fd, buffer, count);
    };
    c.write = [](void*, int fd, const void* data, std::size_t count) {
      return ::write(fd, data, count);
    };
    c.tcflush = [](void*, int fd, int queue) { return ::tcflush(fd, queue); };
    c.get_termios = [](void*, int fd, KernelTermios& t) { return GetKernelTermios(fd, t); };
    c.set_termios = [](void*, int fd, const KernelTermios& t) { return SetKernelTermios(fd, t); };
    c.flock = [](void*, int fd, int operation) { return ::flock(fd, operation); };
    c.isatty = [](void*, int fd) { return ::isatty(fd); };
    c.eventfd = [](void*, unsigned int initial, int flags) { return ::eventfd(initial, flags); };
    return c;
  }();
  return calls;
}
