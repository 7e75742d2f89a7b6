// The archive dialogs of the window over temporary SQLite files: "  Архив..."
// opens the archive chosen before it accepts it (another file chosen or typed
// with the keyboard alone, the default again), refuses one that does not
// open with one message and stays open; the server fields follow the address
// and keep a password out of sight and out of the settings; a push to a
// server that is not there tells why and leaves the dialog usable; the grid
// options act on the archive page's grids.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableView>
#include <QTest>

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/Unit_Main.h"
#include "app/archive/archive_service.h"
#include "app/archive/window_settings.h"
#include "app/dialogs/archive_location_dialog.h"
#include "app/dialogs/archive_push_dialog.h"
#include "app/dialogs/archive_server_fields.h"
#include "app/grid/grid_lines_delegate.h"
#include "app/pages/archive_page.h"
#include "archive/archive.h"
#include "modal_dialog.h"
#include "window_fixture.h"

using tarnik::app::ArchiveLocationDialog;
using tarnik::app::ArchivePushDialog;
using tarnik::app::ArchiveServerFields;
using tarnik::app::testing::GoodImage;
using tarnik::app::testing::U;
using tarnik::app::testing::WithModalDialog;
namespace archive = tarnik::archive;

namespace {

// What libpq makes of the URI's keyword (password, user, host...), as it
// will connect with it.
std::string Libpq(const QString& uri, const char* keyword) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    return "<not parsed>";
  }
  std::string value;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) value = o->val;
  }
  PQconninfoFree(options);
  return value;
}

}  // namespace

class ArchiveDialogsTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  QString ConfigText() {
    QFile file(tarnik::app::WindowSettingsPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  bool ArchiveIdle() {
    return QTest::qWaitFor([this] { return F().ArchiveLink().Pending() == 0; }, 10000);
  }

  QPushButton* Ok(ArchiveLocationDialog& dialog) {
    return dialog.Buttons->button(QDialogButtonBox::Ok);
  }

 private slots:
  void init() {
    QVERIFY(CreateWindow());
    setenv("XDG_CONFIG_HOME", qPrintable(dir_->filePath("config")), 1);
    setenv("XDG_DATA_HOME", qPrintable(dir_->filePath("data")), 1);
    setenv("TARNIK_ARCHIVE", "", 1);
    // The window again, with this test's folders.
    form_.reset();
    form_ = std::make_unique<TForm_Main>(*prompts_);
  }
  void cleanup() { DestroyWindow(); }

  void anotherFileIsOpenedBeforeItIsTakenAndRemembered() {
    const QString chosen = dir_->filePath("field.sqlite");
    prompts_->AnswerWith(chosen);
    const bool opened = WithModalDialog<ArchiveLocationDialog>(
        F().dxBarButton_ArchiveLocation, [&](ArchiveLocationDialog& dialog) {
          QVERIFY(dialog.Radio_ArchiveDefault->isChecked());
          QCOMPARE(dialog.findChild<QLabel*>("Label_ArchiveDefaultPath")->text(),
                   QString::fromStdString(archive::DefaultArchivePath()));
          QVERIFY(!dialog.Edit_ArchiveFile->isEnabled());
          dialog.Radio_ArchiveFile->click();
          QVERIFY(dialog.Edit_ArchiveFile->isEnabled());
          QVERIFY(!dialog.ServerFields->isEnabled());
          dialog.Button_ChooseArchiveFile->click();
          QCOMPARE(dialog.Edit_ArchiveFile->text(), QDir::toNativeSeparators(chosen));
          Ok(dialog)->click();
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.Testing(), 10000);
          QVERIFY2(prompts_->messages.empty(), qPrintable(dialog.Label_ArchiveTest->text()));
          QVERIFY(!dialog.isVisible());
          QCOMPARE(dialog.result(), int(QDialog::Accepted));
        });
    QVERIFY(opened);
    QCOMPARE(prompts_->dialogs.size(), std::size_t{1});
    QVERIFY(prompts_->dialogs[0].save);
    QCOMPARE(prompts_->dialogs[0].title, U("Файл архива"));
    // Opened by the test: the file is an archive already.
    QVERIFY(QFile::exists(chosen));
    QCOMPARE(F().ArchiveLink().Location(), chosen.toStdString());
    QCOMPARE(tarnik::app::LoadWindowSettings().archive_location, chosen);
    QVERIFY(prompts_->messages.empty());

    // A file image added goes there.
    OpenFile(SaveImage("k.512", GoodImage(3)));
    F().dxBarButton_AddArchive->trigger();
    QVERIFY(ArchiveIdle());
    {
      auto store = archive::OpenArchive(chosen.toStdString());
      QVERIFY(store.Ok());
      QCOMPARE(store.Value()->Fingerprints().Value().size(), std::size_t{1});
    }

    // Back to the default, from a dialog that shows the file chosen.
    QVERIFY(WithModalDialog<ArchiveLocationDialog>(
        F().dxBarButton_ArchiveLocation, [&](ArchiveLocationDialog& dialog) {
          QVERIFY(dialog.Radio_ArchiveFile->isChecked());
          QCOMPARE(dialog.Edit_ArchiveFile->text(), chosen);
          dialog.Radio_ArchiveDefault->click();
          Ok(dialog)->click();
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
        }));
    QCOMPARE(F().ArchiveLink().Location(), archive::DefaultArchivePath());
    QCOMPARE(tarnik::app::LoadWindowSettings().archive_location, QString());
  }

  void theDialogWorksFromTheKeyboard() {
    const QString typed = dir_->filePath("typed.sqlite");
    QVERIFY(WithModalDialog<ArchiveLocationDialog>(
        F().dxBarButton_ArchiveLocation, [&](ArchiveLocationDialog& dialog) {
          dialog.activateWindow();
          QVERIFY(QTest::qWaitForWindowActive(&dialog));
          dialog.Radio_ArchiveDefault->setFocus();
          // The arrow keys move along the choice, Tab to its field.
          QTest::keyClick(dialog.Radio_ArchiveDefault, Qt::Key_Down);
          QVERIFY(dialog.Radio_ArchiveFile->isChecked());
          QVERIFY(dialog.Radio_ArchiveFile->hasFocus());
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
          QCOMPARE(QApplication::focusWidget(), dialog.Edit_ArchiveFile);
          QTest::keyClicks(dialog.Edit_ArchiveFile, typed);
          // Enter is the OK button's, also from the field.
          QTest::keyClick(dialog.Edit_ArchiveFile, Qt::Key_Return);
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
        }));
    QCOMPARE(F().ArchiveLink().Location(), typed.toStdString());

    // A relative name is made absolute: the setting does not depend on the
    // folder the program starts in.
    QVERIFY(WithModalDialog<ArchiveLocationDialog>(
        F().dxBarButton_ArchiveLocation, [&](ArchiveLocationDialog& dialog) {
          dialog.Edit_ArchiveFile->setText(QStringLiteral("relative.sqlite"));
          QCOMPARE(dialog.Location(), QDir::current().absoluteFilePath("relative.sqlite"));
        }));

    // Esc leaves everything as it was.
    QVERIFY(WithModalDialog<ArchiveLocationDialog>(F().dxBarButton_ArchiveLocation,
                                                   [&](ArchiveLocationDialog& dialog) {
                                                     dialog.activateWindow();
                                                     QVERIFY(QTest::qWaitForWindowActive(&dialog));
                                                     dialog.Radio_ArchiveDefault->click();
                                                     QTest::keyClick(&dialog, Qt::Key_Escape);
                                                     QVERIFY(!dialog.isVisible());
                                                   }));
    QCOMPARE(F().ArchiveLink().Location(), typed.toStdString());
  }

  void anArchiveThatDoesNotOpenIsToldOnceAndNotTaken_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // A folder that cannot be made: its parent is a file.
    QTest::newRow("folder under a file") << "plain/archive.sqlite" << U("не удается открыть");
    QTest::newRow("not an archive") << "plain" << U("не является архивом показаний");
  }
  void anArchiveThatDoesNotOpenIsToldOnceAndNotTaken() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    tarnik::app::testing::WriteFile(dir_->filePath("plain"),
                                    QByteArray("not an archive, a plain file\n").repeated(200));
    const std::string before = F().ArchiveLink().Location();
    const QString path = dir_->filePath(name);
    QVERIFY(WithModalDialog<ArchiveLocationDialog>(
        F().dxBarButton_ArchiveLocation, [&](ArchiveLocationDialog& dialog) {
          dialog.Radio_ArchiveFile->click();
          dialog.Edit_ArchiveFile->setText(path);
          Ok(dialog)->click();
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.Testing(), 10000);
          QVERIFY(dialog.isVisible());
          QCOMPARE(prompts_->messages.size(), std::size_t{1});
          const QString text = prompts_->messages[0].text;
          QVERIFY2(text.startsWith(U("Соединение с архивом не установлено: ")), qPrintable(text));
          QVERIFY2(text.contains(reason) && text.contains(path), qPrintable(text));
          QCOMPARE(prompts_->messages[0].caption, U("Ошибка!"));
          QCOMPARE(dialog.Label_ArchiveTest->text(), text);
          QVERIFY(Ok(dialog)->isEnabled());
        }));
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(F().ArchiveLink().Location(), before);
    QVERIFY(!ConfigText().contains(name));
  }

  void theServerFieldsFollowTheAddressAndHideThePassword() {
    ArchiveServerFields fields;
    // A pasted address fills the parts; its password leaves the address.
    fields.Edit_ServerAddress->setText(QString());
    QTest::keyClicks(
        fields.Edit_ServerAddress,
        QStringLiteral("postgresql://inspector:p%40ss:w@db.example:6543/tarnik?sslmode=require"));
    QCOMPARE(fields.Edit_ServerHost->text(), QStringLiteral("db.example"));
    QCOMPARE(fields.Edit_ServerPort->text(), QStringLiteral("6543"));
    QCOMPARE(fields.Edit_ServerDatabase->text(), QStringLiteral("tarnik"));
    QCOMPARE(fields.Edit_ServerUser->text(), QStringLiteral("inspector"));
    QCOMPARE(fields.Edit_ServerPassword->text(), QStringLiteral("p@ss:w"));
    QCOMPARE(fields.Edit_ServerPassword->echoMode(), QLineEdit::Password);
    QVERIFY2(!fields.Edit_ServerAddress->text().contains(QStringLiteral("p%40ss")),
             qPrintable(fields.Edit_ServerAddress->text()));
    QVERIFY(!fields.ShownLocation().contains(QStringLiteral("ss:w")));
    // The parts edited make the address; its query stays.
    fields.Edit_ServerHost->clear();
    QTest::keyClicks(fields.Edit_ServerHost, QStringLiteral("10.0.0.5"));
    fields.Edit_ServerUser->clear();
    QTest::keyClicks(fields.Edit_ServerUser, QStringLiteral("crane"));
    QCOMPARE(fields.Edit_ServerAddress->text(),
             QStringLiteral("postgresql://crane@10.0.0.5:6543/tarnik?sslmode=require"));
    // The URI handed on carries the password as libpq reads it back.
    const QString uri = fields.Location();
    QCOMPARE(Libpq(uri, "password"), std::string("p@ss:w"));
    QCOMPARE(Libpq(uri, "user"), std::string("crane"));
    QCOMPARE(Libpq(uri, "host"), std::string("10.0.0.5"));
    QCOMPARE(Libpq(uri, "port"), std::string("6543"));
    QCOMPARE(Libpq(uri, "dbname"), std::string("tarnik"));
    QCOMPARE(Libpq(uri, "sslmode"), std::string("require"));
    const QString shown = QString::fromStdString(archive::ShownLocation(uri.toStdString()));
    QVERIFY2(!shown.contains("p%40ss") && !shown.contains("p@ss"), qPrintable(shown));
    fields.Edit_ServerPassword->clear();
    QCOMPARE(fields.Location(), fields.ShownLocation());
    // Parts alone make an address.
    ArchiveServerFields parts;
    QTest::keyClicks(parts.Edit_ServerHost, QStringLiteral("archive.local"));
    QTest::keyClicks(parts.Edit_ServerDatabase, QStringLiteral("tarnik"));
    QCOMPARE(parts.Location(), QStringLiteral("postgresql://archive.local/tarnik"));
  }

  void aPasswordTypedIsUsedForTheRunAndNeverWritten() {
    // The window is given a server with a password (as the dialog hands it
    // on); the settings keep the address without it.
    const QString with_password =
        QStringLiteral("postgresql://crane:s3cret%21@127.0.0.1:1/tarnik?connect_timeout=2");
    QCOMPARE(Libpq(with_password, "password"), std::string("s3cret!"));
    F().SetArchiveLocation(with_password);
    QCOMPARE(F().ArchiveLink().Location(), with_password.toStdString());
    QVERIFY(!ConfigText().isEmpty());
    QVERIFY2(!ConfigText().contains(QStringLiteral("s3cret")), qPrintable(ConfigText()));
    QCOMPARE(tarnik::app::LoadWindowSettings().archive_location,
             QStringLiteral("postgresql://crane@127.0.0.1:1/tarnik?connect_timeout=2"));
    // The dialog offers it again without showing it.
    QVERIFY(WithModalDialog<ArchiveLocationDialog>(
        F().dxBarButton_ArchiveLocation, [&](ArchiveLocationDialog& dialog) {
          QVERIFY(dialog.Radio_ArchiveServer->isChecked());
          QVERIFY(
              !dialog.ServerFields->Edit_ServerAddress->text().contains(QStringLiteral("s3cret")));
          QCOMPARE(dialog.ServerFields->Edit_ServerPassword->text(), QStringLiteral("s3cret!"));
          QCOMPARE(Libpq(dialog.Location(), "password"), std::string("s3cret!"));
          QCOMPARE(Libpq(dialog.Location(), "user"), std::string("crane"));
        }));
    QVERIFY(ArchiveIdle());
  }

  void aPushToAServerThatIsNotThereSaysWhyAndTheDialogStaysUsable() {
    // Port 1 of this machine: refused at once.
    const QString target = QStringLiteral("postgresql://tarnik@127.0.0.1:1/tarnik");
    QVERIFY(WithModalDialog<ArchivePushDialog>(
        F().dxBarButton_PushArchive, [&](ArchivePushDialog& dialog) {
          QCOMPARE(dialog.Label_PushSource->text(),
                   QString::fromStdString(archive::DefaultArchivePath()));
          QVERIFY(dialog.ServerFields->Edit_ServerAddress->text().isEmpty());
          // Nothing given: asked for, nothing started.
          dialog.Button_StartPush->click();
          QVERIFY(!dialog.Running());
          QCOMPARE(dialog.Label_PushState->text(), U("Укажите адрес сервера или его имя."));
          dialog.ServerFields->SetLocation(target);
          dialog.Button_StartPush->click();
          QVERIFY(dialog.Running());
          QVERIFY(!dialog.Button_ClosePush->isEnabled());
          QVERIFY(dialog.Button_StopPush->isEnabled());
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.Running(), 15000);
          QVERIFY(dialog.isVisible());
          QCOMPARE(prompts_->messages.size(), std::size_t{1});
          const QString text = prompts_->messages[0].text;
          QVERIFY2(text.startsWith(U("Отправка не удалась: сервер архива «") + target +
                                   U("» недоступен")),
                   qPrintable(text));
          QCOMPARE(dialog.Label_PushState->text(), text);
          QVERIFY(dialog.Button_StartPush->isEnabled());
          QVERIFY(!dialog.Button_StopPush->isEnabled());
          dialog.Button_ClosePush->click();
          QVERIFY(!dialog.isVisible());
        }));
  }

  void theGridOptionsActOnTheArchiveGrids() {
    OpenFile(SaveImage("k.512", GoodImage(3)));
    QVERIFY(F().dxBarLargeButton_SOnOff->isEnabled());
    F().dxBarButton_VArchive->trigger();
    tarnik::app::ArchivePage& page = *F().ArchivePage;
    auto lines = [](QTableView* grid) {
      return qobject_cast<tarnik::app::GridLinesDelegate*>(grid->itemDelegate())->Lines();
    };
    const tarnik::app::GridLines report_one = F().GridLinesOf(F().cxGrid_RpOne);
    QCOMPARE(lines(page.Grid_ArchiveLimiters), tarnik::app::glBoth);
    F().dxBarLargeButton_SOnOff->trigger();
    QCOMPARE(lines(page.Grid_ArchiveLimiters), tarnik::app::glNone);
    QCOMPARE(lines(page.Grid_ArchiveReadings), tarnik::app::glNone);
    F().dxBarButton_SOnOff->trigger();
    QCOMPARE(lines(page.Grid_ArchiveLimiters), tarnik::app::glVertical);
    QCOMPARE(lines(page.Grid_ArchiveReadings), tarnik::app::glVertical);
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpOne), report_one);

    QVERIFY(!page.Grid_ArchiveLimiters->horizontalHeader()->isHidden());
    F().dxBarLargeButton_Head->trigger();
    QVERIFY(page.Grid_ArchiveLimiters->horizontalHeader()->isHidden());
    QVERIFY(page.Grid_ArchiveReadings->horizontalHeader()->isHidden());
    QVERIFY(F().HeaderShown(F().cxGrid_RpOne));
    F().dxBarButton_Head->trigger();
    QVERIFY(!page.Grid_ArchiveLimiters->horizontalHeader()->isHidden());
    QVERIFY(!page.Grid_ArchiveReadings->horizontalHeader()->isHidden());
    QVERIFY(ArchiveIdle());
  }
};

QTEST_MAIN(ArchiveDialogsTest)
#include "archive_dialogs_test.moc"
