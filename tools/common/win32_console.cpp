// The console side of the tools on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "decoder/win32_system.h"
#include "tools/common/console.h"

namespace tarnik::cli {

namespace {

// The handler of the innermost InterruptHandling; the console calls its
// routine on a thread of its own.
std::atomic<InterruptHandling::Handler> g_handler{nullptr};

int SignalOf(DWORD event) {
  // Ctrl-C as SIGINT; Ctrl-Break, closing the console, logging off and
  // shutting down end the program from outside, as SIGTERM does.
  return event == CTRL_C_EVENT ? SIGINT : SIGTERM;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const InterruptHandling::Handler handler = g_handler.load();
  if (handler == nullptr) return FALSE;
  handler(SignalOf(event));
  // Handled: the handler has set its flag (the program goes on to stop) or
  // ended the process.
  return TRUE;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // argv is in the ANSI code page: a Cyrillic name that the code page lacks
  // would arrive as '?'.  The wide command line has every character.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int k = 0; k < count; ++k) args.push_back(win32::Narrow(wide[k]));
  LocalFree(wide);
  return args;
}

void PrepareStandardStreams() {
  // Bytes in and out: text mode turns LF into CR LF, takes 0x1A as the end of
  // an input and breaks binary output.
  for (const int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
  // The tools write UTF-8; a console shows it as UTF-8.  Each line goes out
  // in one write (stderr is unbuffered, and the C runtime writes one call's
  // text at once in binary mode), so no character is split between writes.
  if (IsTerminal(1) || IsTerminal(2)) SetConsoleOutputCP(CP_UTF8);
}

bool IsTerminal(int fd) {
  // The C runtime's isatty is true for every character device, NUL included:
  // only a console has a console mode.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::size_t TerminalWidth(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

struct InterruptHandling::Saved {
  Handler previous;
};

InterruptHandling::InterruptHandling(Handler handler) : saved_(new Saved{g_handler.load()}) {
  g_handler.store(handler);
  if (saved_->previous == nullptr) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptHandling::~InterruptHandling() {
  g_handler.store(saved_->previous);
  if (saved_->previous == nullptr) SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  delete saved_;
}

void EndAsInterrupted(int) {
  // The status Windows gives a program that Ctrl-C ends.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// Windows has no SIGPIPE: a write to a pipe without a reader fails already.
struct BrokenPipeIgnored::Saved {};
BrokenPipeIgnored::BrokenPipeIgnored() : saved_(nullptr) {}
BrokenPipeIgnored::~BrokenPipeIgnored() = default;

void SetEnvironment(const std::string& name, const std::string& value) {
  _wputenv_s(win32::Widen(name).c_str(), win32::Widen(value).c_str());
}

}  // namespace tarnik::cli
