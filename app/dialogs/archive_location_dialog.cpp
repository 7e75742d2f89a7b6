/*
 * Lets the user choose where the archive lies and opens that archive before the choice is
 * accepted. The test button and OK both go through Open, which checks the input, locks the fields
 * through SetTesting and hands the opening to the service; they differ only in what follows a
 * success. The answer comes back later, so it is matched against test_request_ and the dialog's
 * visibility before it touches anything. ChoiceChanged derives the enabled state of the fields
 * from the radio buttons and testing_.
 */
#include "app/dialogs/archive_location_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "app/archive/archive_error_text.h"
#include "app/archive/archive_service.h"
#include "app/dialogs/archive_server_fields.h"
#include "app/dialogs/prompts.h"
#include "archive/archive.h"
#include "decoder/decoder_view.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

constexpr const char* kTestFailed = "Соединение с архивом не установлено: %1.";

// Drops the seven characters of "sqlite:", so "sqlite:/data/a.sqlite" is shown as
// "/data/a.sqlite"; a plain path passes unchanged.
QString SqlitePath(const QString& location) {
  return location.startsWith(QStringLiteral("sqlite:")) ? location.mid(7) : location;
}

}  // namespace

ArchiveLocationDialog::ArchiveLocationDialog(ArchiveService& service, Prompts& prompts,
                                             const QString& current, QWidget* parent)
    : QDialog(parent), service_(service), prompts_(prompts) {
  setObjectName(QStringLiteral("ArchiveLocationDialog"));
  setWindowTitle(U("Архив"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(U("Где хранить показания:"), this));

  auto* grid = new QGridLayout;
  grid->setColumnMinimumWidth(0, 20);
  grid->setColumnStretch(1, 1);
  Radio_ArchiveDefault = new QRadioButton(U("Файл архива &по умолчанию"), this);
  Radio_ArchiveDefault->setObjectName(QStringLiteral("Radio_ArchiveDefault"));
  grid->addWidget(Radio_ArchiveDefault, 0, 0, 1, 3);
  // An empty choice makes ChooseLocation name the default archive, so the label shows the place
  // that the first radio button stands for.
  auto* default_path =
      new QLabel(QString::fromStdString(archive::ShownLocation(archive::ChooseLocation({}))), this);
  default_path->setObjectName(QStringLiteral("Label_ArchiveDefaultPath"));
  default_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(default_path, 1, 1, 1, 2);

  Radio_ArchiveFile = new QRadioButton(U("&Другой файл SQLite:"), this);
  Radio_ArchiveFile->setObjectName(QStringLiteral("Radio_ArchiveFile"));
  grid->addWidget(Radio_ArchiveFile, 2, 0, 1, 3);
  Edit_ArchiveFile = new QLineEdit(this);
  Edit_ArchiveFile->setObjectName(QStringLiteral("Edit_ArchiveFile"));
  Edit_ArchiveFile->setMinimumWidth(Edit_ArchiveFile->fontMetrics().horizontalAdvance('x') * 48);
  grid->addWidget(Edit_ArchiveFile, 3, 1);
  Button_ChooseArchiveFile = new QPushButton(U("&Выбрать..."), this);
  Button_ChooseArchiveFile->setObjectName(QStringLiteral("Button_ChooseArchiveFile"));
  // Buttons in a QDialog are auto-default; without this, Enter pressed while this one has the
  // focus would open the file dialog instead of going to OK.
  Button_ChooseArchiveFile->setAutoDefault(false);
  grid->addWidget(Button_ChooseArchiveFile, 3, 2);

  Radio_ArchiveServer = new QRadioButton(U("&Сервер PostgreSQL:"), this);
  Radio_ArchiveServer->setObjectName(QStringLiteral("Radio_ArchiveServer"));
  grid->addWidget(Radio_ArchiveServer, 4, 0, 1, 3);
  ServerFields = new ArchiveServerFields(this);
  grid->addWidget(ServerFields, 5, 1, 1, 2);
  layout->addLayout(grid);

  Label_ArchiveTest = new QLabel(this);
  Label_ArchiveTest->setObjectName(QStringLiteral("Label_ArchiveTest"));
  Label_ArchiveTest->setWordWrap(true);
  // Room for a failure's reason from the start: the dialog does not jump.
  Label_ArchiveTest->setMinimumHeight(3 * Label_ArchiveTest->fontMetrics().lineSpacing());
  Label_ArchiveTest->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(Label_ArchiveTest);

  // The test stands apart from OK and cancel, at the left.
  Button_TestArchive = new QPushButton(U("П&роверить"), this);
  Button_TestArchive->setObjectName(QStringLiteral("Button_TestArchive"));
  Button_TestArchive->setAutoDefault(false);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->setObjectName(QStringLiteral("Buttons_ArchiveLocation"));
  Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Button_TestArchive);
  bottom->addStretch(1);
  bottom->addWidget(Buttons);
  layout->addLayout(bottom);

  connect(Buttons, &QDialogButtonBox::accepted, this, &ArchiveLocationDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(Button_TestArchive, &QPushButton::clicked, this, &ArchiveLocationDialog::Test);
  connect(Button_ChooseArchiveFile, &QPushButton::clicked, this,
          &ArchiveLocationDialog::ChooseFile);
  for (QRadioButton* radio : {Radio_ArchiveDefault, Radio_ArchiveFile, Radio_ArchiveServer})
    connect(radio, &QRadioButton::toggled, this, &ArchiveLocationDialog::ChoiceChanged);
  // A result belongs to the location that was tested, so an edit wipes it. During a test the label
  // holds the progress text, which must stay.
  auto forget_test = [this] {
    if (!testing_) Label_ArchiveTest->clear();
  };
  connect(Edit_ArchiveFile, &QLineEdit::textEdited, this, forget_test);
  connect(ServerFields, &ArchiveServerFields::Changed, this, forget_test);

  // The signals are connected by now, so checking a radio button already runs ChoiceChanged.
  if (current.isEmpty()) {
    Radio_ArchiveDefault->setChecked(true);
  } else if (IsServerLocation(current)) {
    Radio_ArchiveServer->setChecked(true);
    ServerFields->SetLocation(current);
  } else {
    Radio_ArchiveFile->setChecked(true);
    Edit_ArchiveFile->setText(SqlitePath(current));
  }
  ChoiceChanged();
}

// An empty result has two meanings: the default archive, or a file or server that was not filled
// in. Open tells them apart by the radio button and refuses the second, so a caller that waits for
// acceptance can read "" as the default.
QString ArchiveLocationDialog::Location() const {
  if (Radio_ArchiveFile->isChecked()) {
    // Remembered between runs: never relative to the folder the program started in.
    QString typed = Edit_ArchiveFile->text().trimmed();
    if (typed.isEmpty() || typed.startsWith(QStringLiteral("sqlite:"))) return typed;
    // With the program started in /home/user, "a.sqlite" becomes "/home/user/a.sqlite".
    return QFileInfo(typed).absoluteFilePath();
  }
  if (Radio_ArchiveServer->isChecked()) return ServerFields->Location();
  return {};
}

// Runs on each radio toggle and from SetTesting. A field is enabled only when its radio button is
// checked and no test runs. Outside a test it also clears the label, so a result has to be written
// after this call.
void ArchiveLocationDialog::ChoiceChanged() {
  Edit_ArchiveFile->setEnabled(Radio_ArchiveFile->isChecked() && !testing_);
  Button_ChooseArchiveFile->setEnabled(Radio_ArchiveFile->isChecked() && !testing_);
  ServerFields->setEnabled(Radio_ArchiveServer->isChecked() && !testing_);
  if (!testing_) Label_ArchiveTest->clear();
}

void ArchiveLocationDialog::ChooseFile() {
  const QString now = Edit_ArchiveFile->text().trimmed();
  const std::optional<QString> chosen =
      prompts_.SaveFileName(U("Файл архива"), U("Архив показаний (*.sqlite)"),
                            now.isEmpty() ? QStringLiteral("archive.sqlite") : now);
  if (!chosen) return;
  // setText does not emit textEdited, so forget_test does not run and the old result is cleared by
  // hand below.
  Edit_ArchiveFile->setText(QDir::toNativeSeparators(QFileInfo(*chosen).absoluteFilePath()));
  Label_ArchiveTest->clear();
}

void ArchiveLocationDialog::SetTesting(bool testing) {
  // Set before ChoiceChanged is called, which reads it. The cancel button is left enabled, so a
  // slow server does not hold the user in the dialog.
  testing_ = testing;
  for (QRadioButton* radio : {Radio_ArchiveDefault, Radio_ArchiveFile, Radio_ArchiveServer})
    radio->setEnabled(!testing);
  Button_TestArchive->setEnabled(!testing);
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(!testing);
  ChoiceChanged();
}

// Returns at once in every case; then() is called only after a success, and is dropped when the
// input is incomplete, the opening fails or the dialog was closed meanwhile.
void ArchiveLocationDialog::Open(std::function<void()> then) {
  Label_ArchiveTest->setStyleSheet(QString());
  if (Radio_ArchiveFile->isChecked() && Location().isEmpty()) {
    Label_ArchiveTest->setText(U("Укажите файл архива."));
    Edit_ArchiveFile->setFocus();
    return;
  }
  if (Radio_ArchiveServer->isChecked() && Location().isEmpty()) {
    Label_ArchiveTest->setText(U("Укажите адрес сервера или его имя."));
    ServerFields->Edit_ServerAddress->setFocus();
    return;
  }
  // Turns the empty location of the default choice into the one to open. A file or server location
  // is known to be filled in here.
  const std::string location = archive::ChooseLocation(Location().toStdString());
  // A server as its fields show it: no password, not even as stars.
  const QString shown = Radio_ArchiveServer->isChecked()
                            ? ServerFields->ShownLocation()
                            : QString::fromStdString(archive::ShownLocation(location));
  Label_ArchiveTest->setText(U("Проверка архива «") + shown + U("»..."));
  // The progress text is already in the label; testing_ is set before ChoiceChanged runs, so the
  // text survives.
  SetTesting(true);
  // Each test gets its own number. An answer that carries an older one is ignored.
  const unsigned request = ++test_request_;
  // The dialog may be destroyed while the worker waits for a server; the QPointer is then null in
  // the callback.
  QPointer<ArchiveLocationDialog> self(this);
  // The first function runs on the worker and so captures only a copy of the location, no widget.
  // The second one gets its outcome.
  service_.RunAside<archive::Done>(
      [location]() -> archive::Status {
        // Opened only to learn whether it can be; the result is local and is released when the
        // function returns.
        auto opened = archive::OpenArchive(location);
        if (!opened) return opened.Error();
        return archive::Done{};
      },
      [self, request, shown, then = std::move(then)](const archive::Status& status) {
        ArchiveLocationDialog* dialog = self.data();
        // Cancelled meanwhile: the answer is no longer asked for.
        if (dialog == nullptr || request != dialog->test_request_ || !dialog->isVisible()) return;
        // Unlocks the fields first, because this clears the label that the lines below fill.
        dialog->SetTesting(false);
        if (!status) {
          const QString text = U(kTestFailed).arg(ArchiveErrorReason(status.Error()));
          dialog->Label_ArchiveTest->setStyleSheet(QStringLiteral("color: #c00000"));
          dialog->Label_ArchiveTest->setText(text);
          dialog->prompts_.Message(text, U(kCaptionError), MessageIcon::kError);
          return;
        }
        dialog->Label_ArchiveTest->setText(U("Архив «") + shown + U("» доступен."));
        // Comes last, since for OK it closes the dialog.
        then();
      });
}

void ArchiveLocationDialog::Test() {
  Open([] {});
}

void ArchiveLocationDialog::accept() {
  // A second accept during a test would start another opening.
  if (testing_) return;
  QPointer<ArchiveLocationDialog> self(this);
  Open([self] {
    // The qualified call closes the dialog; the override would only start the next test and never
    // finish.
    if (self != nullptr) self->QDialog::accept();
  });
}

}  // namespace tarnik::app
