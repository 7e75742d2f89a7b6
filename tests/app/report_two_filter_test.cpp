// Report N2's column filters in the window: a range ("от … до …") for a
// column with many values, "более 100 %" and "100 % и более" on "%", the
// filter line, and printing or PDF while a filter is on (the rows shown or
// all of them, as the user answers).
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/dialogs/range_filter_dialog.h"
#include "app/grid/column_filter_proxy.h"
#include "app/grid/report_table_model.h"
#include "app_test_support.h"
#include "decoder/key_layout.h"
#include "decoder/report_tables.h"
#include "pdf_text.h"
#include "tests/support/percent_blocks.h"
#include "window_fixture.h"

using tarnik::KeyImage;
using tarnik::ReportTwoColumn;
using tarnik::app::ColumnFilterProxyModel;
using tarnik::app::ColumnRange;
using tarnik::app::testing::PdfText;
using tarnik::app::testing::U;
using tarnik::test_support::BlockBytes;
using tarnik::test_support::BlocksWithPercentages;

namespace {

int Column(ReportTwoColumn column) { return static_cast<int>(tarnik::ColumnIndex(column)); }

// n blocks; block i at (i * 7) % 150 per cent, at i / 60 hours and i % 60
// minutes past midnight of day i % 28 + 1 of month 3.
KeyImage ManyBlocks(std::size_t n) {
  namespace kl = tarnik::key_layout;
  std::vector<int> percents(n);
  // 7 and 150 share no factor, so a value comes round again only after 150 blocks: 0, 7, ... 147
  // for i = 21, then 154 % 150 = 4 for i = 22.
  for (std::size_t i = 0; i < n; ++i) percents[i] = static_cast<int>((i * 7) % 150);
  const auto adjust = [](std::size_t i, BlockBytes& block) {
    // Days stay within 1..28, so the date is valid in whatever month is written next to it.
    block[kl::kBlockDate] = static_cast<std::uint8_t>(i % 28 + 1);
    block[kl::kBlockDate + 1] = 3;
    // The hour wraps after 1440 blocks, so with 5030 blocks a time of day occurs three or four
    // times. Over the first 1440 blocks the time rises with the block number, which the combined
    // block and time filter below counts on.
    block[kl::kBlockTime] = static_cast<std::uint8_t>(i / 60 % 24);
    block[kl::kBlockTime + 1] = static_cast<std::uint8_t>(i % 60);
    block[kl::kBlockTime + 2] = 0;
  };
  return BlocksWithPercentages(percents, adjust).Build();
}

// What the menu offers, and then the item chosen (by its text) triggered.
struct MenuLook {
  // Texts in menu order without the separators, so that a test can compare the whole menu as one
  // list.
  QStringList offered;
  // Those of the offered items that carried a check mark when the menu opened, read before the
  // chosen item is triggered.
  QStringList checked;
};

}  // namespace

// The tests drive the window as a user would: open a generated key file, pick items from a column
// header's filter menu, then look at the grid's rows, the filter line and the scripted prompts.
// Menus, the range dialog and the print preview run event loops of their own and hold up the
// caller, so whatever answers them has to be armed before the call that opens them.
class ReportTwoFilterTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  // Opens the header's filter menu of column, records its items and triggers
  // the one whose text is choose (none when empty).
  MenuLook OpenMenu(int column, const QString& choose = {}) {
    MenuLook look;
    QHeaderView* header = F().cxGrid_RpTwo->horizontalHeader();
    // Queued before the signal is emitted, because the menu's own loop keeps the emit below from
    // returning. The lambda writes to look by reference, so it has to run inside that emit, while
    // OpenMenu is still on the stack.
    QTimer::singleShot(0, &F(), [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // With no popup open, look stays empty and a comparison with the expected items fails.
      if (menu == nullptr) return;
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        // A separator normally has an empty text, which would match the empty choose of a call
        // that only looks at the menu.
        if (a->isSeparator()) continue;
        look.offered << a->text();
        if (a->isChecked()) look.checked << a->text();
        if (a->text() == choose) chosen = a;
      }
      // The menu goes first, so that a dialog opened by the chosen item does not come up beneath
      // an open popup. The range item's dialog runs inside trigger(), so OpenMenu returns after
      // the dialog is answered and the filter is already in place.
      menu->close();
      if (chosen != nullptr) chosen->trigger();
    });
    // The middle of the column's section, in viewport coordinates, so that horizontal scrolling is
    // taken into account.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    emit header->customContextMenuRequested(QPoint(x, header->height() / 2));
    return look;
  }

  // Runs act on the next range dialog once it is open (it opens from the
  // filter menu, itself modal).
  void WhenRangeDialog(std::function<void(tarnik::app::RangeFilterDialog*)> act) {
    // A child of the window, so a poll still waiting is destroyed with it at the end of the test.
    // The timer also ticks in the nested loops of the menu and the dialog, which is how it finds a
    // dialog opened after this method has returned.
    auto* poll = new QTimer(&F());
    poll->setInterval(5);
    connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act), tries = 0]() mutable {
      auto* dialog =
          qobject_cast<tarnik::app::RangeFilterDialog*>(QApplication::activeModalWidget());
      // Gives up after 2000 ticks of 5 ms, about 10 s, and then act is not called.
      if (dialog == nullptr && ++tries < 2000) return;
      poll->stop();
      // The lambda that holds act belongs to this timer's connection. Deleting the timer at once
      // would destroy act before the call below; deleteLater puts it off until control is back in
      // an event loop.
      poll->deleteLater();
      if (dialog != nullptr) act(dialog);
    });
    poll->start();
  }

  // Answers the next range dialog with the two ends.
  void AnswerRange(const QString& from, const QString& to) {
    // Copies the two texts, since AnswerRange returns before the dialog exists.
    WhenRangeDialog([=](tarnik::app::RangeFilterDialog* dialog) {
      dialog->From()->setCurrentText(from);
      dialog->To()->setCurrentText(to);
      dialog->accept();
    });
  }

  QStringList ShownColumn(int column) {
    QStringList cells;
    // The view's own model, after filtering: its row count falls when a filter is set, and the
    // texts come in the order shown.
    const QAbstractItemModel* model = F().cxGrid_RpTwo->model();
    for (int row = 0; row < model->rowCount(); ++row)
      cells << model->index(row, column).data().toString();
    return cells;
  }

 private slots:
  // Runs before each test function and each data row, so no filter or prompt answer carries over
  // from one case to the next.
  void init() { QVERIFY(CreateWindow()); }
  void cleanup() { DestroyWindow(); }

  void CellsCompareAsTheyRead_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("padded numbers") << "0009"
                                    << "0010" << -1;
    QTest::newRow("more digits") << "117"
                                 << "041" << 1;
    // Compared character by character, "1000" would come before "999"; a run of digits counts by
    // its value.
    QTest::newRow("four digits") << "1000"
                                 << "999" << 1;
    QTest::newRow("equal with zeros") << "041"
                                      << "41" << 0;
    QTest::newRow("times") << "09:05:00"
                           << "09:10:00" << -1;
    QTest::newRow("hours first") << "10:00:00"
                                 << "09:59:59" << 1;
    QTest::newRow("dates") << "02-03"
                           << "15-03" << -1;
    // By character code "-" comes before the digits, so this order has to be made on purpose.
    QTest::newRow("numbers before text") << "100"
                                         << "---" << -1;
    QTest::newRow("text") << "Норма "
                          << "Ошибка" << -1;
    QTest::newRow("prefix") << "12"
                            << "12:00" << -1;
    // Thirty digits do not fit in 64 bits, so the comparison must not go through an integer type.
    QTest::newRow("long run") << "123456789012345678901234567890"
                              << "123456789012345678901234567891" << -1;
  }

  // The results must be exactly -1, 0 or 1, and swapping the cells must turn the sign round.
  void CellsCompareAsTheyRead() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(ColumnFilterProxyModel::CompareCells(a, b), order);
    QCOMPARE(ColumnFilterProxyModel::CompareCells(b, a), -order);
  }

  void RangesTakeTheirEnds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("above");
    QTest::addColumn<bool>("in");
    QTest::newRow("lower end") << "0100"
                               << "0100"
                               << "0200" << false << true;
    QTest::newRow("upper end") << "0200"
                               << "0100"
                               << "0200" << false << true;
    QTest::newRow("past the end") << "0201"
                                  << "0100"
                                  << "0200" << false << false;
    // The above flag shuts out the lower end itself; without it both ends belong to the range.
    QTest::newRow("more than 100: 100") << "100"
                                        << "100"
                                        << "" << true << false;
    QTest::newRow("more than 100: 101") << "101"
                                        << "100"
                                        << "" << true << true;
    QTest::newRow("100 and more: 100") << "100"
                                       << "100"
                                       << "" << false << true;
    // In cell order "---" comes after the numbers, so a range with no upper end would take it in
    // by comparison alone. It has to be kept out.
    QTest::newRow("no percentage") << "---"
                                   << "100"
                                   << "" << false << false;
    // An empty end sets no limit on that side.
    QTest::newRow("open below") << "00:00:01"
                                << ""
                                << "08:00:00" << false << true;
    QTest::newRow("times") << "12:05:09"
                           << "09:00:00"
                           << "18:00:00" << false << true;
  }

  void RangesTakeTheirEnds() {
    QFETCH(QString, text);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, above);
    QFETCH(bool, in);
    QCOMPARE(ColumnFilterProxyModel::InRange(text, ColumnRange{from, to, above}), in);
  }

  // A column of 5030 values offers a range, not 5030 check boxes; a column
  // of a few values keeps its check boxes.
  void ManyValuesOfferARange_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("Блок") << Column(ReportTwoColumn::kBlock)
                          << QStringList{U("(Все)"), U("от … до …")};
    // The 5030 blocks have 1440 different times, one for each minute of the day, still far too
    // many for check boxes.
    QTest::newRow("Время") << Column(ReportTwoColumn::kTime)
                           << QStringList{U("(Все)"), U("от … до …")};
    // 150 different percentages bring the range too, with the two presets ahead of it.
    QTest::newRow("%") << Column(ReportTwoColumn::kPercent)
                       << QStringList{U("(Все)"), U("более 100 %"), U("100 % и более"),
                                      U("от … до …")};
    QTest::newRow("Г") << Column(ReportTwoColumn::kCapacity) << QStringList{U("(Все)"), U("1")};
  }

  void ManyValuesOfferARange() {
    QFETCH(int, column);
    QFETCH(QStringList, offered);
    OpenFile(SaveImage("full.512", ManyBlocks(5030)));
    F().show();
    QCOMPARE(OpenMenu(column).offered, offered);
  }

  void RangeFiltersTheRowsAndTheLineSaysHowMany() {
    OpenFile(SaveImage("full.512", ManyBlocks(5030)));
    F().show();
    const int block = Column(ReportTwoColumn::kBlock);
    AnswerRange(U("0200"), U("0100"));  // the wrong way round: swapped
    OpenMenu(block, U("от … до …"));
    // Both ends count: 200 - 100 + 1.
    QCOMPARE(F().cxGrid_RpTwo->model()->rowCount(), 101);
    QCOMPARE(ShownColumn(block).front(), U("0100"));
    QCOMPARE(ShownColumn(block).back(), U("0200"));
    QVERIFY(!F().Panel_RpTwoFilter->isHidden());
    QVERIFY2(F().Label_RpTwoFilter->text().contains(U("Блок от «0100» до «0200» (101 из 5030)")),
             qPrintable(F().Label_RpTwoFilter->text()));
    // The menu shows the range as on; the dialog opens with its ends.
    QCOMPARE(OpenMenu(block).checked, QStringList{U("от … до …")});
    // Stays null if the dialog never opens, and the comparison below then fails.
    QString from_shown;
    WhenRangeDialog([&](tarnik::app::RangeFilterDialog* dialog) {
      from_shown = dialog->From()->currentText();
      dialog->reject();
    });
    OpenMenu(block, U("от … до …"));
    QCOMPARE(from_shown, U("0100"));
    QCOMPARE(F().cxGrid_RpTwo->model()->rowCount(), 101);  // cancelled: unchanged
    // A second column narrows it further: the times from 02:00 on.
    AnswerRange(U("02:00:00"), QString());
    OpenMenu(Column(ReportTwoColumn::kTime), U("от … до …"));
    // Block 0121 is i = 120, so its time is 02:00:00 and it is the first one in; block 0120, at
    // 01:59:00, is out.
    QCOMPARE(F().cxGrid_RpTwo->model()->rowCount(), 80);  // blocks 121..200
    QVERIFY2(F().Label_RpTwoFilter->text().contains(U("Время от «02:00:00»")),
             qPrintable(F().Label_RpTwoFilter->text()));
    QVERIFY(F().Label_RpTwoFilter->text().contains(U("(80 из 5030)")));
    // "(Все)" of one column clears that column only.
    OpenMenu(block, U("(Все)"));
    // The time range alone leaves 4550 rows: 1320 in each of three full days of 1440 blocks, and
    // 590 of the last 710.
    QVERIFY(F().cxGrid_RpTwo->model()->rowCount() > 80);
    F().Action_ClearRpTwoFilter->trigger();
    QCOMPARE(F().cxGrid_RpTwo->model()->rowCount(), 5030);
    QVERIFY(F().Panel_RpTwoFilter->isHidden());
  }

  void PercentPresets_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("least");  // the lowest percentage left
    QTest::newRow("more than 100") << U("более 100 %") << 101;
    QTest::newRow("100 and more") << U("100 % и более") << 100;
  }

  void PercentPresets() {
    QFETCH(QString, preset);
    QFETCH(int, least);
    const int percent = Column(ReportTwoColumn::kPercent);
    // Has values just below, on and just above 100, with 100 itself twice, so the presets leave
    // different counts: 3 rows (101, 117, 250) for the first and 5 for the second.
    std::vector<int> percents{40, 100, 101, 99, 117, 100, -1, 250};
    OpenFile(SaveImage("p.512", BlocksWithPercentages(percents).Build()));
    F().show();
    OpenMenu(percent, preset);
    QStringList shown = ShownColumn(percent);
    QVERIFY(!shown.isEmpty());
    int count = 0;
    for (int p : percents) count += p >= least ? 1 : 0;
    QCOMPARE(shown.size(), count);
    // toInt gives 0 for a cell that is not a number, so such a row fails here as well.
    for (const QString& cell : shown) QVERIFY2(cell.toInt() >= least, qPrintable(cell));
    QVERIFY2(F().Label_RpTwoFilter->text().contains(U("Фильтр: % ") + preset),
             qPrintable(F().Label_RpTwoFilter->text()));
    // The preset alone is checked; the range item must stay off although a limit is set on the
    // column.
    QCOMPARE(OpenMenu(percent).checked, QStringList{preset});
  }

  // ---- Printing under a filter ---------------------------------------------------

  void PdfUnderAFilterAsksWhichRows_data() {
    QTest::addColumn<std::optional<int>>("answer");  // 0: shown, 1: all, none: closed
    QTest::newRow("rows shown") << std::optional<int>(0);
    QTest::newRow("all rows") << std::optional<int>(1);
    QTest::newRow("cancelled") << std::optional<int>();
  }

  void PdfUnderAFilterAsksWhichRows() {
    QFETCH(std::optional<int>, answer);
    OpenFile(SaveImage("full.512", ManyBlocks(600)));
    F().show();
    OpenMenu(Column(ReportTwoColumn::kPercent), U("более 100 %"));
    const int shown = F().cxGrid_RpTwo->model()->rowCount();
    // (i * 7) % 150 takes each of 0..149 once in every 150 blocks: 49 above 100.
    QCOMPARE(shown, 4 * 49);
    // Both answers are queued before the command, which asks for the rows first and the file name
    // second. The name has no suffix; the file is looked for as n2.pdf.
    prompts_->AnswerChoice(answer);
    prompts_->AnswerWith(dir_->filePath(QStringLiteral("n2")));
    F().dxBarLargeButton_EPdf->trigger();
    QCOMPARE(prompts_->questions.size(), std::size_t(1));
    const auto& question = prompts_->questions[0];
    QCOMPARE(question.caption, U("Экспорт в PDF"));
    QVERIFY2(question.text.contains(U("% более 100 %")), qPrintable(question.text));
    // The order matters: the answer is an index into this list.
    QCOMPARE(question.choices,
             (QStringList{U("Показанные строки (%1)").arg(shown), U("Все строки (600)")}));
    const QString path = dir_->filePath(QStringLiteral("n2.pdf"));
    if (!answer) {
      // Closed: no file dialog, nothing written.
      QCOMPARE(prompts_->dialogs.size(), std::size_t(1));
      QVERIFY(!QFile::exists(path));
      return;
    }
    const QString text = PdfText(path);
    int rows = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      const QString first = line.trimmed().section(QLatin1Char(' '), 0, 0);
      // A table row starts with its four-digit block number. Headings and the filter line start
      // with other words, for which toInt gives 0 or the length differs.
      if (first.size() == 4 && first.toInt() > 0) ++rows;
    }
    if (*answer == 0) {
      QCOMPARE(rows, shown);
      // arg() fills in %1 alone; a percent sign followed by a space is left as it is.
      QVERIFY2(text.contains(U("Отбор: % более 100 % — %1 из 600 строк").arg(shown)),
               qPrintable(text.left(800)));
    } else {
      QCOMPARE(rows, 600);
      QVERIFY(!text.contains(U("Отбор:")));
    }
    // The grid keeps its filter.
    QCOMPARE(F().cxGrid_RpTwo->model()->rowCount(), shown);
  }

  // The print preview under a filter asks too, and shows the pages of the rows chosen.
  void PrintUnderAFilterAsksWhichRows() {
    OpenFile(SaveImage("full.512", ManyBlocks(600)));
    F().show();
    AnswerRange(U("0001"), U("0010"));
    OpenMenu(Column(ReportTwoColumn::kBlock), U("от … до …"));
    QCOMPARE(F().cxGrid_RpTwo->model()->rowCount(), 10);
    // -1 means that no preview was seen, and it is set again before each later print so that an
    // old count cannot pass for a new one.
    int pages = -1;
    const auto look = [&pages] {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (auto* preview = dialog->findChild<QPrintPreviewWidget*>()) pages = preview->pageCount();
      // The Print command does not return while the preview is open, so the look has to close it.
      dialog->reject();
    };
    prompts_->AnswerChoice(0);
    QTimer::singleShot(0, look);
    F().dxBarLargeButton_Print->trigger();
    QCOMPARE(prompts_->questions.size(), std::size_t(1));
    QCOMPARE(prompts_->questions[0].caption, U("Печать"));
    QCOMPARE(pages, 1);
    prompts_->AnswerChoice(1);
    pages = -1;
    QTimer::singleShot(0, look);
    F().dxBarLargeButton_Print->trigger();
    QVERIFY(pages > 1);
    // Without a filter nothing is asked.
    F().Action_ClearRpTwoFilter->trigger();
    pages = -1;
    QTimer::singleShot(0, look);
    F().dxBarLargeButton_Print->trigger();
    // Still the two questions from before: this print added none.
    QCOMPARE(prompts_->questions.size(), std::size_t(2));
    QVERIFY(pages > 1);
    // Report N1 under Report N2's filter: nothing asked either.
    OpenMenu(Column(ReportTwoColumn::kPercent), U("100 % и более"));
    F().dxBarButton_VRpOne->trigger();
    pages = -1;
    QTimer::singleShot(0, look);
    F().dxBarLargeButton_Print->trigger();
    QCOMPARE(prompts_->questions.size(), std::size_t(2));
    QCOMPARE(pages, 1);
  }
};

int main(int argc, char** argv) {
  // Created first because widgets need an application object, and destroyed last.
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  ReportTwoFilterTest test;
  // Returns the number of failed tests, so the exit code is 0 when none failed.
  return QTest::qExec(&test, argc, argv);
}

#include "report_two_filter_test.moc"
