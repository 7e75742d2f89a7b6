// The archive page over a shared PostgreSQL archive, on the private server
// the archive tests' set-up starts: the page lists the server's limiters, and
// a server that goes away while the page is open gives one message and no
// hang.
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <cstdlib>

#include "app/Unit_Main.h"
#include "app/archive/archive_service.h"
#include "app/pages/archive_page.h"
#include "archive/archive.h"
#include "tests/archive/archive_test_support.h"
#include "window_fixture.h"

using tarnik::app::testing::U;
namespace archive = tarnik::archive;
using tarnik::test_support::ArchiveImage;
using tarnik::test_support::Backend;
using tarnik::test_support::ScratchArchive;

class ArchivePgWindowTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private slots:
  void theServersArchiveIsListedAndItsLossIsToldOnce() {
    ScratchArchive scratch(Backend::kPostgres);
    {
      auto store = archive::OpenArchive(scratch.Location());
      QVERIFY2(store.Ok(), store.Ok() ? "" : store.Error().detail.c_str());
      std::vector<archive::NewReading> readings;
      for (std::uint16_t id = 1; id <= 3; ++id)
        readings.push_back(
            {ArchiveImage(id, 1), "", "", archive::LocalTime(1767258000), "tester@host", "k.512"});
      QVERIFY(store.Value()->Add(readings).Ok());
    }
    setenv("TARNIK_ARCHIVE", scratch.Location().c_str(), 1);
    QVERIFY(CreateWindow());
    F().dxBarButton_VArchive->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(F().ArchivePage->LimiterProxy()->rowCount(), 3, 15000);
    QVERIFY(prompts_->messages.empty());

    // The database goes away with the window's connection to it.
    scratch.Statement("SELECT 1");
    tarnik::test_support::PgStatement(
        tarnik::test_support::TestServer::Get().Uri("postgres"),
        "DROP DATABASE " + scratch.Location().substr(scratch.Location().rfind('/') + 1) +
            " WITH (FORCE)");
    QElapsedTimer clock;
    clock.start();
    F().ArchivePage->Refresh();
    F().ArchivePage->Refresh();
    // The window answers meanwhile: the event loop runs while the worker waits.
    QTRY_VERIFY_WITH_TIMEOUT(F().ArchiveLink().Pending() == 0, 15000);
    QVERIFY(clock.elapsed() < 15000);
    QTRY_COMPARE(prompts_->messages.size(), std::size_t{1});
    QVERIFY2(prompts_->messages[0].text.startsWith(U("Архив недоступен: ")),
             qPrintable(prompts_->messages[0].text));
    F().ArchivePage->Refresh();
    QTRY_VERIFY(F().ArchivePage->Loading() == false);
    QTest::qWait(20);
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QVERIFY(F().ArchivePage->Label_ArchiveState->text().startsWith(U("Ошибка архива: ")));
    DestroyWindow();
  }
};

QTEST_MAIN(ArchivePgWindowTest)
#include "archive_pg_window_test.moc"
