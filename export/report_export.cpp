#include "export/report_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "export/writers.h"

namespace tarnik {

namespace export_detail {

const char* CaptionOf(std::span<const char* const> captions, std::size_t column) {
  return column < captions.size() && captions[column] != nullptr ? captions[column] : "";
}

}  // namespace export_detail

namespace {

std::string Reason(int error) { return std::strerror(error); }

// The text reaches the engineer in the window's exception box, so it is
// Russian; the reason after the colon is the system's own text.
[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw ExportError("Не удается записать файл «" + path + "»: " + reason);
}

// An open temporary file beside the target; removed unless committed.
class TempFile {
 public:
  explicit TempFile(const std::string& target) : target_(target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
      temp_ = folder + "." + name + ".tmp" + std::to_string(random() % 1000000u);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) Fail(target_, Reason(errno));
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail(target_, n < 0 ? Reason(errno) : "ничего не записано");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void Commit() {
    if (::fsync(fd_) != 0) Fail(target_, Reason(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(target_, Reason(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(target_, Reason(errno));
    committed_ = true;
  }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace

const char* ExportExtension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Text:
      return "txt";
    case ExportFormat::Html:
      return "html";
    case ExportFormat::Excel:
      return "xls";
  }
  return "txt";
}

std::string ApplyExportExtension(const std::string& path, ExportFormat format) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot that opens the name (".profile") is part of the name, not an extension.
  const bool has_extension = dot != std::string::npos && dot > name_start;
  return (has_extension ? path.substr(0, dot) : path) + "." + ExportExtension(format);
}

void ExportReport(const ReportTable& table, std::span<const char* const> captions,
                  const std::string& title, ExportFormat format, const std::string& path) {
  if (path.empty()) throw ExportError("Не удается записать отчет: не указано имя файла");
  std::string bytes;
  switch (format) {
    case ExportFormat::Text:
      bytes = export_detail::RenderText(table, captions);
      break;
    case ExportFormat::Html:
      bytes = export_detail::RenderHtml(table, captions, title);
      break;
    case ExportFormat::Excel:
      try {
        bytes = export_detail::RenderXls(table, captions, title);
      } catch (const ExportError& error) {
        Fail(path, error.what());
      }
      break;
  }
  TempFile file(path);
  file.Write(bytes);
  file.Commit();
}

}  // namespace tarnik
