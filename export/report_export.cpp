#include "export/report_export.h"

#include "decoder/safe_output_file.h"
#include "export/writers.h"

namespace tarnik {

namespace export_detail {

const char* CaptionOf(std::span<const char* const> captions, std::size_t column) {
  return column < captions.size() && captions[column] != nullptr ? captions[column] : "";
}

}  // namespace export_detail

namespace {

// The line names the file in guillemets, then the reason: the system's text
// (strerror) for a failed system call, else the writer's own.
std::string FailureText(const std::string& path, const std::string& reason) {
  return "Не удается записать файл «" + path + "»: " + reason;
}

[[noreturn]] void Fail(const FileError& error) {
  const std::string reason =
      error.error_code != 0 ? SystemReason(error.error_code) : std::string("неизвестная ошибка");
  throw ExportError(error, FailureText(error.path, reason));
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
        throw ExportError(FileError{path, 0, FileOperation::kWrite},
                          FailureText(path, error.what()));
      }
      break;
  }
  // SafeOutputFile replaces a file only when it is complete, keeps a link and
  // the permissions of the file it replaces, refuses a read-only one and
  // writes into a pipe or device as it is.
  SafeOutputFile file;
  FileError error;
  if (!file.Open(path, error) || !file.Write(bytes, error) || !file.Commit(error)) Fail(error);
}

}  // namespace tarnik
