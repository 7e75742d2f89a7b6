/*
 * Keeps the window's settings in one INI file whose path is worked out on each load and each save.
 * Loading gives a value for an absent key too: readings kept, location empty. Saving puts the
 * location through WithoutPassword first and reports whether QSettings could store the file.
 */
#include "app/archive/window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include "archive/archive.h"

namespace tarnik::app {

namespace {

constexpr const char* kKeepReadings = "archive/keep_readings";
constexpr const char* kLocation = "archive/location";

}  // namespace

QString WindowSettingsPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative value would tie the file to the folder the program started in, so it counts as
  // unset.
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.config";
  return base + "/tarnik/tarnik-decoder.ini";
}

WindowSettings LoadWindowSettings() {
  const QSettings file(WindowSettingsPath(), QSettings::IniFormat);
  WindowSettings settings;
  settings.keep_readings = file.value(kKeepReadings, true).toBool();
  settings.archive_location = file.value(kLocation, QString()).toString();
  return settings;
}

bool SaveWindowSettings(const WindowSettings& settings) {
  QSettings file(WindowSettingsPath(), QSettings::IniFormat);
  file.setValue(kKeepReadings, settings.keep_readings);
  file.setValue(kLocation, WithoutPassword(settings.archive_location));
  // setValue changes only memory; sync writes now, so status() can tell of a failed write.
  file.sync();
  return file.status() == QSettings::NoError;
}

std::string EffectiveLocation(const WindowSettings& settings) {
  return archive::ChooseLocation(settings.archive_location.toStdString());
}

QString WithoutPassword(const QString& location) {
  if (!location.startsWith(QStringLiteral("postgresql://")) &&
      !location.startsWith(QStringLiteral("postgres://"))) {
    return location;
  }
  QUrl url(location, QUrl::StrictMode);
  if (!url.isValid() || url.password().isEmpty()) return location;
  url.setPassword(QString());
  return url.toString();
}

}  // namespace tarnik::app
