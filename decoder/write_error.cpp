#include "decoder/write_error.h"

#include "decoder/safe_output_file.h"

namespace tarnik {

std::string CannotWriteFileText(const std::string& path, const std::string& reason) {
  return "Не удается записать файл «" + path + "»: " + reason;
}

WriteError WriterFailure(const std::string& path, const WriteError& own) {
  return WriteError(FileError{path, 0, FileOperation::kWrite},
                    CannotWriteFileText(path, own.what()));
}

void RequireFileName(const std::string& path) {
  if (path.empty()) throw WriteError("Не удается записать отчет: не указано имя файла");
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  // SafeOutputFile replaces a file only when it is complete, keeps a link and
  // the permissions of the file it replaces, refuses a read-only one and
  // writes into a pipe or device as it is.
  SafeOutputFile file;
  FileError error;
  if (file.Open(path, error) && file.Write(bytes, error) && file.Commit(error)) return;
  // A failure always comes with an error code; should one ever come without,
  // the line still gives a reason.
  const std::string reason =
      error.error_code != 0 ? SystemReason(error.error_code) : std::string("неизвестная ошибка");
  throw WriteError(error, CannotWriteFileText(error.path, reason));
}

}  // namespace tarnik
