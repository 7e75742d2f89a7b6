// tarnik-key read: reads a data key through the reader unit into an image file,
// with the window's reading (reading/key_reading) driven from a terminal.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image.h"
#include "decoder/report_tables.h"
#include "reading/key_reading.h"
#include "serial/CommPort.h"
#include "serial/com_ports.h"
#include "serial/open_failure.h"
#include "serial/serial_port_list.h"
#include "tools/common/console.h"
#include "tools/common/file_identity.h"
#include "tools/tarnik_key/archive_messages.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"
#include "tools/tarnik_key/kept_image.h"
#include "tools/tarnik_key/progress_line.h"

namespace tarnik::cli {

namespace {

// Exit statuses, one per way a reading can end.
enum ExitStatus : int {
  kExitRead = 0,
  kExitNotDecoded = 1,  // --decode: the image was saved, but decode rejected it
  kExitBadUsage = kExitUsage,
  kExitPortNotOpened = 3,
  kExitNoReply = 4,
  kExitNoKey = 5,
  kExitPageZeroTimedOut = 6,
  kExitNotIdentified = 7,
  kExitPageTimedOut = 8,
  kExitAborted = 9,
  kExitNotSaved = 10,
  kExitNotArchived = 11,  // --archive: the archive could not be opened or written
};

constexpr const char* kReadUsage =
    "usage: tarnik-key read (--port N | --device PATH) -o IMAGE.512 [--decode]\n"
    "                       [OPTIONS]\n"
    "\n"
    "Reads the data key in the reader unit on a serial port (9600 baud 8N1) page\n"
    "by page, as the program's \"Из ключа\" command does, and writes the 65536-byte\n"
    "image to IMAGE.512. Pages after the last event block are not read and are\n"
    "written as 0xFF bytes. The output file is written only when the reading\n"
    "succeeded; an existing file is replaced only then.\n";

constexpr const char* kReadEpilogue =
    "The report options (--report, --separator, --date, --crane, --signature) are\n"
    "passed on to the decoding of --decode and need it or --archive.\n"
    "\n"
    "--archive adds the reading to the archive of 'tarnik-key archive' (URI as\n"
    "there: a path, sqlite:PATH or postgresql://...; without it $TARNIK_ARCHIVE,\n"
    "else the default file), with the clock time of the reading, the source\n"
    "\"reader unit\" and --crane and --signature when given.  The archive is opened\n"
    "before the reading, and the reading is archived even when its image file\n"
    "cannot be written.\n"
    "\n"
    "Progress goes to standard error. Ctrl-C, SIGTERM or SIGHUP during the pages\n"
    "aborts the reading after the page being read; before them it ends the\n"
    "reading at once (exit status 9 either way, the port closed).  A signal that\n"
    "was ignored when the command started (SIGHUP under nohup) stays ignored.\n"
    "\n"
    "exit status:\n"
    "  0  the key was read and saved (and decoded with --decode)\n"
    "  1  --decode: the image was saved but is not a key image decode accepts\n"
    "  2  bad usage, or the output cannot be created\n"
    "  3  \"Не могу открыть выбранный порт !\": the port cannot be opened\n"
    "  4  \"Нет связи с УСИ !\": no reply to the presence query\n"
    "  5  \"Ключ не вставлен в УСИ !\": no key in the reader unit\n"
    "  6  \"Ошибка связи с УСИ !\": page 0 incomplete within the time-out\n"
    "  7  \"Ключ не идентифицирован !\": page 0 without the key's signature\n"
    "  8  \"Ошибка связи с УСИ !\": a later page incomplete within the time-out\n"
    "  9  \"Считывание прервано !\": aborted by Ctrl-C, SIGTERM or SIGHUP\n"
    "  10 the image file could not be written (with --archive, the reading may\n"
    "     still be in the archive: see the messages)\n"
    "  11 --archive: the archive could not be opened (nothing was read) or the\n"
    "     reading could not be stored in it (the image file is written)\n";

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

// The reading's host on a terminal: messages and progress on standard error,
// Ctrl-C as the abort button, the time-out timer polled.
class TerminalHost : public ReadingEffects {
 public:
  // named_port: the user gave a port number (--port), not a device.
  explicit TerminalHost(bool named_port)
      : named_port_(named_port),
        timer_([this] { reading_.TimerTick(); }),
        reading_(port_, flags_.Refs(), *this) {
    ConfigureReaderPort(port_);
    port_.SetDeviceResolver([](int n) { return SystemComPort(n).path; });
    reading_.AttachPortHandlers();
    tty_ = IsTerminal(kStandardError);
  }

  ReadingOutcome Read(int port_number) { return reading_.Run(port_number); }
  const KeyImage& Image() const { return image_; }

  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon) override {
    EndProgressLine();
    std::string line = caption + " " + text;
    if (text == kMsgCannotOpenPort && port_.OpenError() != 0) line += " (" + OpenReason() + ")";
    // An adapter pulled out during the reading: its node has gone.
    if (text == kMsgLinkError && !port_.DevicePath().empty() &&
        !SerialDeviceNodePresent(port_.DevicePath())) {
      line += " (" + PortName() + ": the device was disconnected)";
    }
    std::fprintf(stderr, "tarnik-key read: %s\n", line.c_str());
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
    drawn_columns_ = 0;
  }

 private:
  // On a terminal one line, redrawn in place and never wider than the
  // terminal: " Считывание ключа: [#####.....] 123/511 pages  1234 B/s  0:45 left".
  // Elsewhere one such line (with a bar of 30) every tenth of the pages.
  void DrawProgress(bool final) {
    const int total = maximum_;
    const int done = std::min(std::max(position_ - 1, 0), total);
    const auto now = std::chrono::steady_clock::now();
    // The last page's line has been drawn already: the end of the reading
    // only closes it, instead of drawing it a second time.
    if (final && done == last_done_) {
      EndProgressLine();
      return;
    }
    // A terminal is redrawn five times a second at most; a log gets its line
    // for every tenth however fast the pages come.
    if (tty_ && !final && now - last_draw_ < std::chrono::milliseconds(200) && done < total) return;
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
    ProgressFigures figures{process_text_, done, total, rate, left};
    if (!tty_) {
      std::fprintf(stderr, "%s\n", ProgressLine(figures, 0).c_str());
      return;
    }
    const std::string line =
        ProgressLine(figures, std::max<std::size_t>(TerminalColumns(kStandardError), 2) - 1);
    // Blanks over what is left of a longer line drawn before.
    const std::size_t columns = Utf8Columns(line);
    const std::string blanks(drawn_columns_ > columns ? drawn_columns_ - columns : 0, ' ');
    std::fprintf(stderr, "\r%s%s", line.c_str(), blanks.c_str());
    if (!blanks.empty()) std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_columns_ = columns;
    line_open_ = true;
    if (final) EndProgressLine();
  }

  // "/dev/ttyUSB0, COM1" for --port, the device alone for --device.
  std::string PortName() const {
    std::string com = "COM" + std::to_string(port_.ComNumber());
    if (port_.DevicePath().empty()) return com;
    return named_port_ ? port_.DevicePath() + ", " + com : port_.DevicePath();
  }

  // "/dev/ttyUSB0, COM1: Permission denied; add the user to the group dialout and log in again"
  std::string OpenReason() const {
    const int error = port_.OpenError();
    if (port_.DevicePath().empty()) return PortName() + ": no device";
    std::string reason = PortName() + ": " + std::strerror(error);
    switch (ClassifyOpenError(error)) {
      case OpenFailure::kPermission:
        reason += GroupFileListsUser(kSystemGroupFile, kSerialPortGroup, CurrentUserName())
                      ? std::string("; the user is in the group ") + kSerialPortGroup +
                            " from the next login on: log in again"
                      : std::string("; add the user to the group ") + kSerialPortGroup +
                            " and log in again";
        break;
      case OpenFailure::kBusy:
        reason += "; another program uses the port";
        break;
      case OpenFailure::kNoHardware:
        reason += "; the port has no hardware behind it";
        break;
      case OpenFailure::kNone:
      case OpenFailure::kNoDevice:
      case OpenFailure::kOther:
        break;
    }
    return reason;
  }

  bool named_port_ = false;
  std::size_t drawn_columns_ = 0;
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
  return kExitBadUsage;
}

// Whether output ("-": standard output) is the serial device at device_path:
// the same file, or the same character device under another name.
bool IsTheDevice(const std::string& output, const std::string& device_path) {
  const std::optional<FileIdentity> device = IdentifyPath(device_path);
  const std::optional<FileIdentity> out =
      output == "-" ? IdentifyStream(kStandardOutput) : IdentifyPath(output);
  return device && out && SameFile(*device, *out);
}

bool ParsePort(const std::string& text, int& port) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0' || n < 1 || n > 99) return false;
  port = static_cast<int>(n);
  return true;
}

// Writes the image to the output (standard output when to_stdout); the
// status of the reading, with the image kept elsewhere when that fails.
int WriteImage(SafeOutputFile& file, const std::string& output, std::string_view content,
               bool to_stdout) {
  if (to_stdout) {
    if (std::fwrite(content.data(), 1, content.size(), stdout) == content.size() &&
        std::fflush(stdout) == 0) {
      std::fputs("tarnik-key read: key image written to standard output\n", stderr);
      return kExitRead;
    }
    const std::string why = std::string("standard output: ") + std::strerror(errno);
    const std::string kept = KeepImage("key.512", content, "");
    std::fprintf(stderr, "tarnik-key read: %s; %s\n", why.c_str(),
                 kept.empty() ? "the key image could not be kept anywhere either"
                              : ("the key image is kept in " + ShownPath(kept)).c_str());
    return kExitNotSaved;
  }
  if (FileError failure; !file.Write(content, failure) || !file.Commit(failure)) {
    const std::string why = FileErrorLine(failure);
    // The key may not be in the reader unit any more: the image is kept.
    std::string kept = KeepImage(output, content, output);
    std::fprintf(stderr, "tarnik-key read: %s; %s\n", why.c_str(),
                 kept.empty() ? "the key image could not be kept anywhere either"
                              : ("the key image is kept in " + ShownPath(kept)).c_str());
    return kExitNotSaved;
  }
  std::fprintf(stderr, "tarnik-key read: key image written to %s\n", ShownPath(output).c_str());
  return kExitRead;
}

// Adds the image read to the archive: the clock time of the reading, the
// reader unit as its source, the crane and signature when typed (not the
// defaults).  False, with the message said, when it could not be stored.
bool ArchiveReading(archive::Archive& store, const KeyImage& image, const ReportOptions& options) {
  archive::NewReading reading;
  reading.image = image;
  reading.read_at = archive::LocalTime(std::time(nullptr));
  reading.crane = options.crane != kDefaultCrane ? options.crane : std::string();
  reading.signature = options.signature != kDefaultSignature ? options.signature : std::string();
  reading.added_by = archive::UserAndHost();
  reading.source = archive::kReaderUnitSource;
  auto outcome = store.Add({reading});
  if (!outcome) {
    std::fprintf(stderr, "tarnik-key read: %s\n", ArchiveErrorText(outcome.Error()).c_str());
    return false;
  }
  std::fprintf(stderr, "tarnik-key read: %s %s as %s\n",
               outcome.Value().front() == archive::AddOutcome::kAdded
                   ? "reading added to the archive"
                   : "reading already in the archive",
               store.Location().c_str(), KeyFingerprintHex(image).c_str());
  return true;
}

// The command line as given.
struct ReadRequest {
  int port = 0;
  std::string device;
  std::string output;
  bool decode = false;
  bool report_options = false;  // any report option given
  bool to_archive = false;
  std::string archive_location;
  DecodeRequest decoding;  // the report and options of --decode
};

void AddReadOptions(OptionParser& parser, ReadRequest& request) {
  parser.Add({"port", 0, "N",
              "the port number: the device in $TARNIK_COMN, else\nthe one chosen or detected for N "
              "(tarnik-key ports)",
              [&request](const std::string& value, std::string& why) {
                if (!ParsePort(value, request.port)) {
                  why = "--port wants a number from 1 to 99, not '" + value + "'";
                  return false;
                }
                return true;
              }});
  parser.Value("device", 0, "PATH", "the serial device to use (taken as port 1)", request.device);
  parser.Value("output", 'o', "FILE",
               "the image file to write ('-': standard output,\nwhen it is not a terminal)",
               request.output);
  parser.Flag("decode", 0, "then print both reports as 'tarnik-key decode' does", request.decode);
  parser.Add({"archive", 0, "URI", "add the reading to the archive (see below)",
              [&request](const std::string& value, std::string&) {
                request.to_archive = true;
                request.archive_location = value;
                return true;
              },
              /*optional_value=*/true});
  AddReportChoice(parser, request.decoding.report, /*allow_both=*/true, &request.report_options);
  AddReportOptions(parser, request.decoding.options, &request.report_options);
}

// The checks of the options among themselves; the usage error's status, or
// nothing when the request can run.
std::optional<int> CheckOptions(const OptionParser& parser, const ReadRequest& request,
                                const std::vector<std::string>& operands) {
  if (!operands.empty()) return parser.UsageError("unexpected argument '" + operands[0] + "'");
  if ((request.port == 0) == request.device.empty())
    return parser.UsageError("give one of --port N and --device PATH");
  if (request.output.empty()) return parser.UsageError("-o IMAGE.512 is required");
  if (request.report_options && !request.decode && !request.to_archive) {
    return parser.UsageError("report options need --decode");
  }
  return std::nullopt;
}

// The output and the archive are opened before the first request: a folder
// that is not there, a read-only file or a folder as the file is bad usage at
// once, and a wrong archive or a server that is down is told now, not after a
// reading of up to 77 s.  Nothing reaches the target before Commit, and an
// aborted reading leaves nothing behind.  The status that ends the command,
// or nothing when the reading can start.
std::optional<int> OpenOutputs(const OptionParser& parser, const ReadRequest& request,
                               const std::string& device_path, SafeOutputFile& file,
                               std::unique_ptr<archive::Archive>& store) {
  const std::string& output = request.output;
  const bool to_stdout = output == "-";
  // The serial device itself as the output would get the image as requests.
  if (!device_path.empty() && IsTheDevice(output, device_path)) {
    parser.Message(OutputIsInputMessage(output, device_path));
    return kExitBadUsage;
  }
  if (to_stdout && IsTerminal(kStandardOutput)) {
    return parser.UsageError("a key image is not written to a terminal: redirect standard output");
  }
  if (to_stdout && request.decode) {
    return parser.UsageError("--decode needs an image file, not '-o -'");
  }
  if (FileError failure; !to_stdout && !file.Open(output, failure)) {
    parser.Message(FileErrorLine(failure));
    return kExitBadUsage;
  }
  if (request.to_archive) {
    auto opened = archive::OpenArchive(archive::ChooseLocation(request.archive_location));
    if (!opened) {
      parser.Message(ArchiveErrorText(opened.Error()) + "; nothing was read");
      return kExitNotArchived;
    }
    store = std::move(opened.Value());
  }
  return std::nullopt;
}

// Reads the key on port into image (named_port: given by --port, not as a
// device).  Ctrl-C, and the signals that end a
// program from outside (kill, a closed terminal), abort the reading for its
// duration, so that the port is closed and its exclusive-use flag cleared.
ReadingOutcome ReadKey(int port, bool named_port, KeyImage& image) {
  // Ctrl-C stops the reading as the abort button does; a request that whoever
  // started the reading ignores (nohup's SIGHUP, a background job's SIGINT)
  // stays ignored: it must not abort a reading.
  const InterruptHandling interrupts(OnInterrupt);
  ReadingOutcome outcome;
  {
    TerminalHost host(named_port);
    outcome = host.Read(port);
    host.EndProgressLine();
    image = host.Image();
  }
  return outcome;
}

// Stores a successful reading: the archive first, so that a file that cannot
// be written does not cost the archive its reading, then the image file,
// then the decoding of --decode.  The command's status.
int SaveReading(const ReadRequest& request, const KeyImage& image, SafeOutputFile& file,
                archive::Archive* store) {
  const auto& bytes = image.AllBytes();
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool archived = true;
  if (store != nullptr) archived = ArchiveReading(*store, image, request.decoding.options);
  // A pipe or FIFO whose reader has gone would end the process with SIGPIPE
  // and lose the reading; ignored, the write fails (EPIPE) and the image is kept.
  const BrokenPipeIgnored broken_pipe_ignored;
  const int written = WriteImage(file, request.output, content, request.output == "-");
  if (written != kExitRead) return written;
  if (!archived) return kExitNotArchived;
  if (!request.decode) return kExitRead;
  return DecodeFiles(request.decoding, {request.output}) == 0 ? kExitRead : kExitNotDecoded;
}

}  // namespace

int RunRead(const std::vector<std::string>& args) {
  ReadRequest request;
  request.decoding.options = DefaultReportOptions();
  OptionParser parser("tarnik-key read", kReadUsage, kReadEpilogue);
  AddReadOptions(parser, request);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse(args, operands)) return *status;
  if (const auto status = CheckOptions(parser, request, operands)) return *status;
  if (!request.device.empty()) {
    // The device stands in for port 1 of this process only.
    SetEnvironment("TARNIK_COM1", request.device);
    request.port = 1;
  }
  // The device the reading will open, by the same rules (the environment,
  // the user's choice, the detected devices).
  const std::string device_path = SystemComPort(request.port).path;

  // The component's own "Can't open COM port" says what the reading's message
  // says next; only its other messages are shown.
  SetCommMessageHook([](const std::string& text, const std::string& caption, CommMessageIcon) {
    if (text == "Can't open COM port") return;
    std::fprintf(stderr, "tarnik-key read: %s: %s\n", caption.c_str(), text.c_str());
  });
  SafeOutputFile file;
  std::unique_ptr<archive::Archive> store;
  if (const auto status = OpenOutputs(parser, request, device_path, file, store)) return *status;

  KeyImage image;
  const ReadingOutcome outcome = ReadKey(request.port, request.device.empty(), image);
  SetCommMessageHook({});
  if (outcome == ReadingOutcome::kCancelled) std::fputs("tarnik-key read: interrupted\n", stderr);
  if (outcome != ReadingOutcome::kSucceeded) return StatusOf(outcome);
  return SaveReading(request, image, file, store.get());
}

}  // namespace tarnik::cli
