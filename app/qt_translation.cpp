#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarnik::app {

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallRussianQtTranslation(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  // By file name, not by the user's UI languages: the program is Russian
  // under any locale.
  if (!translator->load(QStringLiteral("qtbase_ru"), QtTranslationsFolder()) ||
      !QCoreApplication::installTranslator(translator)) {
    qWarning().noquote() << "tarnik-decoder: Qt's Russian translation qtbase_ru.qm is missing in"
                         << QtTranslationsFolder() << "- Qt's own texts stay English";
    delete translator;
    return false;
  }
  return true;
}

}  // namespace tarnik::app
