// The archive in the main window, over a temporary SQLite archive: a key read
// through the simulator lands in the archive with its time and source (unless
// the check item is off, which is remembered), a failed archive write leaves
// "В файл" on and is told once, "  Добавить в архив" for an opened file, the
// Report N1 data dialog's texts, the archive page against `tarnik-key
// archive list`, and a reading opened from the page against its file.
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/Unit_EdRpOne.h"
#include "app/Unit_Main.h"
#include "app/archive/archive_models.h"
#include "app/archive/archive_service.h"
#include "app/archive/window_settings.h"
#include "app/grid/column_filter_proxy.h"
#include "app/pages/archive_page.h"
#include "app/pages/comparison_page.h"
#include "archive/archive.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_header.h"
#include "decoder/key_image_file.h"
#include "decoder/key_layout.h"
#include "decoder/report_tables.h"
#include "pdf_text.h"
#include "tests/reading/sim_process.h"
#include "window_fixture.h"

using reading_test::PatternImage;
using reading_test::SimProcess;
using reading_test::TempFolder;
using tarnik::BarItem;
using tarnik::KeyImage;
using tarnik::app::testing::GoodImage;
using tarnik::app::testing::U;
namespace archive = tarnik::archive;

// Lets KeyImage be a column type of the QTest data table that QFETCH reads. The macro has to stand
// outside any namespace and ahead of the first use of the type there.
Q_DECLARE_METATYPE(tarnik::KeyImage)

namespace {

// The time the window's Clock gives in these tests, fixed so that a stored reading's time can be
// compared exactly.
constexpr std::int64_t kReadAt = 1767258000;  // 2026-01-01T09:00:00Z

// Copies the text of every cell out of a report table. The copy outlives the window that owns the
// table, which lets a test compare the reports of two windows made one after the other.
std::vector<std::vector<std::string>> Cells(const tarnik::ReportTable& table) {
  std::vector<std::vector<std::string>> cells(table.RecordCount());
  for (std::size_t r = 0; r < table.RecordCount(); ++r) {
    for (std::size_t c = 0; c < table.ColumnCount(); ++c)
      cells[r].emplace_back(table.GetValue(r, c));
  }
  return cells;
}

}  // namespace

// Each test works in a folder of its own that holds the archive and the window's settings. The
// window writes to the archive in the background, so a test waits for ArchiveIdle and then looks
// at the same file through a second handle from OpenOwn, or through the command-line tool.
class ArchiveWindowTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<SimProcess> sim_;
  std::string archive_path_;
  // True once the simulator has been started; cleanup stops it, and expects the result 0, only
  // then.
  bool sim_started_ = false;

  // Clock belongs to the window, so it has to be set again for each window a test makes. A failed
  // check here returns from this helper only.
  void MakeWindow() {
    QVERIFY(CreateWindow());
    F().Clock = [] { return kReadAt; };
  }

  // Starts the simulator with the image and triggers the window's read command. The flag is set as
  // soon as the simulator runs, so cleanup stops it even if the test fails later, and TARNIK_COM1
  // must name its terminal before the command is triggered. True means that the reading was asked
  // for, not that it succeeded.
  bool ReadFromSim(const KeyImage& image) {
    if (!sim_->Start(*folder_, image, {"--fast"})) return false;
    sim_started_ = true;
    setenv("TARNIK_COM1", sim_->Terminal().c_str(), 1);
    F().dxBarLargeButton_FKey->trigger();
    return true;
  }

  // Runs the event loop until no archive request is pending, so the window also gets the answers
  // meanwhile. Gives false after 10 seconds, and true at once when nothing was asked.
  bool ArchiveIdle() {
    return QTest::qWaitFor([this] { return F().ArchiveLink().Pending() == 0; }, 10000);
  }

  // A second handle on the archive file the window uses, owned by the caller; null when the
  // archive cannot be opened.
  std::unique_ptr<archive::Archive> OpenOwn() {
    auto opened = archive::OpenArchive(archive_path_);
    if (!opened) return nullptr;
    return std::move(opened.Value());
  }

  // tarnik-key with the test's archive; its standard output.
  // The two images as readings of January and February, through tarnik-key.
  void AddOlderAndNewer(const QString& older, const QString& newer) {
    // The tool inherits the test's environment, so TARNIK_ARCHIVE leads it to the window's
    // archive. Its output is dropped here: a reading that was not added shows up later, when
    // CompareTheTwoReadingsOf waits for two rows.
    Tool({QStringLiteral("archive"), QStringLiteral("add"), QStringLiteral("--read-at"),
          QStringLiteral("2026-01-01T10:00:00+03:00"), older});
    Tool({QStringLiteral("archive"), QStringLiteral("add"), QStringLiteral("--read-at"),
          QStringLiteral("2026-02-01T10:00:00+03:00"), newer});
  }

  // The archive page's comparison of the limiter's second reading with its
  // first, as a user reaches it; the comparison page is on screen after it.
  void CompareTheTwoReadingsOf(const KeyImage& image) {
    // Both lists arrive from the archive later than the call that asks for them, so each row count
    // is waited for before a row is selected. One limiter row means that both images carry the
    // same identification number. Failed checks return from this helper only, so its callers look
    // at currentTestFailed() afterwards.
    F().dxBarButton_VArchive->trigger();
    QTRY_COMPARE(F().ArchivePage->LimiterProxy()->rowCount(), 1);
    QVERIFY(F().ArchivePage->SelectLimiter(tarnik::KeyHeader(image).IdentificationNumber()));
    QTRY_COMPARE(F().ArchivePage->ReadingModel()->rowCount(), 2);
    // Row 1 is the second reading; a previous one exists for it, so the button must be on.
    F().ArchivePage->Grid_ArchiveReadings->selectRow(1);
    QVERIFY(F().ArchivePage->Button_CompareWithPrevious->isEnabled());
    F().ArchivePage->Button_CompareWithPrevious->click();
    QTRY_COMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_Comparison);
  }

  // Gives an empty array when the tool cannot be started or takes more than 20 seconds. The exit
  // code is not looked at, so callers judge by the output or by what the archive then holds.
  QByteArray Tool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(TARNIK_KEY), arguments);
    if (!tool.waitForFinished(20000)) return {};
    return tool.readAllStandardOutput();
  }

 private slots:
  void init() {
    folder_ = std::make_unique<TempFolder>("tarnik-archive-window");
    sim_ = std::make_unique<SimProcess>();
    archive_path_ = folder_->File("archive.sqlite");
    // The variables are set before the window is made, so that it starts on this test's archive
    // and settings and not on the user's own.
    setenv("TARNIK_ARCHIVE", archive_path_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder_->File("config").c_str(), 1);
    MakeWindow();
  }

  void cleanup() {
    // The window goes first, so that it no longer uses the simulator's terminal when the simulator
    // stops; the folder with the archive goes last.
    DestroyWindow();
    if (sim_started_) QCOMPARE(sim_->Stop(), 0);
    sim_started_ = false;
    sim_.reset();
    folder_.reset();
    unsetenv("TARNIK_COM1");
  }

  void aKeyReadLandsInTheArchiveWithItsTimeAndSource() {
    const KeyImage image = PatternImage(3);
    // Keeping is on with no settings stored: the configuration folder is new for each test.
    QVERIFY(F().dxBarButton_KeepReadings->isChecked());
    QVERIFY(ReadFromSim(image));
    QVERIFY(ArchiveIdle());
    QVERIFY2(prompts_->messages.empty(),
             prompts_->messages.empty() ? "" : qPrintable(prompts_->messages[0].text));
    auto store = OpenOwn();
    QVERIFY(store);
    auto history = store->History(tarnik::KeyHeader(image).IdentificationNumber(), false);
    QVERIFY(history.Ok());
    QCOMPARE(history.Value().size(), std::size_t{1});
    const archive::ReadingInfo& info = history.Value()[0].info;
    // Compared with the image the window holds after the reading, so the archive and the window
    // are shown to have the same key.
    QCOMPARE(info.sha256, tarnik::KeyFingerprintHex(F().KeyImage));
    QVERIFY(info.read_at == archive::LocalTime(kReadAt));
    QCOMPARE(QString::fromStdString(info.source), U("считан из ключа"));
    QCOMPARE(F().ArchivedFingerprint(), info.sha256);
    // Already there: nothing to add.
    QVERIFY(!F().dxBarButton_AddArchive->isEnabled());
  }

  void noKeyIsKeptWhileTheCheckItemIsOffAndTheChoiceIsRemembered() {
    F().dxBarButton_KeepReadings->trigger();
    QVERIFY(!F().dxBarButton_KeepReadings->isChecked());
    QVERIFY(ReadFromSim(PatternImage(2)));
    QVERIFY(ArchiveIdle());
    auto store = OpenOwn();
    QVERIFY(store);
    QVERIFY(store->Fingerprints().Value().empty());
    QVERIFY(F().ArchivedFingerprint().empty());
    QVERIFY(F().dxBarButton_AddArchive->isEnabled());

    // The second window shares nothing with the first but the configuration folder, so the item
    // can be off only because the choice was stored there.
    DestroyWindow();
    MakeWindow();
    QVERIFY(!F().dxBarButton_KeepReadings->isChecked());
    QVERIFY(!F().Settings().keep_readings);
  }

  void aFailedArchiveWriteKeepsTheReadingAndIsToldOnce() {
    // The archive's folder would be under a file: it cannot be made.
    QVERIFY(tarnik::SaveKeyImageFile(folder_->File("blocker"), GoodImage(1)));
    const std::string unusable = folder_->File("blocker") + "/archive.sqlite";
    // The old window is removed before the variable changes and a new one is made after it, so the
    // new window starts on the unusable location.
    DestroyWindow();
    setenv("TARNIK_ARCHIVE", unusable.c_str(), 1);
    MakeWindow();
    const KeyImage image = PatternImage(4);
    QVERIFY(ReadFromSim(image));
    QVERIFY(ArchiveIdle());
    QTRY_COMPARE(prompts_->messages.size(), std::size_t{1});
    const QString text = prompts_->messages[0].text;
    QVERIFY2(text.startsWith(U("Считанный ключ не удалось сохранить в архиве: ")),
             qPrintable(text));
    QVERIFY2(text.endsWith(U(". Сохраните его в файл.")), qPrintable(text));
    QVERIFY(text.contains(QString::fromStdString(unusable)));
    QCOMPARE(prompts_->messages[0].icon, tarnik::MessageIcon::kError);
    QCOMPARE(F().dxBarStatic_NmPrc->text(), U(" Ключ не сохранен в архиве"));
    // The reading is the window's still, and can be saved.
    QVERIFY(F().IsEnabled(BarItem::dxBarLargeButton_TFile));
    QVERIFY(F().IsEnabled(BarItem::dxBarButton_SaveFile));
    QCOMPARE(F().ReportsFingerprint(), tarnik::KeyFingerprint(F().KeyImage));
    QVERIFY(F().dxBarButton_AddArchive->isEnabled());
    // Gives a late second message time to arrive; without the wait the count would prove only that
    // none had come yet.
    QTest::qWait(50);
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
  }

  void anOpenedFileIsAddedOnRequestAndTheReportDataFollow() {
    const KeyImage image = GoodImage(5);
    const QString path = SaveImage(QStringLiteral("k.512"), image);
    OpenFile(path);
    QVERIFY(ArchiveIdle());
    auto store = OpenOwn();
    QVERIFY(store);
    // Opening a file must not store it by itself. ArchiveIdle came first, so an empty archive here
    // does not just mean a write still on its way.
    QVERIFY(store->Fingerprints().Value().empty());
    QVERIFY(F().dxBarButton_AddArchive->isEnabled());

    F().dxBarButton_AddArchive->trigger();
    QVERIFY(ArchiveIdle());
    const std::string sha = tarnik::KeyFingerprintHex(image);
    auto got = store->Get(sha);
    QVERIFY(got.Ok());
    QCOMPARE(QString::fromStdString(got.Value().info.source), path);
    QVERIFY(!F().dxBarButton_AddArchive->isEnabled());

    TForm_EdRpOne dialog(F());
    // The window reaches the dialog through this pointer, and the dialog lives on the test's
    // stack. The pointer is cleared below, before the dialog is destroyed, or the window would
    // keep the address of a dead object.
    F().Form_EdRpOne = &dialog;
    F().dxBarLargeButton_EdRpOne->trigger();
    dialog.cxTextEdit1->setText(U("КС-3577 №12"));
    dialog.cxTextEdit2->setText(U("Петров П.П."));
    dialog.cxButton1->click();
    QVERIFY(ArchiveIdle());
    F().Form_EdRpOne = nullptr;
    const archive::ReadingInfo info = store->Get(sha).Value().info;
    QCOMPARE(QString::fromStdString(info.crane), U("КС-3577 №12"));
    QCOMPARE(QString::fromStdString(info.signature), U("Петров П.П."));
    // The crane's name is expected in two places: with the reading and on the limiter's card.
    QCOMPARE(QString::fromStdString(
                 store->Card(tarnik::KeyHeader(image).IdentificationNumber()).Value().crane),
             U("КС-3577 №12"));
    QVERIFY(prompts_->messages.empty());
  }

  void theArchivePageListsWhatTheCommandLineLists() {
    QStringList files;
    // The numbers are out of order on purpose of the check below, which compares row by row: the
    // page and the tool must agree on the order as well as on the contents. The two images of a
    // limiter differ in the Q1 counter, 1 and 2, so they are two readings and not one.
    for (std::uint16_t id : {7, 3, 12}) {
      for (std::uint16_t q = 1; q <= 2; ++q) {
        const KeyImage image =
            tarnik::KeyImageBuilder().Valid().IdentificationNumber(id).CycleCounter(1, q).Build();
        files << SaveImage(QStringLiteral("l%1-%2.512").arg(id).arg(q), image);
      }
    }
    QStringList add{QStringLiteral("archive"), QStringLiteral("add"), QStringLiteral("--crane"),
                    U("Кран")};
    Tool(add + files);
    // The tool prints one JSON object per line, not an array, so the lines are gathered into one.
    // Splitting at the line ends leaves an empty piece after the last of them, which is skipped.
    const QJsonDocument listed = [&] {
      const QByteArray out =
          Tool({QStringLiteral("archive"), QStringLiteral("list"), QStringLiteral("--json")});
      QJsonArray lines;
      for (const QByteArray& line : out.split('\n')) {
        if (!line.isEmpty()) lines.append(QJsonDocument::fromJson(line).object());
      }
      return QJsonDocument(lines);
    }();
    QCOMPARE(listed.array().size(), 3);

    // The spy is made before the page is asked for, so that no signal is missed.
    QSignalSpy shown(F().ArchivePage, &tarnik::app::ArchivePage::ListShown);
    F().dxBarButton_VArchive->trigger();
    QVERIFY(!F().cxPageControl_WorkSpace->isHidden());
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_Archive);
    QVERIFY(F().dxBarButton_VArchive->isChecked());
    // wait() sees only signals that come after it is called and gives false if the list was shown
    // earlier; the count covers that case.
    QVERIFY(shown.wait(10000) || shown.count() > 0);
    auto* model = F().ArchivePage->LimiterProxy();
    QCOMPARE(model->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
      const QJsonObject line = listed.array()[row].toObject();
      const auto cell = [&](tarnik::app::LimiterColumn column) {
        return model->index(row, static_cast<int>(column)).data();
      };
      QCOMPARE(cell(tarnik::app::LimiterColumn::Id).toString().toInt(), line["id"].toInt());
      QCOMPARE(cell(tarnik::app::LimiterColumn::Crane).toString(), line["crane"].toString());
      QCOMPARE(cell(tarnik::app::LimiterColumn::Readings).toInt(), line["readings"].toInt());
      QCOMPARE(cell(tarnik::app::LimiterColumn::LastOverloads).toInt(),
               line["last_overloads"].toInt());
    }
    // The search box: by number and by name.
    F().ArchivePage->Edit_ArchiveSearch->setText(QStringLiteral("12"));
    QCOMPARE(model->rowCount(), 1);
    F().ArchivePage->Edit_ArchiveSearch->setText(U("кран"));
    QCOMPARE(model->rowCount(), 3);
    F().ArchivePage->Edit_ArchiveSearch->setText(U("нет такого"));
    QCOMPARE(model->rowCount(), 0);
  }

  void aReadingOpenedFromThePageGivesTheReportsOfItsFile() {
    const KeyImage image = GoodImage(40);
    const QString path = SaveImage(QStringLiteral("k.512"), image);
    OpenFile(path);
    QWidget* const page = F().cxPageControl_WorkSpace->currentWidget();
    // The name is kept and not the pointer, because the page is destroyed with its window below.
    const QString page_name = page->objectName();
    const auto one = Cells(F().RpOneTable);
    const auto two = Cells(F().RpTwoTable);
    F().dxBarButton_AddArchive->trigger();
    QVERIFY(ArchiveIdle());
    // The new window has opened no file, so the reports it shows later can come only from the
    // archive.
    DestroyWindow();
    MakeWindow();

    QSignalSpy history(F().ArchivePage, &tarnik::app::ArchivePage::HistoryShown);
    F().dxBarButton_VArchive->trigger();
    QTRY_COMPARE(F().ArchivePage->LimiterProxy()->rowCount(), 1);
    QVERIFY(F().ArchivePage->SelectLimiter(tarnik::KeyHeader(image).IdentificationNumber()));
    QTRY_COMPARE(F().ArchivePage->ReadingModel()->rowCount(), 1);
    QTableView* readings = F().ArchivePage->Grid_ArchiveReadings;
    readings->selectRow(0);
    readings->setFocus();
    QVERIFY(ShowActive());
    F().dxBarButton_VArchive->trigger();
    QTRY_COMPARE(F().ArchivePage->ReadingModel()->rowCount(), 1);
    // The page has been asked for again since the first selection, so the row is selected anew:
    // Enter acts on the current row.
    readings->selectRow(0);
    QTest::keyClick(readings, Qt::Key_Return);
    // The reading is fetched from the archive in the background; the command for Report N2 turning
    // on shows that it has been decoded.
    QTRY_VERIFY(F().IsEnabled(BarItem::dxBarButton_VRpTwo));
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget()->objectName(), page_name);
    QVERIFY(prompts_->messages.empty());
    QVERIFY(Cells(F().RpOneTable) == one);
    QVERIFY(Cells(F().RpTwoTable) == two);
    QVERIFY2(F().windowTitle().contains(QString::fromStdString(archive_path_)),
             qPrintable(F().windowTitle()));
    QVERIFY(F().windowTitle().contains(QStringLiteral("2026")) ||
            F().windowTitle().contains(QStringLiteral("20")));
    // The title names the archive, yet the source of the reports is still the file the reading was
    // first added from.
    QCOMPARE(F().ReportsSource(), path);
    QCOMPARE(F().ArchivedFingerprint(), tarnik::KeyFingerprintHex(image));
  }

  void theComparisonPageShowsWhatTheDiffCommandSays_data() {
    QTest::addColumn<KeyImage>("older");
    QTest::addColumn<KeyImage>("newer");
    // The sample key, its log cut to fewer blocks or its Q1 cycle counter
    // changed, as the key would have been at an earlier inspection.
    KeyImage sample;
    QVERIFY(tarnik::LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/sample_full.512", sample));
    const std::uint16_t blocks = sample.BlockCount();
    // Gives a copy of the sample with one 16-bit value replaced at a byte offset, low byte first:
    // 1000, or 0x03E8, is written as E8 03. The sample itself stays as it was.
    const auto with = [&sample](std::size_t offset, std::uint16_t value) {
      KeyImage::Bytes bytes;
      std::copy(sample.AllBytes().begin(), sample.AllBytes().end(), bytes.begin());
      bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
      bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
      KeyImage image;
      image.ReplaceAll(bytes);
      return image;
    };
    const KeyImage shorter =
        with(KeyImage::kBlockCountOffset, static_cast<std::uint16_t>(blocks / 2));
    const std::uint16_t q1 = tarnik::KeyHeader(sample).CycleCounter(1);
    // Each row gives the older image and then the newer. Swapping the same two images turns a log
    // that grew into one that lost half its blocks.
    QTest::newRow("continuing log") << shorter << sample;
    QTest::newRow("rewritten log") << sample << shorter;
    // The older counter is 1000 higher and the logs are equal, so Q1 changes by -1000. This holds
    // only while the sample's Q1 is below 64536, as the sum is cut to 16 bits.
    QTest::newRow("decreased counter")
        << with(tarnik::key_layout::kCycleCounterStart, static_cast<std::uint16_t>(q1 + 1000))
        << sample;
  }

  void theComparisonPageShowsWhatTheDiffCommandSays() {
    QFETCH(KeyImage, older);
    QFETCH(KeyImage, newer);
    const QString a = SaveImage(QStringLiteral("a.512"), older);
    const QString b = SaveImage(QStringLiteral("b.512"), newer);
    AddOlderAndNewer(a, b);
    // The expected values all come from the tool's diff of the same two files, so the test holds
    // no figures of its own. An empty object means that the tool failed or printed no JSON.
    const QJsonObject diff =
        QJsonDocument::fromJson(Tool({QStringLiteral("diff"), QStringLiteral("--json"), a, b}))
            .object();
    QVERIFY(!diff.isEmpty());

    CompareTheTwoReadingsOf(older);
    if (QTest::currentTestFailed()) return;
    QVERIFY(prompts_->messages.empty());
    auto* page = F().ComparisonPage;
    QCOMPARE(page->Shown()->older.sha256, diff["older_sha256"].toString().toStdString());
    QCOMPARE(page->Shown()->newer.sha256, diff["newer_sha256"].toString().toStdString());

    using Page = tarnik::app::ComparisonPage;
    QTableWidget* counters = page->Grid_ComparisonCounters;
    // Column 3 holds the change, newer less older, and column 4 a remark on it. The change is
    // drawn in red only for a counter that went down.
    const auto change = [&](int row) { return counters->item(row, 3)->text().toLongLong(); };
    const auto red = [&](int row) {
      return counters->item(row, 3)->foreground().color() == QColor(Qt::red);
    };
    // The rows for Q1 to Q5 follow one another, so the row of a counter is that of Q1 plus q; the
    // tool's arrays have the same order, from 0.
    for (int q = 0; q < 5; ++q) {
      QCOMPARE(change(Page::kRowCyclesQ1 + q), diff["cycles"].toArray()[q].toInteger());
      QCOMPARE(change(Page::kRowLoadQ1 + q), diff["load_minutes"].toArray()[q].toInteger());
    }
    QCOMPARE(change(Page::kRowCyclesTotal), diff["cycles_total"].toInteger());
    QCOMPARE(change(Page::kRowMotor), diff["motor_minutes"].toInteger());
    QCOMPARE(change(Page::kRowBlocks), diff["blocks"].toInteger());
    QStringList decreased;
    for (const QJsonValue& name : diff["decreased"].toArray()) decreased << name.toString();
    QCOMPARE(red(Page::kRowCyclesQ1), decreased.contains(QStringLiteral("cycles_q1")));
    QCOMPARE(red(Page::kRowBlocks), decreased.contains(QStringLiteral("blocks")));
    if (!decreased.isEmpty()) {
      // One decreased counter is enough to check the remark: Q1 when it is among them, otherwise
      // the block count, which is what falls in the \"rewritten log\" case.
      const int row = decreased.contains(QStringLiteral("cycles_q1")) ? int{Page::kRowCyclesQ1}
                                                                      : int{Page::kRowBlocks};
      QVERIFY(counters->item(row, 4)->text().startsWith(U("уменьшился: ")));
    }
    const bool continues = diff["log"].toString() == QStringLiteral("continues");
    QCOMPARE(page->Label_ComparisonLog->text().startsWith(U("Журнал событий продолжается")),
             continues);
    const QJsonArray overloads = diff["new_overloads"].toArray();
    // When the log does not continue, the table must be empty whatever the tool lists, since new
    // events cannot be told from old ones.
    QCOMPARE(page->Grid_ComparisonOverloads->rowCount(), continues ? overloads.size() : 0);
    for (int k = 0; k < page->Grid_ComparisonOverloads->rowCount(); ++k) {
      QCOMPARE(page->Grid_ComparisonOverloads->item(k, 0)->text().toInt(),
               overloads[k].toObject()["block"].toInt());
      QCOMPARE(page->Grid_ComparisonOverloads->item(k, 3)->text().toInt(),
               overloads[k].toObject()["percent"].toInt());
    }
    // Print and PDF are on for the comparison on screen; the PDF names both readings.
    QVERIFY(F().dxBarButton_EPdf->isEnabled());
    QVERIFY(F().dxBarButton_Print->isEnabled());
    const QString pdf = dir_->filePath(QStringLiteral("comparison"));
    // The answer is put in before the command is triggered, because the prompt asks for it during
    // the call. The path is given without an extension, and the file is then read back with
    // \".pdf\" added.
    prompts_->AnswerWith(pdf);
    F().dxBarButton_EPdf->trigger();
    QCOMPARE(prompts_->dialogs.back().file_name, U("Сравнение-"));
    const QString text = tarnik::app::testing::PdfText(pdf + QStringLiteral(".pdf"));
    QVERIFY2(text.contains(U("Сравнение показаний")), qPrintable(text));
    QVERIFY(text.contains(QString::fromStdString(tarnik::KeyFingerprint(older))));
    QVERIFY(text.contains(QString::fromStdString(tarnik::KeyFingerprint(newer))));
    if (continues) {
      QVERIFY(page->Label_ComparisonEvents->text().contains(
          U("Новые отказы датчиков: ") + QString::number(diff["new_sensor_faults"].toInt())));
    }
    if (QByteArray(QTest::currentDataTag()) == "continuing log") {
      // Enter on an overload shows its block in Report N2 of the newer reading.
      QVERIFY(page->Grid_ComparisonOverloads->rowCount() > 0);
      QVERIFY(ShowActive());
      page->Grid_ComparisonOverloads->setFocus();
      page->Grid_ComparisonOverloads->selectRow(0);
      QTest::keyClick(page->Grid_ComparisonOverloads, Qt::Key_Return);
      QTRY_COMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
      QCOMPARE(F().ReportsFingerprint(), tarnik::KeyFingerprint(newer));
      const int block = overloads[0].toObject()["block"].toInt();
      QCOMPARE(F().cxGrid_RpTwo->currentIndex().row() >= 0, true);
      // Blocks count from 1 and source rows from 0, so block 1 is row 0. The grid's index is
      // mapped through the proxy first, as the row on screen may differ from the row in the
      // report.
      QCOMPARE(F().RpTwoProxy->mapToSource(F().cxGrid_RpTwo->currentIndex()).row(), block - 1);
    }
  }

  void theGridOptionsActOnTheComparisonTables() {
    const KeyImage older = GoodImage(3);
    KeyImage::Bytes bytes;
    std::copy(older.AllBytes().begin(), older.AllBytes().end(), bytes.begin());
    // Only Q1 is changed: a different image with the same identification number makes a second
    // reading of the same limiter.
    bytes[tarnik::key_layout::kCycleCounterStart] = 0xE8;  // Q1: 1000 cycles
    bytes[tarnik::key_layout::kCycleCounterStart + 1] = 0x03;
    KeyImage newer;
    newer.ReplaceAll(bytes);
    const QString a = SaveImage(QStringLiteral("a.512"), older);
    const QString b = SaveImage(QStringLiteral("b.512"), newer);
    AddOlderAndNewer(a, b);
    OpenFile(a);  // the grid commands are on once a key is decoded
    QVERIFY(F().dxBarLargeButton_SOnOff->isEnabled());
    CompareTheTwoReadingsOf(older);
    if (QTest::currentTestFailed()) return;

    QTableWidget* counters = F().ComparisonPage->Grid_ComparisonCounters;
    QTableWidget* overloads = F().ComparisonPage->Grid_ComparisonOverloads;
    QVERIFY(!counters->showGrid());  // the delegate draws the lines, not Qt's own grid
    // Noted before any command is triggered, to show afterwards that the commands reached only the
    // tables of the page on screen.
    const tarnik::app::GridLines report_two = F().GridLinesOf(F().cxGrid_RpTwo);
    const tarnik::app::GridLines archive = F().GridLinesOf(F().ArchivePage->Grid_ArchiveReadings);
    QCOMPARE(F().GridLinesOf(counters), tarnik::app::glBoth);
    F().dxBarLargeButton_SOnOff->trigger();
    QCOMPARE(F().GridLinesOf(counters), tarnik::app::glNone);
    QCOMPARE(F().GridLinesOf(overloads), tarnik::app::glNone);
    // The order of the two commands matters: the large button has just switched the lines off, and
    // this one then brings back the vertical lines alone, not both kinds as at the start.
    F().dxBarButton_SOnOff->trigger();
    QCOMPARE(F().GridLinesOf(counters), tarnik::app::glVertical);
    QCOMPARE(F().GridLinesOf(overloads), tarnik::app::glVertical);
    QCOMPARE(F().GridLinesOf(F().cxGrid_RpTwo), report_two);
    QCOMPARE(F().GridLinesOf(F().ArchivePage->Grid_ArchiveReadings), archive);

    QVERIFY(F().HeaderShown(counters));
    F().dxBarLargeButton_Head->trigger();
    QVERIFY(!F().HeaderShown(counters));
    QVERIFY(!F().HeaderShown(overloads));
    // The archive page's table keeps its header, so hiding it is also limited to the comparison
    // tables, and both of those change together.
    QVERIFY(F().HeaderShown(F().ArchivePage->Grid_ArchiveReadings));
    F().dxBarButton_Head->trigger();
    QVERIFY(F().HeaderShown(counters));
    QVERIFY(F().HeaderShown(overloads));
  }
};

// Supplies main() with a QApplication and runs the private slots as tests. The .moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ArchiveWindowTest)
#include "archive_window_test.moc"
