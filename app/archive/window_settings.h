/*
 * WindowSettings: what the window remembers between runs: whether keys read
 * through the reader unit are kept in the archive, and where the archive is.
 * Kept in one small file, $XDG_CONFIG_HOME/tarnik/tarnik-decoder.ini
 * (~/.config for an unset or relative XDG_CONFIG_HOME).  A password in a
 * postgresql:// location is never written there: libpq's own password file
 * holds it.
 *
 * GUI thread (QSettings of one file, read and written whole).
 */
#pragma once

#include <QString>

#include <string>

namespace tarnik::app {

struct WindowSettings {
  bool keep_readings = true;
  // Empty: the default archive (archive::ChooseLocation: $TARNIK_ARCHIVE,
  // else the SQLite file in the user's data folder).
  QString archive_location;
};

QString WindowSettingsPath();
WindowSettings LoadWindowSettings();
// False when the file could not be written.
bool SaveWindowSettings(const WindowSettings& settings);

// The archive the settings name, as OpenArchive takes it.
std::string EffectiveLocation(const WindowSettings& settings);

// A postgresql:// (or postgres://) location without its password; any other
// location as it is.
QString WithoutPassword(const QString& location);

}  // namespace tarnik::app
