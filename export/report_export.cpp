#include "export/report_export.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "decoder/safe_output_file.h"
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

// The system's reason for the failure SafeOutputFile has just reported: its
// own text is English, for the command-line tools, and errno still holds the
// cause when it returns false.
std::string LastReason() {
  const int error = errno;
  return error != 0 ? Reason(error) : std::string("неизвестная ошибка");
}

// Puts the bytes on disk: the old file or the complete new one.
void WriteReportFile(const std::string& path, std::string_view bytes) {
  // SafeOutputFile replaces a file only when it is complete, keeps a link and
  // the permissions of the file it replaces, refuses a read-only one and
  // writes into a pipe or device as it is.
  SafeOutputFile file;
  std::string english;
  errno = 0;
  if (!file.Open(path, english)) Fail(path, LastReason());
  errno = 0;
  if (!file.Write(bytes, english)) Fail(path, LastReason());
  errno = 0;
  if (!file.Commit(english)) Fail(path, LastReason());
}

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
  return ReplaceExtension(path, ExportExtension(format));
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot that opens the name (".profile") is part of the name, not an extension.
  const bool has_extension = dot != std::string::npos && dot > name_start;
  return (has_extension ? path.substr(0, dot) : path) + "." + extension;
}

void ExportReport(const ReportTable& table, std::span<const char* const> captions,
                  const std::string& title, ExportFormat format, const std::string& path,
                  ReportLayout layout) {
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
        bytes = export_detail::RenderXls(table, captions, title, layout);
      } catch (const ExportError& error) {
        Fail(path, error.what());
      }
      break;
  }
  WriteReportFile(path, bytes);
}

}  // namespace tarnik
