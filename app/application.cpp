#include "app/application.h"

#include <QDebug>

#include <exception>

#include "app/dialogs/prompts.h"
#include "app/qt_translation.h"

namespace tarnik::app {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  InstallRussianQtTranslation(*this);
}

void TApplication::ShowException(const QString& message) {
  if (prompts_ == nullptr) {
    qWarning().noquote() << message;
    return;
  }
  // The box of the application object: its name as the caption, the error icon.
  prompts_->Message(message, applicationName(), MessageIcon::kError);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(CurrentExceptionMessage());
  }
  return false;
}

void ShowInExceptionBox(const QString& message) {
  if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance())) {
    app->ShowException(message);
  } else {
    qWarning().noquote() << message;
  }
}

QString CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    // Not a standard exception: there is no message to show, only the fact,
    // told to the engineer in the program's own language.
    return QString::fromUtf8("Неизвестная ошибка");
  }
}

}  // namespace tarnik::app
