/*
 * Builds one Russian clause per archive error code around the error's location or its detail.
 * Codes whose cause can vary get Detail() appended in brackets, while the not-found, ambiguous,
 * fingerprint and corrupt cases put error.detail into the sentence itself, where it is what the
 * clause is about and not a cause. A code without a sentence of its own leaves the switch for the
 * general clause at the end.
 */
#include "app/archive/archive_error_text.h"

#include "app/dialogs/file_error_text.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// " (REASON)" from the system's code, else from the backend's text, else nothing.
QString Detail(const archive::ArchiveError& error) {
  // A nonzero system code wins, so error.detail is not shown when both are set. The leading space
  // belongs to the result, which lets callers append it without testing for an empty one.
  if (error.system_code != 0) return " (" + FileErrorReason(error.system_code) + ")";
  if (!error.detail.empty()) return " (" + QString::fromStdString(error.detail) + ")";
  return {};
}

}  // namespace

QString ArchiveErrorReason(const archive::ArchiveError& error) {
  using archive::ArchiveErrorCode;
  const QString where = QString::fromStdString(error.location);
  switch (error.code) {
    case ArchiveErrorCode::kBadLocation:
      return U("«") + where + U("» не является адресом архива") + Detail(error);
    case ArchiveErrorCode::kCannotOpen:
      return U("архив «") + where + U("» не удается открыть") + Detail(error);
    case ArchiveErrorCode::kNotAnArchive:
      return U("«") + where + U("» не является архивом показаний");
    case ArchiveErrorCode::kNewerSchema:
      return U("архив «") + where + U("» создан более новой версией программы");
    case ArchiveErrorCode::kReadOnly:
      return U("архив «") + where + U("» доступен только для чтения") + Detail(error);
    case ArchiveErrorCode::kDiskFull:
      return U("нет места на диске для архива «") + where + U("»");
    case ArchiveErrorCode::kServerUnreachable:
      return U("сервер архива «") + where + U("» недоступен") + Detail(error);
    case ArchiveErrorCode::kLoginRefused:
      return U("сервер архива «") + where + U("» отказал во входе") + Detail(error);
    case ArchiveErrorCode::kNotFound:
      return U("в архиве нет показания ") + QString::fromStdString(error.detail);
    case ArchiveErrorCode::kAmbiguous:
      return U("несколько показаний начинаются с ") + QString::fromStdString(error.detail);
    case ArchiveErrorCode::kBadFingerprint:
      return U("«") + QString::fromStdString(error.detail) + U("» не является отпечатком");
    case ArchiveErrorCode::kCorrupt:
      return U("образ ") + QString::fromStdString(error.detail) +
             U(" в архиве поврежден (SHA-256 не совпадает)");
    // Goes on to the general clause below. With no default label, a compiler can warn when a new
    // code is not handled here.
    case ArchiveErrorCode::kFailed:
      break;
  }
  return U("ошибка архива «") + where + U("»") + Detail(error);
}

}  // namespace tarnik::app
