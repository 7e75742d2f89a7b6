// The archive dialogs against the private PostgreSQL server the archive
// tests' set-up starts: a server refused for want of a password is told and
// not taken, the password typed opens it for the run and is never written;
// a push of the local archive shows its progress while the window goes on
// answering, stops after the batch being stored, and a second push goes on
// from there.
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/Unit_Main.h"
#include "app/archive/archive_service.h"
#include "app/archive/window_settings.h"
#include "app/dialogs/archive_location_dialog.h"
#include "app/dialogs/archive_push_dialog.h"
#include "app/dialogs/archive_server_fields.h"
#include "app/pages/archive_page.h"
#include "archive/archive.h"
#include "archive/push.h"
#include "modal_dialog.h"
#include "tests/archive/archive_test_support.h"
#include "window_fixture.h"

using tarnik::app::ArchiveLocationDialog;
using tarnik::app::ArchivePushDialog;
using tarnik::app::testing::U;
using tarnik::app::testing::WithModalDialog;
namespace archive = tarnik::archive;
using tarnik::test_support::ArchiveImage;
using tarnik::test_support::Backend;
using tarnik::test_support::ScratchArchive;
using tarnik::test_support::TestServer;

namespace {

// The password of the test server, from the pgpass file its set-up wrote.
std::string ServerPassword() {
  // The call comes before getenv because it is what sets PGPASSFILE, and a stream must not be
  // opened on a null name.
  TestServer::Get();
  std::ifstream in(std::getenv("PGPASSFILE"));
  std::string line;
  std::getline(in, line);
  // The password is the last colon-separated field of the line, so it must hold no colon itself.
  // For a line without any colon rfind gives npos, npos + 1 wraps to 0 and the whole line is
  // returned.
  return line.substr(line.rfind(':') + 1);
}

// Limiter numbers go round as q % 4 + 1, so Readings(3) gives the limiters 2, 3 and 4, one reading
// each, and a longer run shares four limiters. The pair passed to ArchiveImage differs for each q
// up to the count, and the times are one second apart.
std::vector<archive::NewReading> Readings(std::uint16_t count) {
  std::vector<archive::NewReading> readings;
  for (std::uint16_t q = 1; q <= count; ++q) {
    readings.push_back({ArchiveImage(static_cast<std::uint16_t>(q % 4 + 1), q), "", "",
                        archive::LocalTime(1767258000 + q), "tester@host", "k.512"});
  }
  return readings;
}

}  // namespace

// The tests steer the window through three environment variables: PGPASSFILE, XDG_CONFIG_HOME and
// TARNIK_ARCHIVE. init sets all three again before each test, so a test may change one and even
// fail halfway without spoiling the next.
class ArchivePgDialogsTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  // Path of the password file the server's set-up wrote, kept here because one test points
  // PGPASSFILE at an empty file.
  std::string pgpass_;

  // Gives the settings file as raw text, so that a password is found wherever in the file it
  // stands. A file that cannot be opened gives an empty string, which contains no password either;
  // the caller therefore checks first that the archive's location was remembered.
  QString ConfigText() {
    QFile file(tarnik::app::WindowSettingsPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private slots:
  void initTestCase() {
    TestServer::Get();  // sets PGPASSFILE
    pgpass_ = std::getenv("PGPASSFILE");
  }

  void init() {
    setenv("PGPASSFILE", pgpass_.c_str(), 1);
    QVERIFY(CreateWindow());
    setenv("XDG_CONFIG_HOME", qPrintable(dir_->filePath("config")), 1);
    setenv("TARNIK_ARCHIVE", qPrintable(dir_->filePath("local.sqlite")), 1);
    // The first window was built before the variables pointed into dir_, so it is replaced. The
    // reset is a step of its own because make_unique would otherwise build the new window while
    // the old one still lives.
    form_.reset();
    form_ = std::make_unique<TForm_Main>(*prompts_);
  }
  void cleanup() { DestroyWindow(); }

  void aServerNeedsItsPasswordWhichIsUsedForTheRunOnly() {
    ScratchArchive server(Backend::kPostgres);
    {
      // The store lives in this block only, so the test's own archive object is gone before the
      // window opens the server.
      auto store = archive::OpenArchive(server.Location());
      QVERIFY(store.Ok());
      QVERIFY(store.Value()->Add(Readings(3)).Ok());
    }
    // Read before PGPASSFILE is pointed elsewhere, since ServerPassword reads whatever file the
    // variable names.
    const std::string password = ServerPassword();
    // No password file: only the password typed lets the user in.
    const QString empty = dir_->filePath("empty.pgpass");
    // An empty file is used rather than an unset variable, because libpq would then fall back to
    // the .pgpass of the user's home folder. Owner-only permissions are what libpq demands of such
    // a file.
    tarnik::app::testing::WriteFile(empty, QByteArray());
    QFile::setPermissions(empty, QFile::ReadOwner | QFile::WriteOwner);
    setenv("PGPASSFILE", qPrintable(empty), 1);

    // The function runs while the dialog is open. A check that fails in it returns from the
    // function only, not from the test.
    QVERIFY(WithModalDialog<ArchiveLocationDialog>(
        F().dxBarButton_ArchiveLocation, [&](ArchiveLocationDialog& dialog) {
          dialog.Radio_ArchiveServer->click();
          tarnik::app::ArchiveServerFields& fields = *dialog.ServerFields;
          QTest::keyClicks(fields.Edit_ServerHost, QStringLiteral("127.0.0.1"));
          QTest::keyClicks(fields.Edit_ServerPort,
                           QString::fromStdString(TestServer::Get().Port()));
          const std::string& uri = server.Location();
          // The database name is what follows the last slash of the location. The address the
          // dialog puts together from the typed parts must then equal that location exactly,
          // without a password in it.
          QTest::keyClicks(fields.Edit_ServerDatabase,
                           QString::fromStdString(uri.substr(uri.rfind('/') + 1)));
          QTest::keyClicks(fields.Edit_ServerUser, QStringLiteral("tarnik"));
          QCOMPARE(fields.Edit_ServerAddress->text().toStdString(), uri);
          dialog.Buttons->button(QDialogButtonBox::Ok)->click();
          // OK tries the server first and the answer comes later, through the event loop. A
          // refusal leaves the dialog open with one message.
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.Testing(), 15000);
          QVERIFY(dialog.isVisible());
          QCOMPARE(prompts_->messages.size(), std::size_t{1});
          QVERIFY2(prompts_->messages[0].text.startsWith(
                       U("Соединение с архивом не установлено: сервер архива «") +
                       QString::fromStdString(uri) + U("» отказал во входе")),
                   qPrintable(prompts_->messages[0].text));

          QTest::keyClicks(fields.Edit_ServerPassword, QString::fromStdString(password));
          dialog.Button_TestArchive->click();
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.Testing(), 15000);
          // Still the one message of the refusal: a successful try is told in the label and not by
          // a prompt.
          QCOMPARE(prompts_->messages.size(), std::size_t{1});
          QCOMPARE(dialog.Label_ArchiveTest->text(),
                   U("Архив «") + QString::fromStdString(uri) + U("» доступен."));
          dialog.Buttons->button(QDialogButtonBox::Ok)->click();
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 15000);
        }));
    // The window's archive is the server, with the password for this run.
    const std::string& uri = server.Location();
    // The expected text is the location with \":***\" put in after the user name, so the location
    // in use does carry a password and ShownLocation masks it.
    QCOMPARE(QString::fromStdString(archive::ShownLocation(F().ArchiveLink().Location())),
             QString::fromStdString("postgresql://tarnik:***@" +
                                    uri.substr(std::string("postgresql://tarnik@").size())));
    // The page lists the server's readings, through the password typed.
    F().dxBarButton_VArchive->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(F().ArchivePage->LimiterProxy()->rowCount(), 3, 15000);
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    // Remembered without the password.
    QCOMPARE(tarnik::app::LoadWindowSettings().archive_location.toStdString(), server.Location());
    QVERIFY(!ConfigText().contains(QString::fromStdString(password)));
    // The worker has to be idle before the variable changes, as setenv must not run beside a
    // getenv on another thread.
    QVERIFY(QTest::qWaitFor([this] { return F().ArchiveLink().Pending() == 0; }, 10000));
    setenv("PGPASSFILE", pgpass_.c_str(), 1);  // for the scratch database's removal
  }

  void aPushShowsItsProgressStopsAfterABatchAndGoesOnWhenRunAgain() {
    // Two full batches and a part of one: with a batch of 100 that is 250 readings, so the first
    // run can stop at 100 and the second has to store 100 and then 50.
    const std::vector<archive::NewReading> readings = Readings(2 * archive::kPushBatch + 50);
    {
      auto local = archive::OpenArchive(std::getenv("TARNIK_ARCHIVE"));
      QVERIFY(local.Ok());
      QVERIFY(local.Value()->Add(readings).Ok());
    }
    ScratchArchive server(Backend::kPostgres);
    // Counts the rows on the server itself, so the dialog's figures are checked against something
    // it did not compute.
    auto held = [&server] {
      return std::size_t{std::stoul(server.Statement("SELECT count(*) FROM readings"))};
    };
    const QString target = QString::fromStdString(server.Location());

    QVERIFY(WithModalDialog<ArchivePushDialog>(
        F().dxBarButton_PushArchive, [&](ArchivePushDialog& dialog) {
          QCOMPARE(dialog.Label_PushSource->text(),
                   QString::fromUtf8(std::getenv("TARNIK_ARCHIVE")));
          dialog.ServerFields->SetLocation(target);
          // Stopped at once (Esc asks for the stop while it runs): the first
          // batch is stored whole, nothing after it.
          dialog.Button_StartPush->click();
          QVERIFY(dialog.Running());
          // Sent straight after the click, while the first batch is under way. Esc would normally
          // close a QDialog; here it must only ask for the stop, which also turns the stop button
          // off.
          QTest::keyClick(&dialog, Qt::Key_Escape);
          QVERIFY(dialog.isVisible());
          QVERIFY(!dialog.Button_StopPush->isEnabled());
          QVERIFY(dialog.Label_PushState->text().endsWith(
              U("Прерывание после сохранения текущей порции...")));
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.Running(), 30000);
          QVERIFY(prompts_->messages.empty());
          QCOMPARE(dialog.Label_PushState->text(),
                   U("Отправка прервана. Отправлено: 100, уже были на сервере: 0, не отправлено: "
                     "150. Повторная отправка продолжит с этого места."));
          QCOMPARE(held(), archive::kPushBatch);
          QCOMPARE(dialog.Progress_Push->value(), 100);
          QCOMPARE(dialog.Progress_Push->maximum(), 250);

          // Again, to the end, the window answering all the while.
          std::vector<int> values;
          // valueChanged comes only when the value differs from the one before. Just the last two
          // values are compared later, so a change of the bar at the start of the run does not
          // matter.
          connect(dialog.Progress_Push, &QProgressBar::valueChanged, &dialog,
                  [&values](int value) { values.push_back(value); });
          int ticks_while_running = 0;
          QTimer ticker;
          // The timer fires only when the event loop runs. A push that held up the window's thread
          // would be over before a tick could see Running() true, and the count would stay 0.
          connect(&ticker, &QTimer::timeout, &dialog, [&] {
            if (dialog.Running()) ++ticks_while_running;
          });
          ticker.start(5);
          dialog.Button_StartPush->click();
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.Running(), 30000);
          ticker.stop();
          QVERIFY(prompts_->messages.empty());
          // The 100 readings of the stopped run are recognised as present and the other 150 are
          // sent, so the server ends with 250 and no duplicates.
          QVERIFY2(dialog.Label_PushState->text().startsWith(
                       U("Отправка завершена. Отправлено: 150, уже были на сервере: 100, не "
                         "отправлено: 0.")),
                   qPrintable(dialog.Label_PushState->text()));
          QCOMPARE(held(), readings.size());
          QCOMPARE(dialog.Progress_Push->value(), 250);
          QVERIFY(ticks_while_running > 0);
          // After each batch: 100 + 100, then 100 + 150.
          QVERIFY2(values.size() >= 2 && values[values.size() - 2] == 200 && values.back() == 250,
                   qPrintable(QString::number(values.size())));
          dialog.Button_ClosePush->click();
        }));
  }
};

QTEST_MAIN(ArchivePgDialogsTest)
#include "archive_pg_dialogs_test.moc"
