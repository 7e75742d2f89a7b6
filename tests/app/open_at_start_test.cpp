// A key image named on the command line (a double-clicked .512) is opened as
// the open command opens a chosen file: the same messages, caption, image,
// report cells, pages and command states, for every kind of file; a FIFO or a
// terminal is refused as a file that cannot be opened, without blocking.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/Unit_Main.h"
#include "app/grid/report_table_model.h"
#include "app_test_support.h"
#include "scripted_prompts.h"

using tarnik::BarItem;
using tarnik::KeyImage;
using tarnik::app::testing::BadImage;
using tarnik::app::testing::BytesOf;
using tarnik::app::testing::GoodImage;
using tarnik::app::testing::ScriptedPrompts;
using tarnik::app::testing::U;
using tarnik::app::testing::WriteFile;

// Opens one path in two main windows and compares the results: the first window gets the path as
// the scripted answer to its open dialog, the second by a direct call of OpenKeyImageFile. The
// data slot gives the content and the kind of file, and the test slot creates that file, FIFO or
// terminal before either window exists. The prompts objects collect each window's messages, which
// are compared first, followed by the window state and the cells of both report models.
class OpenAtStartTest : public QObject {
  Q_OBJECT

  static constexpr int kFile = 0, kMissing = 1, kFifo = 2, kTerminal = 3;

 private slots:
  void SameAsTheOpenCommand_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::newRow("key image") << BytesOf(GoodImage(40)) << kFile;
    QTest::newRow("not a key image") << BytesOf(BadImage()) << kFile;
    QTest::newRow("short file") << BytesOf(GoodImage(3)).left(100) << kFile;
    // Only the kFile rows are written to disk, so the bytes of this and the following rows stay
    // empty and unused.
    QTest::newRow("missing file") << QByteArray() << kMissing;
    // Neither blocks the window: both are refused as files that cannot be opened.
    QTest::newRow("FIFO without a writer") << QByteArray() << kFifo;
    QTest::newRow("terminal") << QByteArray() << kTerminal;
  }

  void SameAsTheOpenCommand() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The Cyrillic letters and the space put the path's encoding to the test as well.
    QString path = dir.filePath(U("ключ 1.512"));
    int terminal_master = -1;
    if (kind == kFile) WriteFile(path, bytes);
    // mkfifo needs the name as bytes in the file system's encoding. Opening such a FIFO for
    // reading would normally wait until a writer appears.
    if (kind == kFifo) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (kind == kTerminal) {
      // The master side must be opened, granted and unlocked before the terminal named by ptsname
      // can be opened. O_NOCTTY keeps it from becoming the controlling terminal of the test.
      terminal_master = ::posix_openpt(O_RDWR | O_NOCTTY);
      QVERIFY(terminal_master >= 0);
      QCOMPARE(::grantpt(terminal_master), 0);
      QCOMPARE(::unlockpt(terminal_master), 0);
      path = QString::fromLocal8Bit(::ptsname(terminal_master));
    }

    // Declared before the window that is given a reference to it, and so destroyed after it; the
    // same holds for the second pair.
    ScriptedPrompts by_dialog_prompts;
    TForm_Main by_dialog(by_dialog_prompts);
    // The answer has to be waiting before the trigger, which asks for the file name at once.
    by_dialog_prompts.AnswerWith(path);
    by_dialog.dxBarLargeButton_FFile->trigger();

    ScriptedPrompts at_start_prompts;
    TForm_Main at_start(at_start_prompts);
    at_start.OpenKeyImageFile(path);

    // With equal sizes, the index k in the loop is valid for both lists.
    QCOMPARE(at_start_prompts.messages.size(), by_dialog_prompts.messages.size());
    for (std::size_t k = 0; k < at_start_prompts.messages.size(); ++k) {
      QCOMPARE(at_start_prompts.messages[k].text, by_dialog_prompts.messages[k].text);
      QCOMPARE(at_start_prompts.messages[k].caption, by_dialog_prompts.messages[k].caption);
      QVERIFY(at_start_prompts.messages[k].icon == by_dialog_prompts.messages[k].icon);
    }
    // The master stays open until both windows have tried the path, since the terminal exists only
    // as long as it does.
    if (terminal_master >= 0) ::close(terminal_master);
    if (kind != kFile) {
      // Two windows that both kept silent would also compare equal, so the refused kinds are
      // checked against a fixed count and text.
      QCOMPARE(at_start_prompts.messages.size(), std::size_t(1));
      QCOMPARE(at_start_prompts.messages[0].text, U("Файл не удается открыть !"));
    }
    QCOMPARE(at_start.windowTitle(), by_dialog.windowTitle());
    QVERIFY(at_start.KeyImage == by_dialog.KeyImage);
    for (std::size_t item = 0; item < tarnik::kBarItemCount; ++item) {
      const auto bar_item = static_cast<BarItem>(item);
      QCOMPARE(at_start.IsEnabled(bar_item), by_dialog.IsEnabled(bar_item));
    }
    QCOMPARE(at_start.cxPageControl_WorkSpace->isVisible(),
             by_dialog.cxPageControl_WorkSpace->isVisible());
    QCOMPARE(at_start.cxPageControl_WorkSpace->currentIndex(),
             by_dialog.cxPageControl_WorkSpace->currentIndex());
    for (const auto* model : {at_start.RpOneModel, at_start.RpTwoModel}) {
      // Picks the model of the same report in the other window.
      const auto* other =
          model == at_start.RpOneModel ? by_dialog.RpOneModel : by_dialog.RpTwoModel;
      // Equal row counts are settled first, so the loop reads no row that the other model lacks.
      QCOMPARE(model->rowCount(), other->rowCount());
      for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
          QCOMPARE(model->index(row, column).data(), other->index(row, column).data());
        }
      }
    }
  }
};

QTEST_MAIN(OpenAtStartTest)
#include "open_at_start_test.moc"
