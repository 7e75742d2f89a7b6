#include "app/dialogs/file_error_text.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include "decoder/write_error.h"

namespace tarnik::app {

QString FileErrorReason(int error_code) {
  const char* text = nullptr;
  switch (error_code) {
    case ENOENT:
      text = "нет такого файла или папки";
      break;
    case EACCES:
    case EPERM:
      text = "доступ запрещен";
      break;
    case ENOSPC:
      text = "на диске нет места";
      break;
    case EROFS:
      text = "файловая система только для чтения";
      break;
    case EISDIR:
      text = "это папка";
      break;
    case ENAMETOOLONG:
      text = "слишком длинное имя";
      break;
    case 0:
      text = "неизвестная ошибка";
      break;
    default:
      // strerror's text is in the locale's encoding.
      return QString::fromLocal8Bit(std::strerror(error_code));
  }
  return QString::fromUtf8(text);
}

QString WriteFailureText(const FileError& failure, const char* own_message) {
  if (failure.error_code == 0) return QString::fromUtf8(own_message);
  // The core's line with the window's path and reason: both in UTF-8 and back,
  // which gives the same text as QFile and the locale give.
  return QString::fromUtf8(
      CannotWriteFileText(QFile::decodeName(failure.path.c_str()).toStdString(),
                          FileErrorReason(failure.error_code).toStdString()));
}

QString ExportFailureText(const WriteError& error) {
  return WriteFailureText(error.Error(), error.what());
}

}  // namespace tarnik::app
