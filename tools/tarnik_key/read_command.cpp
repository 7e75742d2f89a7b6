// tarnik-key read: reads a data key through the reader unit into an image file,
// with the window's reading (reading/key_reading) driven from a terminal.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "reading/key_reading.h"
#include "serial/CommPort.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

namespace {

// Exit statuses, one per way a reading can end.
enum ExitStatus : int {
  kExitRead = 0,
  kExitNotDecoded = 1,  // --decode: the image was saved, but decode rejected it
  kExitUsage = 2,
  kExitPortNotOpened = 3,
  kExitNoReply = 4,
  kExitNoKey = 5,
  kExitPageZeroTimedOut = 6,
  kExitNotIdentified = 7,
  kExitPageTimedOut = 8,
  kExitAborted = 9,
  kExitNotSaved = 10,
};

void PrintReadHelp(std::FILE* out) {
  std::fputs(
      "usage: tarnik-key read (--port N | --device PATH) -o IMAGE.512 [--decode] [OPTIONS]\n"
      "\n"
      "Reads the data key in the reader unit on a serial port (9600 baud 8N1) page\n"
      "by page, as the program's \"Из ключа\" command does, and writes the 65536-byte\n"
      "image to IMAGE.512. Pages after the last event block are not read and are\n"
      "written as 0xFF bytes. The output file is written only when the reading\n"
      "succeeded; an existing file is replaced only then.\n"
      "\n"
      "options:\n"
      "  --port N       the port number: the device in $TARNIK_COMN, else /dev/ttyS(N-1)\n"
      "  --device PATH  the serial device to use (taken as port 1)\n"
      "  -o FILE        the image file to write\n"
      "  --decode       then print both reports as 'tarnik-key decode' does; the\n"
      "                 report options of decode (--separator, --date, --crane,\n"
      "                 --signature, --report) are passed on to it\n"
      "  -h, --help     this text\n"
      "\n"
      "Progress goes to standard error. Ctrl-C during the pages aborts the reading\n"
      "after the page being read; before them it ends the reading at once.\n"
      "\n"
      "exit status:\n"
      "  0  the key was read and saved (and decoded with --decode)\n"
      "  1  --decode: the image was saved but is not a key image decode accepts\n"
      "  2  bad usage\n"
      "  3  \"Не могу открыть выбранный порт !\": the port cannot be opened\n"
      "  4  \"Нет связи с УСИ !\": no reply to the presence query\n"
      "  5  \"Ключ не вставлен в УСИ !\": no key in the reader unit\n"
      "  6  \"Ошибка связи с УСИ !\": page 0 incomplete within the time-out\n"
      "  7  \"Ключ не идентифицирован !\": page 0 without the key's signature\n"
      "  8  \"Ошибка связи с УСИ !\": a later page incomplete within the time-out\n"
      "  9  \"Считывание прервано !\": aborted with Ctrl-C\n"
      "  10 the image file could not be written\n",
      out);
}

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

// The reading's host on a terminal: messages and progress on standard error,
// Ctrl-C as the abort button, the time-out timer polled.
class TerminalHost : public ReadingEffects {
 public:
  TerminalHost() : timer_([this] { reading_.TimerTick(); }), reading_(port_, flags_.Refs(), *this) {
    ConfigureReaderPort(port_);
    reading_.AttachPortHandlers();
    tty_ = isatty(STDERR_FILENO) == 1;
  }

  ReadingOutcome Read(int port_number) { return reading_.Run(port_number); }
  const KeyImage& Image() const { return image_; }

  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon) override {
    EndProgressLine();
    std::fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
  }
  void SetEnabled(BarItem item, bool enabled) override { enabled_[item] = enabled; }
  bool IsEnabled(BarItem item) const override {
    const auto it = enabled_.find(item);
    return it != enabled_.end() && it->second;
  }
  void SetProcessText(const std::string& text) override { process_text_ = text; }
  void SetProgressRange(int minimum, int maximum) override {
    minimum_ = minimum;
    maximum_ = maximum;
    pages_start_ = std::chrono::steady_clock::now();
  }
  void SetProgressPosition(int position) override {
    position_ = position;
    if (maximum_ > 0 && position_ > 1) DrawProgress(false);
  }
  void SetTimeOutTimerActive(bool active) override { timer_.SetActive(active); }
  void WaitForNextEvent() override {
    if (g_interrupted.exchange(false)) {
      if (IsEnabled(BarItem::dxBarButton_BrPrc)) {
        reading_.AbortClicked();
      } else {
        cancelled_ = true;
      }
    }
    timer_.WaitForNextEvent();
  }
  bool ReadingCancelled() const override { return cancelled_; }
  void AcceptKeyImage(std::span<const std::uint8_t, usi::kKeySize> bytes) override {
    DrawProgress(true);
    image_.ReplaceAll(bytes);
  }

  void EndProgressLine() {
    if (line_open_) std::fputc('\n', stderr);
    line_open_ = false;
  }

 private:
  // "[#######.......]  123/511 pages  1.2 KB/s  0:45 left"
  void DrawProgress(bool final) {
    const int total = maximum_;
    const int done = std::min(std::max(position_ - 1, 0), total);
    const auto now = std::chrono::steady_clock::now();
    if (!final && now - last_draw_ < std::chrono::milliseconds(200) && done < total) return;
    if (!tty_ && done * 10 / std::max(total, 1) == last_decile_ && (!final || done == last_done_))
      return;
    last_decile_ = done * 10 / std::max(total, 1);
    last_done_ = done;
    last_draw_ = now;
    const double seconds = std::chrono::duration<double>(now - pages_start_).count();
    const double rate = seconds > 0 ? done * static_cast<double>(usi::kPageSize) / seconds : 0.0;
    const int left =
        rate > 0 ? static_cast<int>((total - done) * static_cast<double>(usi::kPageSize) / rate)
                 : 0;
    constexpr int kWidth = 30;
    std::string bar(static_cast<std::size_t>(kWidth), '.');
    for (int i = 0; i < done * kWidth / std::max(total, 1); ++i)
      bar[static_cast<std::size_t>(i)] = '#';
    std::fprintf(stderr, "%s%s[%s] %3d/%d pages  %5.0f B/s  %d:%02d left%s", tty_ ? "\r" : "",
                 process_text_.c_str(), bar.c_str(), done, total, rate, left / 60, left % 60,
                 tty_ ? "" : "\n");
    line_open_ = tty_;
    if (final) EndProgressLine();
  }

  TCommPort port_;
  ReadingFlagValues flags_;
  PolledTimeOutTimer timer_;
  KeyReading reading_;
  std::map<BarItem, bool> enabled_;
  KeyImage image_;
  bool cancelled_ = false;
  bool tty_ = false;
  bool line_open_ = false;
  std::string process_text_;
  int minimum_ = 0;
  int maximum_ = 0;
  int position_ = 0;
  int last_decile_ = -1;
  int last_done_ = -1;
  std::chrono::steady_clock::time_point pages_start_{};
  std::chrono::steady_clock::time_point last_draw_{};
};

int StatusOf(ReadingOutcome outcome) {
  switch (outcome) {
    case ReadingOutcome::kSucceeded:
      return kExitRead;
    case ReadingOutcome::kPortNotOpened:
      return kExitPortNotOpened;
    case ReadingOutcome::kNoReply:
      return kExitNoReply;
    case ReadingOutcome::kNoKey:
      return kExitNoKey;
    case ReadingOutcome::kPageZeroTimedOut:
      return kExitPageZeroTimedOut;
    case ReadingOutcome::kNotIdentified:
      return kExitNotIdentified;
    case ReadingOutcome::kPageTimedOut:
      return kExitPageTimedOut;
    case ReadingOutcome::kAborted:
    case ReadingOutcome::kCancelled:
      return kExitAborted;
  }
  return kExitUsage;
}

bool ParsePort(const std::string& text, int& port) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0' || n < 1 || n > 99) return false;
  port = static_cast<int>(n);
  return true;
}

// Checks the report options passed on to decode before the key is read, so
// that a mistyped option is bad usage at once, not a failed decode after the
// whole reading. False with the reason.
bool CheckDecodeOptions(const std::vector<std::string>& args, std::string& error) {
  ReportOptions unused;
  for (std::size_t i = 0; i < args.size();) {
    switch (ParseReportOption(args, i, unused, error)) {
      case OptionParse::Consumed:
        continue;
      case OptionParse::Error:
        return false;
      case OptionParse::NotMine:
        break;
    }
    // What is left is "--report VALUE" or "--report=VALUE".
    std::string value;
    if (args[i] == "--report") {
      value = i + 1 < args.size() ? args[i + 1] : std::string();
      i += 2;
    } else {
      value = args[i].substr(args[i].find('=') + 1);
      ++i;
    }
    if (value != "n1" && value != "n2" && value != "both") {
      error = "--report wants n1, n2 or both, not '" + value + "'";
      return false;
    }
  }
  return true;
}

}  // namespace

int RunRead(const std::vector<std::string>& args) {
  int port = 0;
  std::string device;
  std::string output;
  bool decode = false;
  std::vector<std::string> decode_args;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "-h" || arg == "--help") {
      PrintReadHelp(stdout);
      return kExitRead;
    } else if (arg == "--port" && has_value) {
      if (!ParsePort(args[++i], port)) {
        std::fprintf(stderr, "tarnik-key read: --port wants a number from 1 to 99\n");
        return kExitUsage;
      }
    } else if (arg == "--device" && has_value) {
      device = args[++i];
    } else if (arg == "-o" && has_value) {
      output = args[++i];
    } else if (arg == "--decode") {
      decode = true;
    } else if ((arg == "--separator" || arg == "--date" || arg == "--crane" ||
                arg == "--signature" || arg == "--report") &&
               has_value) {
      decode_args.push_back(arg);
      decode_args.push_back(args[++i]);
    } else if (arg.rfind("--separator=", 0) == 0 || arg.rfind("--date=", 0) == 0 ||
               arg.rfind("--crane=", 0) == 0 || arg.rfind("--signature=", 0) == 0 ||
               arg.rfind("--report=", 0) == 0) {
      decode_args.push_back(arg);
    } else {
      std::fprintf(stderr, "tarnik-key read: unexpected argument '%s'\n", arg.c_str());
      PrintReadHelp(stderr);
      return kExitUsage;
    }
  }
  if ((port == 0) == device.empty() || output.empty()) {
    std::fputs("tarnik-key read: give one of --port N and --device PATH, and -o IMAGE.512\n",
               stderr);
    PrintReadHelp(stderr);
    return kExitUsage;
  }
  if (!decode_args.empty() && !decode) {
    std::fputs("tarnik-key read: report options need --decode\n", stderr);
    return kExitUsage;
  }
  if (std::string error; !CheckDecodeOptions(decode_args, error)) {
    std::fprintf(stderr, "tarnik-key read: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!device.empty()) {
    // The device stands in for port 1 of this process only.
    setenv("TARNIK_COM1", device.c_str(), 1);
    port = 1;
  }

  SetCommMessageHook([](const std::string& text, const std::string& caption, CommMessageIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  });
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous);

  ReadingOutcome outcome;
  KeyImage image;
  {
    TerminalHost host;
    outcome = host.Read(port);
    host.EndProgressLine();
    image = host.Image();
  }
  sigaction(SIGINT, &previous, nullptr);
  SetCommMessageHook({});

  if (outcome == ReadingOutcome::kCancelled) std::fputs("tarnik-key read: interrupted\n", stderr);
  if (outcome != ReadingOutcome::kSucceeded) return StatusOf(outcome);

  if (!SaveKeyImageFile(output, image)) {
    std::fprintf(stderr, "tarnik-key read: cannot write %s\n", output.c_str());
    return kExitNotSaved;
  }
  std::fprintf(stderr, "tarnik-key read: key image written to %s\n", output.c_str());
  if (!decode) return kExitRead;
  decode_args.push_back("--");
  decode_args.push_back(output);
  return RunDecode(decode_args) == 0 ? kExitRead : kExitNotDecoded;
}

}  // namespace tarnik::cli
