/*
 * Shows one server location in two forms, as a whole address and as separate parts, and keeps them
 * in step. An edit of the address runs AddressEdited, which fills the parts; an edit of a part
 * runs PartEdited, which rebuilds the address. The address is the leading form, and Location()
 * reads it and not the parts. The password has a field of its own and is joined to the address
 * only in Location(). Both directions set updating_ while they write, and emit Changed when done.
 */
#include "app/dialogs/archive_server_fields.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The address as a URL, or an invalid one when it is not a server's.
QUrl ServerUrl(const QString& text) {
  // The default QUrl is invalid, so callers need one isValid() check for both a foreign text and a
  // malformed address.
  if (!IsServerLocation(text)) return {};
  return QUrl(text, QUrl::TolerantMode);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(U(name));
  return edit;
}

}  // namespace

// Compares the scheme exactly as written, in lower case; libpq takes both spellings.
bool IsServerLocation(const QString& location) {
  return location.startsWith(QStringLiteral("postgresql://")) ||
         location.startsWith(QStringLiteral("postgres://"));
}

ArchiveServerFields::ArchiveServerFields(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ArchiveServerFields"));
  Edit_ServerAddress = MakeEdit(this, "Edit_ServerAddress");
  Edit_ServerAddress->setPlaceholderText(QStringLiteral("postgresql://user@host:5432/tarnik"));
  Edit_ServerAddress->setMinimumWidth(Edit_ServerAddress->fontMetrics().horizontalAdvance('x') *
                                      44);
  Edit_ServerHost = MakeEdit(this, "Edit_ServerHost");
  Edit_ServerPort = MakeEdit(this, "Edit_ServerPort");
  // The validator belongs to the field and goes with it.
  Edit_ServerPort->setValidator(new QIntValidator(1, 65535, Edit_ServerPort));
  Edit_ServerPort->setPlaceholderText(QStringLiteral("5432"));
  Edit_ServerPort->setMaximumWidth(Edit_ServerPort->fontMetrics().horizontalAdvance("000000") + 16);
  Edit_ServerDatabase = MakeEdit(this, "Edit_ServerDatabase");
  Edit_ServerUser = MakeEdit(this, "Edit_ServerUser");
  Edit_ServerPassword = MakeEdit(this, "Edit_ServerPassword");
  Edit_ServerPassword->setEchoMode(QLineEdit::Password);
  // Neither copied out nor offered by an input method's memory.
  Edit_ServerPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                           Qt::ImhNoPredictiveText);

  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  auto add_row = [this, form](const char* caption, QWidget* field) {
    auto* label = new QLabel(U(caption), this);
    label->setBuddy(field);
    form->addRow(label, field);
  };
  add_row("&Адрес:", Edit_ServerAddress);
  auto* host_row = new QHBoxLayout;
  host_row->addWidget(Edit_ServerHost, 1);
  auto* port_label = new QLabel(U("П&орт:"), this);
  port_label->setBuddy(Edit_ServerPort);
  host_row->addWidget(port_label);
  host_row->addWidget(Edit_ServerPort);
  auto* host_label = new QLabel(U("С&ервер:"), this);
  host_label->setBuddy(Edit_ServerHost);
  form->addRow(host_label, host_row);
  add_row("&База данных:", Edit_ServerDatabase);
  add_row("По&льзователь:", Edit_ServerUser);
  add_row("Паро&ль:", Edit_ServerPassword);
  auto* note =
      new QLabel(U("Пароль программа не сохраняет: libpq берет его из своего файла паролей\n"
                   "(~/.pgpass или файл, названный в PGPASSFILE). Пароль, введенный здесь,\n"
                   "действует до выхода из программы."),
                 this);
  note->setObjectName(QStringLiteral("Label_ServerPasswordNote"));
  note->setEnabled(false);  // a remark, drawn grey
  form->addRow(note);

  // textEdited reports only the user's typing, not setText, so filling one form does not set off
  // the other.
  connect(Edit_ServerAddress, &QLineEdit::textEdited, this, &ArchiveServerFields::AddressEdited);
  for (QLineEdit* part : {Edit_ServerHost, Edit_ServerPort, Edit_ServerDatabase, Edit_ServerUser})
    connect(part, &QLineEdit::textEdited, this, &ArchiveServerFields::PartEdited);
  // The password is not part of the address shown, so nothing is rebuilt; listeners only learn
  // that Location() has changed.
  connect(Edit_ServerPassword, &QLineEdit::textEdited, this, &ArchiveServerFields::Changed);
}

// The old password is cleared first because AddressEdited sets that field only when the address
// carries one. It is called directly, as setText emits no textEdited, and moves a password in the
// location out of the address field.
void ArchiveServerFields::SetLocation(const QString& location) {
  Edit_ServerAddress->setText(location);
  Edit_ServerPassword->clear();
  AddressEdited(location);
}

void ArchiveServerFields::AddressEdited(const QString& text) {
  if (updating_) return;
  QUrl url = ServerUrl(text.trimmed());
  // A half-typed or foreign address leaves the parts as they were, yet Changed is still emitted,
  // since Location() returns the text in any case.
  if (url.isValid()) {
    updating_ = true;
    Edit_ServerHost->setText(url.host());
    // port() is -1 when the address names none; the field then stays empty and shows its
    // placeholder.
    Edit_ServerPort->setText(url.port() > 0 ? QString::number(url.port()) : QString());
    const QString path = url.path();
    // The path "/tarnik" gives the database "tarnik".
    Edit_ServerDatabase->setText(path.startsWith('/') ? path.mid(1) : path);
    Edit_ServerUser->setText(url.userName());
    if (!url.password().isEmpty()) {
      // Out of sight at once: the address shows no password.
      Edit_ServerPassword->setText(url.password());
      url.setPassword(QString());
      Edit_ServerAddress->setText(url.toString());
    }
    updating_ = false;
  }
  emit Changed();
}

void ArchiveServerFields::PartEdited() {
  if (updating_) return;
  // What the address says beyond the parts (its query) stays.
  QUrl url = ServerUrl(Edit_ServerAddress->text().trimmed());
  // Nothing of an unreadable address is reused; the parts alone make the new one.
  if (!url.isValid()) url = QUrl();
  url.setScheme(QStringLiteral("postgresql"));
  // An empty host (libpq's local socket) still makes "postgresql://".
  const QString host = Edit_ServerHost->text().trimmed();
  url.setHost(host.isEmpty() ? QStringLiteral("") : host);
  bool number = false;
  const int port = Edit_ServerPort->text().toInt(&number);
  // An empty port field does not convert, and -1 removes the port from the address.
  url.setPort(number ? port : -1);
  const QString database = Edit_ServerDatabase->text().trimmed();
  // A path after a host has to begin with a slash, which the field does not show.
  url.setPath(database.isEmpty() ? QString() : QStringLiteral("/") + database);
  // A null name, not an empty one: "postgresql://@host" would follow.
  const QString user = Edit_ServerUser->text().trimmed();
  url.setUserName(user.isEmpty() ? QString() : user);
  // Keeps the password out of the visible address; its own field is untouched.
  url.setPassword(QString());
  updating_ = true;
  Edit_ServerAddress->setText(url.toString());
  updating_ = false;
  emit Changed();
}

// The result may contain the password in plain reach, so it is meant for opening an archive;
// ShownLocation() is the one for texts on screen.
QString ArchiveServerFields::Location() const {
  QString address = Edit_ServerAddress->text().trimmed();
  if (address.isEmpty()) return {};
  const QString password = Edit_ServerPassword->text();
  if (password.isEmpty()) return address;
  QUrl url = ServerUrl(address);
  // An address that only libpq understands (several hosts) gets no password:
  // libpq's password file serves it.
  if (!url.isValid()) return address;
  // DecodedMode takes each typed character literally, a percent sign too. The full encoding below
  // then keeps the separators apart: "p@ss" is written as "p%40ss", so its "@" does not end the
  // user part.
  url.setPassword(password, QUrl::DecodedMode);
  return url.toString(QUrl::FullyEncoded);
}

// The address field as it stands, without the text of the password field.
QString ArchiveServerFields::ShownLocation() const { return Edit_ServerAddress->text().trimmed(); }

}  // namespace tarnik::app
