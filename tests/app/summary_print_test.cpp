// The summary on paper from the window: on the summary page "  Печать..."
// previews the printed summary and "  Экспорт в PDF" writes it, with the
// dialog, the name offered, the failures and the document of the command line;
// the other exports there stay as they were.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/pages/summary_page.h"
#include "app_test_support.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image.h"
#include "decoder/report_tables.h"
#include "scripted_prompts.h"
#include "tests/app/pdf_text.h"
#include "window_fixture.h"

using tarnik::KeyImage;
using tarnik::MessageIcon;
using tarnik::app::testing::BytesOf;
using tarnik::app::testing::GoodImage;
using tarnik::app::testing::ReadFile;
using tarnik::app::testing::ScriptedPrompts;
using tarnik::app::testing::U;

namespace {

using tarnik::app::testing::PdfPages;
using tarnik::app::testing::PdfText;

// A text with its runs of blanks made one, as pdftotext may spread them.
QString Squeezed(const QString& text) { return text.simplified(); }

}  // namespace

class SummaryPrintTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  void ShowSummaryPage() {
    F().dxBarButton_VSummary->trigger();
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_Summary);
  }

  // The summary page's figures as they stand on screen.
  const tarnik::KeySummary& Shown() { return *F().SummaryPage->Canvas()->Summary(); }

 private slots:
  void init() {
    QVERIFY(CreateWindow());
    form_->show();
  }

  void cleanup() { DestroyWindow(); }

  void PdfExportOffersTheSummarysNameAndWritesOnePage() {
    const KeyImage image = GoodImage(120);
    OpenFile(SaveImage(QStringLiteral("crane.512"), image));
    ShowSummaryPage();
    QVERIFY(F().dxBarLargeButton_EPdf->isEnabled());
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("x.doc")));
    F().dxBarLargeButton_EPdf->trigger();
    QCOMPARE(prompts_->dialogs.size(), std::size_t(2));
    const auto& dialog = prompts_->dialogs.back();
    QVERIFY(dialog.save);
    QCOMPARE(dialog.title, U(" Экспорт в PDF"));
    QCOMPARE(dialog.filter, U("документ PDF (*.pdf)"));
    QCOMPARE(dialog.file_name, U("Сводка-"));
    QVERIFY(prompts_->messages.empty());

    const QString pdf = dir_->filePath(QStringLiteral("x.pdf"));
    QVERIFY(QFile::exists(pdf));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("x.doc"))));
    QCOMPARE(PdfPages(pdf), 1);
    const QString text = Squeezed(PdfText(pdf));
    QVERIFY(text.contains(U("Сводка")));
    QVERIFY(text.contains(U("Стр. 1 из 1")));
    QVERIFY(text.contains(U("Источник: crane.512")));
    QVERIFY(text.contains(QString::fromStdString(tarnik::KeyFingerprint(image))));
    QVERIFY(text.contains(U("Наименование крана, его номер: ") +
                          QString::fromStdString(std::string(
                              F().RpOneTable.GetValue(tarnik::kRowCrane, tarnik::kValueColumn)))));
    QVERIFY(text.contains(U("С данными о нагрузке: ") + QString::number(Shown().load_events) +
                          U(" из 120")));
    QVERIFY(text.contains(U("Ошибка датчика: ") + QString::number(Shown().sensor_faults)));

    // The name typed over the one offered is taken; ".pdf" is put on it.
    prompts_->AnswerWith(dir_->filePath(U("Сводка-")));
    F().dxBarButton_EPdf->trigger();
    QCOMPARE(prompts_->dialogs.back().file_name, U("Сводка-"));
    QCOMPARE(PdfPages(dir_->filePath(U("Сводка-.pdf"))), 1);

    // Cancelled: nothing written.
    prompts_->AnswerCancel();
    F().dxBarButton_EPdf->trigger();
    QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("*.pdf")}).size(), 2);
  }

  // The summary on paper is the page as it stands: its crane follows Report
  // N1 row 1 when that is edited after the decoding.
  void PdfHoldsTheCraneAsReportOneShowsIt() {
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(12)));
    F().RpOneTable.SetValue(tarnik::kRowCrane, tarnik::kValueColumn, "КС-45717 №1234");
    ShowSummaryPage();
    QCOMPARE(Shown().crane, std::string("КС-45717 №1234"));
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("s")));
    F().dxBarLargeButton_EPdf->trigger();
    const QString text = Squeezed(PdfText(dir_->filePath(QStringLiteral("s.pdf"))));
    QVERIFY(text.contains(U("Наименование крана, его номер: КС-45717 №1234")));
  }

  void PrintShowsAOnePageLandscapePreviewOfTheSummary() {
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(400)));
    ShowSummaryPage();
    struct Seen {
      QString title;
      int pages = -1;
      QPageLayout::Orientation orientation = QPageLayout::Portrait;
    } seen;
    const auto look = [&seen] {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      seen.title = dialog->windowTitle();
      if (auto* preview = dialog->findChild<QPrintPreviewWidget*>())
        seen.pages = preview->pageCount();
      seen.orientation = dialog->printer()->pageLayout().orientation();
      dialog->reject();
    };
    // Ctrl+P from the window, then the toolbar face.
    for (QAction* face : {static_cast<QAction*>(nullptr), F().dxBarLargeButton_Print}) {
      seen = {};
      QTimer::singleShot(0, look);
      if (face == nullptr) {
        QTest::keyClick(&F(), Qt::Key_P, Qt::ControlModifier);
      } else {
        face->trigger();
      }
      QCOMPARE(seen.title, U("Печать: Сводка"));
      QCOMPARE(seen.pages, 1);
      QCOMPARE(seen.orientation, QPageLayout::Landscape);
    }
    QVERIFY(prompts_->messages.empty());
    QVERIFY(prompts_->dialogs.size() == 1);  // the file open only
  }

  void FailedPdfWriteKeepsTheFileAndShowsTheReason() {
    const QString target = dir_->filePath(QStringLiteral("ro.pdf"));
    tarnik::app::testing::WriteFile(target, "old");
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(12)));
    ShowSummaryPage();
    auto* app = qobject_cast<tarnik::app::TApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    app->SetPrompts(prompts_.get());
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("ro")));
    QTimer::singleShot(0, F().dxBarLargeButton_EPdf, &QAction::trigger);
    QTRY_COMPARE(prompts_->messages.size(), std::size_t(1));
    app->SetPrompts(nullptr);
    QCOMPARE(prompts_->messages[0].text,
             U("Не удается записать файл «") + target + U("»: доступ запрещен"));
    QCOMPARE(prompts_->messages[0].icon, MessageIcon::kError);
    QCOMPARE(ReadFile(target), QByteArray("old"));
  }

  // Text, Excel and HTML still write nothing from the summary page: they
  // say so, with no file dialog, also after a PDF of the summary.
  void TheOtherExportsStayAsTheyWere() {
    OpenFile(SaveImage(QStringLiteral("k.512"), GoodImage(12)));
    ShowSummaryPage();
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("s")));
    F().dxBarLargeButton_EPdf->trigger();
    QCOMPARE(prompts_->dialogs.size(), std::size_t(2));
    for (QAction* face :
         {F().dxBarLargeButton_EText, F().dxBarLargeButton_EExcel, F().dxBarLargeButton_EHtml}) {
      const std::size_t before = prompts_->messages.size();
      face->trigger();
      QCOMPARE(prompts_->messages.size(), before + 1);
      QCOMPARE(prompts_->messages.back().icon, MessageIcon::kInformation);
      QCOMPARE(prompts_->dialogs.size(), std::size_t(2));
    }
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 2);  // k.512 and s.pdf
  }

  void WindowAndCommandLineMakeTheSameSummary() {
    // One printing time for the window and the tool, whatever minute they run in.
    qputenv("SOURCE_DATE_EPOCH", "1798208100");
    const auto restore = qScopeGuard([] { qunsetenv("SOURCE_DATE_EPOCH"); });
    const QString image = QStringLiteral(TARNIK_TEST_DATA "/sample_full.512");
    OpenFile(image);
    ShowSummaryPage();
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("window")));
    F().dxBarLargeButton_EPdf->trigger();
    const QString window_pdf = dir_->filePath(QStringLiteral("window.pdf"));
    QVERIFY(QFile::exists(window_pdf));

    // The command line with the texts the window has: its date and separator.
    QProcess tool;
    const QString cli_pdf = dir_->filePath(QStringLiteral("cli.pdf"));
    tool.start(QStringLiteral(TARNIK_KEY),
               {"export", "--report", "summary", "--format", "pdf", "-o", cli_pdf, "--date",
                QString::fromStdString(std::string(F().RpOneTable.GetValue(tarnik::kRowDate, 2))),
                "--separator", QLocale().decimalPoint(), image});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    // The summary page and the pages of its overloads, the same in both.
    QVERIFY(PdfPages(window_pdf) > 1);
    QCOMPARE(PdfPages(cli_pdf), PdfPages(window_pdf));
    const QString text = PdfText(window_pdf);
    QVERIFY(text.contains(U("Перегрузки (более 100 %):")));
    QCOMPARE(PdfText(cli_pdf), text);
  }
};

int main(int argc, char** argv) {
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  SummaryPrintTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "summary_print_test.moc"
