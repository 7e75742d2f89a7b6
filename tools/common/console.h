/*
 * The console side of the command-line tools, one file per system
 * (posix_console.cpp, win32_console.cpp), picked by CMake:
 * - the program's arguments as UTF-8 (on Windows from the wide command line,
 *   since argv holds them in the ANSI code page);
 * - the standard streams as bytes (on Windows binary mode, so that no LF
 *   becomes CR LF, no 0x1A ends an input and an .xls stays whole; text to a
 *   console goes out in UTF-8 a line at a time, since the C runtime writes a
 *   console byte by byte and garbles Cyrillic);
 * - whether a descriptor is a terminal, and its width;
 * - Ctrl-C and the requests that end a program from outside (SIGTERM and
 *   SIGHUP on POSIX; Ctrl-Break and closing the console on Windows);
 * - a broken pipe as a write error instead of the end of the process;
 * - setting an environment variable of this process.
 *
 * Threads: PrepareStandardStreams, InterruptHandling and SetEnvironment on
 * the main thread before others start; an interrupt handler runs in a
 * signal handler (POSIX) or on a thread of the system's (Windows): it may
 * only set an atomic flag or end the process.
 */
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarnik::cli {

std::vector<std::string> CommandLineArguments(int argc, char** argv);

void PrepareStandardStreams();

bool IsTerminal(int fd);

// The columns of the terminal on fd; 0 when fd is no terminal or says none.
std::size_t TerminalWidth(int fd);

// While it lives, handler(signal number) is called on Ctrl-C and on the
// requests that end a program; a request that whoever started the program
// ignores stays ignored.  Then the handling before it comes back.
class InterruptHandling {
 public:
  using Handler = void (*)(int);
  explicit InterruptHandling(Handler handler);
  ~InterruptHandling();
  InterruptHandling(const InterruptHandling&) = delete;
  InterruptHandling& operator=(const InterruptHandling&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

// Ends the process as the interrupt would have without a handler.  From an
// interrupt handler.
[[noreturn]] void EndAsInterrupted(int signal_number);

// While it lives, a write to a pipe without a reader fails (EPIPE) instead of
// ending the process.
class BrokenPipeIgnored {
 public:
  BrokenPipeIgnored();
  ~BrokenPipeIgnored();
  BrokenPipeIgnored(const BrokenPipeIgnored&) = delete;
  BrokenPipeIgnored& operator=(const BrokenPipeIgnored&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

void SetEnvironment(const std::string& name, const std::string& value);

}  // namespace tarnik::cli
