/*
 * Qt's own Russian translation (qtbase_ru.qm from Qt's translations folder):
 * the texts Qt itself draws, in the standard dialogs and buttons ("Отмена",
 * "Имя файла:", "Папка:"), are Russian like every text of the program,
 * whatever the user's locale.
 *
 * GUI thread, once at start, after the application object exists.
 */
#pragma once

#include <QString>

class QCoreApplication;

namespace tarnik::app {

// The folder Qt's translations are installed in.
QString QtTranslationsFolder();

// Loads qtbase_ru.qm from that folder and installs it on app (which owns it);
// false, with a warning on stderr, when the file is missing or unreadable:
// the program then runs with Qt's English texts.
bool InstallRussianQtTranslation(QCoreApplication& app);

}  // namespace tarnik::app
