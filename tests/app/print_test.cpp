// The print commands of the main window: "  Печать..." and "  Экспорт в PDF"
// on and off with the exports, the PDF export's dialog, names and failures,
// the print preview of the report on screen, and the fingerprint of the image
// whose reports are shown, in the status bar and on paper.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app_test_support.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image.h"
#include "decoder/report_tables.h"
#include "print/report_document.h"
#include "scripted_prompts.h"
#include "tests/app/pdf_text.h"
#include "window_fixture.h"

using tarnik::KeyImage;
using tarnik::MessageIcon;
using tarnik::app::testing::BadImage;
using tarnik::app::testing::BytesOf;
using tarnik::app::testing::GoodImage;
using tarnik::app::testing::ReadFile;
using tarnik::app::testing::U;

namespace {

using tarnik::app::testing::PdfPages;
using tarnik::app::testing::PdfText;

}  // namespace

// Drives the print and PDF commands of a window that init() creates and shows anew for every test.
// An image is saved to a temporary directory and opened, then a command is triggered with its
// dialog answer already scripted. PDFs are read back through PdfText and PdfPages, while the
// preview, which blocks its caller, is inspected by a callback queued before the command. The last
// test runs the command-line tool on the same image and compares the two results.
class PrintTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  // Print and PDF export each have a menu face and a toolbar face. The array is built on each call
  // because the actions belong to the current window.
  std::array<QAction*, 4> PrintFaces() {
    return {F().dxBarButton_Print, F().dxBarLargeButton_Print, F().dxBarButton_EPdf,
            F().dxBarLargeButton_EPdf};
  }

  // The print commands are on exactly when the exports are.
  void ExpectPrintFollowsTheExports(const char* when) {
    // The text export stands for all exports. This compares the two states only; whether they
    // should be on or off is checked by the callers.
    for (QAction* face : PrintFaces()) {
      QVERIFY2(face->isEnabled() == F().dxBarLargeButton_EText->isEnabled(),
               qPrintable(face->objectName() + QStringLiteral(" ") + U(when)));
    }
    // The PDF export's menu face is reached through the export submenu.
    QCOMPARE(F().dxBarSubItem_TypExp->menuAction()->isEnabled(),
             F().dxBarLargeButton_EText->isEnabled());
    QCOMPARE(F().dxBarLargeButton_PrintButton->isEnabled(),
             F().dxBarLargeButton_EText->isEnabled());
  }

 private slots:
  void init() {
    QVERIFY(CreateWindow());
    form_->show();
  }

  void cleanup() { DestroyWindow(); }

  void FacesTextsAndShortcut() {
    QCOMPARE(F().dxBarButton_Print->text(), U("  Печать..."));
    QCOMPARE(F().dxBarLargeButton_Print->text(), U("Печать"));
    QCOMPARE(F().dxBarButton_EPdf->text(), U("  Экспорт в PDF"));
    QCOMPARE(F().dxBarLargeButton_EPdf->text(), U("PDF"));
    // The platform's standard print key, which the preview test presses as Ctrl+P.
    QCOMPARE(F().dxBarButton_Print->shortcut(), QKeySequence(QKeySequence::Print));
    QCOMPARE(F().dxBarLargeButton_PrintButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(!F().dxBarLargeButton_EPdf->icon().isNull());
  }

  void CommandsAreOnAndOffWithTheExports() {
    // Checked outright, since the comparison below would also pass if everything were on.
    for (QAction* face : PrintFaces()) QVERIFY(!face->isEnabled());
    ExpectPrintFollowsTheExports("at start");
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(12)));
    QVERIFY(F().dxBarLargeButton_EText->isEnabled());
    ExpectPrintFollowsTheExports("after a decoding");
    // A file that fails the signature test: the exports stay off after it.
    OpenFile(SaveImage(QStringLiteral("bad.512"), BadImage()));
    // The one message shows that the second file was really refused, and that the first one opened
    // without any.
    QCOMPARE(prompts_->messages.size(), std::size_t(1));
    ExpectPrintFollowsTheExports("after an image that is no key");
    OpenFile(SaveImage(QStringLiteral("k2.512"), GoodImage(3)));
    ExpectPrintFollowsTheExports("after the next decoding");
    // Makes sure that the comparison above did not pass with both sides off.
    QVERIFY(F().dxBarButton_Print->isEnabled());
  }

  void PdfExportOffersTheReportsNameAndWritesThePdf() {
    const KeyImage image = GoodImage(120);
    OpenFile(SaveImage(QStringLiteral("crane.512"), image));
    // After a decoding Report N2 is on screen, so the export that follows is of N2.
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
    // The foreign suffix is there to be replaced: x.doc has to become x.pdf.
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("x.doc")));
    F().dxBarLargeButton_EPdf->trigger();
    // The first dialog was the one that opened the image; the second is the save dialog.
    QCOMPARE(prompts_->dialogs.size(), std::size_t(2));
    const auto& dialog = prompts_->dialogs.back();
    QVERIFY(dialog.save);
    QCOMPARE(dialog.title, U(" Экспорт в PDF"));
    QCOMPARE(dialog.filter, U("документ PDF (*.pdf)"));
    // The name is offered without a suffix; the export adds it.
    QCOMPARE(dialog.file_name, U("Отчет-N2-"));
    const QString two = dir_->filePath(QStringLiteral("x.pdf"));
    QVERIFY(QFile::exists(two));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("x.doc"))));
    const QString text = PdfText(two);
    QVERIFY(text.contains(U("Отчет N2")));
    QVERIFY(text.contains(U("Источник: crane.512")));
    QVERIFY(text.contains(QString::fromStdString(tarnik::KeyFingerprint(image))));
    // The total is left out because it depends on the page layout.
    QVERIFY(text.contains(U("Стр. 1 из ")));

    // Report N1 on screen: its name offered, the name accepted unchanged.
    F().dxBarButton_VRpOne->trigger();
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpOne);
    // A name without a suffix gets .pdf appended, as the path below shows.
    prompts_->AnswerWith(dir_->filePath(U("Отчет-N1-")));
    F().dxBarButton_EPdf->trigger();
    QCOMPARE(prompts_->dialogs.back().file_name, U("Отчет-N1-"));
    const QString one = dir_->filePath(U("Отчет-N1-.pdf"));
    QCOMPARE(PdfPages(one), 1);
    QVERIFY(PdfText(one).contains(U("Подпись (ФИО):")));

    // Cancelled: nothing written.
    prompts_->AnswerCancel();
    F().dxBarButton_EPdf->trigger();
    // Still two files, x.pdf and the one of Report N1.
    QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("*.pdf")}).size(), 2);
  }

  void FailedPdfWriteKeepsTheFileAndShowsTheReason() {
    const QString target = dir_->filePath(QStringLiteral("ro.pdf"));
    tarnik::app::testing::WriteFile(target, "old");
    // Takes the write permission away from the owner too, so that replacing the content is
    // refused.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(12)));
    // Completed to ro.pdf, the write-protected file.
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("ro")));
    QVERIFY(TriggerFromTheEventLoop(F().dxBarLargeButton_EPdf));
    // The reason in Russian, as for the other exports.
    QCOMPARE(prompts_->messages[0].text,
             U("Не удается записать файл «") + target + U("»: доступ запрещен"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kError);
    // The old content must survive: a failed export may not leave the file emptied or half
    // written.
    QCOMPARE(ReadFile(target), QByteArray("old"));
  }

  void PrintShowsAPreviewOfTheReportOnScreen() {
    // 400 records are enough to carry Report N2 past one page, which is checked below.
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(400)));
    struct Seen {
      QString title;
      // Remains -1 when the dialog holds no preview widget, which no page count can equal.
      int pages = -1;
    } seen;
    // Runs inside the preview's event loop. With no dialog active it returns and leaves the title
    // empty, so the comparisons after it fail.
    const auto look = [&seen] {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      seen.title = dialog->windowTitle();
      if (auto* preview = dialog->findChild<QPrintPreviewWidget*>())
        seen.pages = preview->pageCount();
      // Ends the dialog's loop; without it the key press or trigger that opened the preview would
      // not return.
      dialog->reject();
    };
    // Ctrl+P from the window: Report N2 (on screen after the decoding).
    QTimer::singleShot(0, look);
    // Blocks until the callback has closed the preview, so the results can be read on the next
    // line.
    QTest::keyClick(&F(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(seen.title, U("Печать: Отчет N2"));
    // A document built here from the window's own tables supplies the expected page count, so no
    // number has to be written into the test.
    const tarnik::print::ReportDocument two(tarnik::print::PrintedReport::kTwo, F().RpOneTable,
                                            F().RpTwoTable, "k.512", F().ReportsFingerprint());
    QCOMPARE(seen.pages, two.PageCount(tarnik::print::ReportDocument::DefaultPageLayout()));
    QVERIFY(seen.pages > 1);
    // The toolbar face with Report N1 on screen: one page.
    F().dxBarButton_VRpOne->trigger();
    // Clears the first result, so that a preview that fails to open cannot pass with old values.
    seen = {};
    QTimer::singleShot(0, look);
    F().dxBarLargeButton_Print->trigger();
    QCOMPARE(seen.title, U("Печать: Отчет N1"));
    QCOMPARE(seen.pages, 1);
  }

  void FingerprintIsTheReportsImagesAlsoAfterAFileThatIsNoKey() {
    QVERIFY(F().dxBarStatic_Fingerprint->text().trimmed().isEmpty());
    const KeyImage image = GoodImage(12);
    OpenFile(SaveImage(QStringLiteral("first.512"), image));
    const QString fingerprint = QString::fromStdString(tarnik::KeyFingerprint(image));
    QVERIFY(F().dxBarStatic_Fingerprint->toolTip().contains(fingerprint));
    // The status bar shows the beginning of the fingerprint, at least 17 characters of it; the
    // tool tip has it in full.
    QVERIFY(F().dxBarStatic_Fingerprint->text().contains(fingerprint.left(17)));
    // The next file fails the signature test: the reports, the fingerprint
    // and the source on paper stay those of the first image.
    OpenFile(SaveImage(QStringLiteral("bad.512"), BadImage()));
    QVERIFY(F().dxBarStatic_Fingerprint->toolTip().contains(fingerprint));
    QCOMPARE(F().ReportsFingerprint(), fingerprint.toStdString());
    // The window keeps the full path, whereas the printed page names only the file.
    QCOMPARE(F().ReportsSource(), dir_->filePath(QStringLiteral("first.512")));

    // An image read from the key.
    const KeyImage key = GoodImage(5);
    const QByteArray bytes = BytesOf(key);
    std::array<std::uint8_t, tarnik::usi::kKeySize> raw{};
    // Fills the whole fixed-size array, so the image's bytes must be at least kKeySize long.
    std::memcpy(raw.data(), bytes.constData(), raw.size());
    // Hands the bytes over as a finished reading would, with no file and no port involved.
    F().AcceptKeyImage(raw);
    QVERIFY(F().dxBarStatic_Fingerprint->toolTip().contains(
        QString::fromStdString(tarnik::KeyFingerprint(key))));
    // An empty source marks an image that came from no file; on paper it turns into the words
    // checked below.
    QVERIFY(F().ReportsSource().isEmpty());
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("key")));
    F().dxBarLargeButton_EPdf->trigger();
    const QString text = PdfText(dir_->filePath(QStringLiteral("key.pdf")));
    QVERIFY(text.contains(U("Источник: считан из ключа")));
    QVERIFY(text.contains(QString::fromStdString(tarnik::KeyFingerprint(key))));
  }

  void WindowAndCommandLineMakeTheSamePdf() {
    // One printing time for the window and the tool, whatever minute they run in.
    qputenv("SOURCE_DATE_EPOCH", "1798208100");
    // Runs however the test ends, also when a failed check returns early, so the fixed time does
    // not reach other tests.
    const auto restore = qScopeGuard([] { qunsetenv("SOURCE_DATE_EPOCH"); });
    const QString image = QStringLiteral(TARNIK_TEST_DATA "/sample_full.512");
    OpenFile(image);
    // Pins the size of the sample, so that the comparison is known to cover a long report.
    QCOMPARE(F().RpTwoTable.RecordCount(), std::size_t(5030));
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("window")));
    F().dxBarLargeButton_EPdf->trigger();
    const QString window_pdf = dir_->filePath(QStringLiteral("window.pdf"));
    QVERIFY(QFile::exists(window_pdf));

    // The command line with the texts the window has: its date and separator.
    QProcess tool;
    // The tool gets the date shown in the window's Report N1 and the decimal separator of this
    // locale, since both appear in the text and would otherwise differ between the two programs.
    tool.start(QStringLiteral(TARNIK_KEY),
               {"export", "--report", "n2", "--format", "pdf", "-o",
                dir_->filePath(QStringLiteral("cli.pdf")), "--date",
                QString::fromStdString(std::string(F().RpOneTable.GetValue(tarnik::kRowDate, 2))),
                "--separator", QLocale().decimalPoint(), image});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QString cli_pdf = dir_->filePath(QStringLiteral("cli.pdf"));
    QCOMPARE(PdfPages(cli_pdf), PdfPages(window_pdf));
    // Guards against two equal but nearly empty results, or -1 from both calls.
    QVERIFY(PdfPages(window_pdf) > 50);
    // The extracted text with its layout is compared, not the bytes of the files.
    QCOMPARE(PdfText(cli_pdf), PdfText(window_pdf));
  }
};

// TApplication is required here too, so the program has its own main instead of QTEST_MAIN.
int main(int argc, char** argv) {
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  PrintTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "print_test.moc"
