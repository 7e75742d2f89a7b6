/*
 * ArchiveServerFields: where a PostgreSQL archive server is, as the two
 * archive dialogs ask for it: a postgresql:// address, or its parts (host,
 * port, database, user) in fields of their own; each follows the other as it
 * is typed, and what else the address says (sslmode=...) is kept.
 *
 * The password is typed into a field that shows no characters.  It is never
 * put back into the address shown: one pasted in an address moves to the
 * password field.  Location() hands it on inside the URI for this run only;
 * the window's settings strip it before they are written, and libpq finds it
 * in its own password file (~/.pgpass, or the file PGPASSFILE names) when the
 * field is left empty.
 *
 * GUI thread only.
 */
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace tarnik::app {

class ArchiveServerFields final : public QWidget {
  Q_OBJECT

 public:
  explicit ArchiveServerFields(QWidget* parent = nullptr);

  // Fills the fields from a postgresql:// (or postgres://) location.
  void SetLocation(const QString& location);
  // The postgresql:// URI of the fields with the password typed, if any;
  // empty when neither an address nor a host has been given.
  QString Location() const;
  // The URI as it may be shown: without a password.
  QString ShownLocation() const;

  // `Edit_ServerAddress`: the postgresql:// address.
  QLineEdit* Edit_ServerAddress = nullptr;
  // `Edit_ServerHost`, `Edit_ServerPort`, `Edit_ServerDatabase`,
  // `Edit_ServerUser`: its parts.
  QLineEdit* Edit_ServerHost = nullptr;
  QLineEdit* Edit_ServerPort = nullptr;
  QLineEdit* Edit_ServerDatabase = nullptr;
  QLineEdit* Edit_ServerUser = nullptr;
  // `Edit_ServerPassword`: the password (shown as dots, never stored).
  QLineEdit* Edit_ServerPassword = nullptr;

 signals:
  void Changed();

 private:
  void AddressEdited(const QString& text);
  void PartEdited();

  bool updating_ = false;
};

// True for a postgresql:// or postgres:// location.
bool IsServerLocation(const QString& location);

}  // namespace tarnik::app
