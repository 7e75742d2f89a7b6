// The summary page in the main window: its tab and view item through the
// decoding, the block a click on it shows in Report N2, the crane it names;
// and the window's clean-ups around it: Report N1's compact layout, the
// filter line's note on exports, the grid lines repainted at once, and the
// exports on the summary page.
#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>
#include <memory>
#include <vector>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "app/grid/column_filter_proxy.h"
#include "app/grid/grid_lines_delegate.h"
#include "app/grid/report_table_model.h"
#include "app/pages/summary_page.h"
#include "app_test_support.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image.h"
#include "decoder/key_layout.h"
#include "decoder/report_tables.h"
#include "print/summary_painter.h"
#include "scripted_prompts.h"
#include "tests/support/percent_blocks.h"
#include "window_fixture.h"

using tarnik::KeyImage;
using tarnik::app::GridLines;
using tarnik::app::testing::BadImage;
using tarnik::app::testing::GoodImage;
using tarnik::app::testing::U;
using tarnik::test_support::BlockBytes;
using tarnik::test_support::BlocksWithPercentages;

namespace {

// Blocks with the given percentages of capacity 1000 (negative: no load
// data), dated day i % 28 + 1 of month 5 at 10:20:30; every block whose
// percentage is odd has a sensor fault.
KeyImage LoadImage(const std::vector<int>& percents) {
  namespace kl = tarnik::key_layout;
  const auto adjust = [&percents](std::size_t i, BlockBytes& block) {
    block[kl::kBlockDate] = static_cast<std::uint8_t>(i % 28 + 1);
    block[kl::kBlockDate + 1] = 5;
    block[kl::kBlockTime] = 10;
    block[kl::kBlockTime + 1] = 20;
    block[kl::kBlockTime + 2] = 30;
    if (percents[i] >= 0 && percents[i] % 2 == 1) block[kl::kBlockFlags] |= kl::kFlagSensorFault;
  };
  return BlocksWithPercentages(percents, adjust).Build();
}

// Records, for every paint the watched widget gets, the grid lines then set.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget* widget, std::function<GridLines()> lines)
      : widget_(widget), lines_(std::move(lines)) {
    widget_->installEventFilter(this);
  }
  ~PaintWatch() override { widget_->removeEventFilter(this); }
  std::vector<GridLines> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) painted.push_back(lines_());
    return false;
  }

 private:
  QWidget* widget_;
  std::function<GridLines()> lines_;
};

}  // namespace

class SummaryWindowTest : public QObject, private tarnik::app::testing::WindowFixture {
  Q_OBJECT

 private:
  int SummaryTab() { return F().cxPageControl_WorkSpace->indexOf(F().cxTabSheet_Summary); }
  bool SummaryTabShown() { return F().cxPageControl_WorkSpace->isTabVisible(SummaryTab()); }
  const std::optional<tarnik::KeySummary>& Shown() { return F().SummaryPage->Canvas()->Summary(); }
  // The Report N2 row (in the table's order) of the grid's current index.
  int CurrentSourceRow() {
    return F().RpTwoProxy->mapToSource(F().cxGrid_RpTwo->currentIndex()).row();
  }
  bool ShowWindow(QSize size = {1092, 614}) {
    F().resize(size);
    F().show();
    return QTest::qWaitForWindowExposed(&F());
  }

 private slots:
  void init() { QVERIFY(CreateWindow()); }
  void cleanup() { DestroyWindow(); }

  void AtStartTheSummaryIsHiddenAndItsViewItemOff() {
    QCOMPARE(SummaryTab(), 3);
    QCOMPARE(F().cxPageControl_WorkSpace->tabText(SummaryTab()), U("3 Сводка"));
    QVERIFY(!SummaryTabShown());
    QVERIFY(!F().dxBarButton_VSummary->isEnabled());
    QVERIFY(!F().dxBarButton_VSummary->isChecked());
    QVERIFY(F().dxBarButton_VSummary->isCheckable());
    QCOMPARE(F().dxBarButton_VSummary->text(), U("  Сводка"));
    QVERIFY(!Shown().has_value());
  }

  void AGoodDecodeShowsTheSummaryOfItsImage() {
    const QString path = SaveImage("good.512", LoadImage({40, 120, -1, 99}));
    OpenFile(path);
    QVERIFY(prompts_->messages.empty());
    QVERIFY(SummaryTabShown());
    QVERIFY(F().dxBarButton_VSummary->isEnabled());
    // Report N2 stays the active page, as after every decoding.
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
    QVERIFY(F().dxBarButton_VRpTwo->isChecked());
    QVERIFY(!F().dxBarButton_VSummary->isChecked());
    QVERIFY(Shown().has_value());
    QCOMPARE(Shown()->fingerprint_hex, tarnik::KeyFingerprintHex(F().KeyImage));
    QCOMPARE(Shown()->crane, std::string(tarnik::kDefaultCrane));
    QCOMPARE(Shown()->load_events, 3U);
    QCOMPARE(Shown()->overloads, 1U);
    QCOMPARE(Shown()->peak->block_number, std::size_t{2});
  }

  // During the build the page is hidden and its item off, as Report N2's are.
  void HiddenWhileADecodeRuns() {
    OpenFile(SaveImage("first.512", GoodImage(10)));
    QVERIFY(SummaryTabShown());
    bool looked = false;
    bool hidden = false;
    bool item_off = false;
    QMetaObject::Connection hook =
        connect(F().dxBarProgressItem_Com, &QProgressBar::valueChanged, &F(), [&](int value) {
          if (value != 3 || looked) return;
          looked = true;
          hidden = !SummaryTabShown();
          item_off = !F().dxBarButton_VSummary->isEnabled();
        });
    OpenFile(SaveImage("second.512", GoodImage(30)));
    disconnect(hook);
    QVERIFY(looked);
    QVERIFY(hidden);
    QVERIFY(item_off);
    QVERIFY(SummaryTabShown());
    QVERIFY(F().dxBarButton_VSummary->isEnabled());
  }

  void ViewItemAndTabsKeepTheCheckMarks() {
    OpenFile(SaveImage("good.512", GoodImage(12)));
    F().dxBarButton_VSummary->trigger();
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_Summary);
    QVERIFY(F().dxBarButton_VSummary->isChecked());
    QVERIFY(!F().dxBarButton_VRpOne->isChecked());
    QVERIFY(!F().dxBarButton_VRpTwo->isChecked());
    // A second click leaves it checked.
    F().dxBarButton_VSummary->trigger();
    QVERIFY(F().dxBarButton_VSummary->isChecked());
    // A click on a report tab moves the check mark there.
    F().cxPageControl_WorkSpace->setCurrentWidget(F().cxTabSheet_RpOne);
    QVERIFY(F().dxBarButton_VRpOne->isChecked());
    QVERIFY(!F().dxBarButton_VSummary->isChecked());
    F().cxPageControl_WorkSpace->setCurrentWidget(F().cxTabSheet_Summary);
    QVERIFY(F().dxBarButton_VSummary->isChecked());
    F().dxBarButton_VRpTwo->trigger();
    QVERIFY(F().dxBarButton_VRpTwo->isChecked());
    QVERIFY(!F().dxBarButton_VSummary->isChecked());
  }

  // A rejected file leaves the summary of the key decoded before; its view
  // item goes off with the two report items.
  void ARejectedImageKeepsTheSummaryShown() {
    OpenFile(SaveImage("good.512", LoadImage({10, 20})));
    const std::string before = Shown()->fingerprint_hex;
    prompts_->AnswerWith(SaveImage("bad.512", BadImage()));
    F().dxBarLargeButton_FFile->trigger();
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QCOMPARE(Shown()->fingerprint_hex, before);
    QVERIFY(SummaryTabShown());
    QVERIFY(!F().dxBarButton_VSummary->isEnabled());
    QVERIFY(!F().dxBarButton_VRpTwo->isEnabled());
  }

  // A click on the overload figure shows the first block with the highest
  // load in Report N2, also when a filter hid it.
  void OverloadFigureShowsThePeakBlockInReportTwo() {
    QVERIFY(ShowWindow());
    std::vector<int> percents(600, 30);
    percents[417] = 131;  // the peak: first block with it
    percents[500] = 131;
    percents[100] = 110;
    OpenFile(SaveImage("peak.512", LoadImage(percents)));
    // Filter on sensor faults: the peak block (131, odd) has one, so it
    // stays; then filter on "Норма ": it is hidden.
    F().RpTwoProxy->SetColumnFilter(static_cast<int>(tarnik::ReportTwoColumn::kSensor),
                                    U("Норма "));
    QVERIFY(!F().RpTwoProxy->mapFromSource(F().RpTwoModel->index(417, 0)).isValid());

    F().dxBarButton_VSummary->trigger();
    tarnik::app::SummaryCanvas* canvas = F().SummaryPage->Canvas();
    QTRY_VERIFY(!canvas->Layout().overload_link.isNull());
    QTest::mouseClick(canvas, Qt::LeftButton, {},
                      canvas->Layout().overload_link.center().toPoint());

    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
    QVERIFY(F().dxBarButton_VRpTwo->isChecked());
    QVERIFY(F().RpTwoProxy->Filters().isEmpty());
    QCOMPARE(CurrentSourceRow(), 417);
    QCOMPARE(F().cxGrid_RpTwo->currentIndex().data().toString(), U("0418"));
    QVERIFY(F().cxGrid_RpTwo->selectionModel()->isRowSelected(
        F().cxGrid_RpTwo->currentIndex().row(), {}));
    // The row is in view.
    const QRect row = F().cxGrid_RpTwo->visualRect(F().cxGrid_RpTwo->currentIndex());
    QVERIFY(F().cxGrid_RpTwo->viewport()->rect().contains(row.center()));
  }

  // Hovering over a mark of the load curve names its block as Report N2
  // shows it: number, date, time and percentage.
  void HoverOnTheLoadCurveNamesTheBlock() {
    QVERIFY(ShowWindow());
    std::vector<int> percents(5030, 41);
    percents[4580] = 117;
    OpenFile(SaveImage("full.512", LoadImage(percents)));
    F().dxBarButton_VSummary->trigger();
    tarnik::app::SummaryCanvas* canvas = F().SummaryPage->Canvas();
    QTRY_VERIFY(!canvas->Layout().load_plot.isNull());
    QCOMPARE(canvas->BlockTip(4580), U("Блок 4581, 17-05 10:20:30, 117 %"));
    const auto& points = Shown()->load_points;
    const QPoint ring =
        tarnik::print::CurvePoint(canvas->Layout(), *Shown(), 4580).toPoint() + QPoint(1, -1);
    QHelpEvent help(QEvent::ToolTip, ring, canvas->mapToGlobal(ring));
    QCoreApplication::sendEvent(canvas, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), U("Блок 4581, 17-05 10:20:30, 117 %"));
    QToolTip::hideText();
    QCOMPARE(points.size(), std::size_t{5030});
    // Away from the curve the page's own tooltip stays.
    const QPoint figures = canvas->Layout().figures.topLeft().toPoint() + QPoint(4, 4);
    QHelpEvent elsewhere(QEvent::ToolTip, figures, canvas->mapToGlobal(figures));
    QCoreApplication::sendEvent(canvas, &elsewhere);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().startsWith(U("Щелчок по перегрузкам")));
    QToolTip::hideText();
  }

  void OverloadStepsVisitTheOverloadsInBlockOrder_data() {
    QTest::addColumn<QString>("steps");    // n: next, p: previous, N/P by the keys F3/Shift+F3
    QTest::addColumn<QList<int>>("rows");  // the current row after each step
    QTest::newRow("forward") << "nnn" << QList<int>{100, 417, 500};
    QTest::newRow("back from the end") << "pp" << QList<int>{500, 417};
    QTest::newRow("there and back") << "nnp" << QList<int>{100, 417, 100};
    QTest::newRow("keys") << "NNP" << QList<int>{100, 417, 100};
    QTest::newRow("past the last stays") << "nnnn" << QList<int>{100, 417, 500, 500};
  }

  // The overload steps go through the blocks above 100 % of Report N2 from
  // the current row, whatever the sorting and a filter that hides them.
  void OverloadStepsVisitTheOverloadsInBlockOrder() {
    QFETCH(QString, steps);
    QFETCH(QList<int>, rows);
    QVERIFY(ShowActive());
    std::vector<int> percents(600, 30);
    percents[100] = 110;
    percents[417] = 131;
    percents[300] = 100;  // full load is no overload
    percents[500] = 131;
    OpenFile(SaveImage("steps.512", LoadImage(percents)));
    F().cxGrid_RpTwo->sortByColumn(static_cast<int>(tarnik::ReportTwoColumn::kPercent),
                                   Qt::DescendingOrder);
    F().RpTwoProxy->SetColumnFilter(static_cast<int>(tarnik::ReportTwoColumn::kSensor),
                                    U("Норма "));
    F().dxBarButton_VSummary->trigger();
    QVERIFY(!F().cxGrid_RpTwo->currentIndex().isValid());
    for (int k = 0; k < steps.size(); ++k) {
      const QChar step = steps[k];
      QAction* action = step.toLower() == QLatin1Char('n') ? F().dxBarButton_NextOverload
                                                           : F().dxBarButton_PrevOverload;
      if (step.isUpper()) {
        QTest::keyClick(&F(), Qt::Key_F3,
                        step == QLatin1Char('P') ? Qt::ShiftModifier : Qt::NoModifier);
      } else {
        action->trigger();
      }
      QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
      QCOMPARE(CurrentSourceRow(), rows[k]);
    }
    // On the last overload there is no next one, on the first no previous one.
    QCOMPARE(F().dxBarButton_NextOverload->isEnabled(), rows.back() != 500);
    QCOMPARE(F().dxBarButton_PrevOverload->isEnabled(), rows.back() != 100);
  }

  void OverloadStepsAreOnOnlyWithOverloadsToGoTo() {
    QCOMPARE(F().dxBarButton_NextOverload->text(), U("  Следующая перегрузка"));
    QCOMPARE(F().dxBarButton_PrevOverload->text(), U("  Предыдущая перегрузка"));
    QCOMPARE(F().dxBarButton_NextOverload->shortcut(), QKeySequence(Qt::Key_F3));
    QCOMPARE(F().dxBarButton_PrevOverload->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QVERIFY(F().dxBarSubItem_Edit->actions().contains(F().dxBarButton_NextOverload));
    QVERIFY(F().dxBarSubItem_Edit->actions().contains(F().dxBarButton_PrevOverload));
    QVERIFY(!F().dxBarButton_NextOverload->isEnabled());
    QVERIFY(!F().dxBarButton_PrevOverload->isEnabled());
    OpenFile(SaveImage("none.512", LoadImage({40, 100, 99})));
    QVERIFY(!F().dxBarButton_NextOverload->isEnabled());
    QVERIFY(!F().dxBarButton_PrevOverload->isEnabled());
    OpenFile(SaveImage("one.512", LoadImage({40, 101, 99})));
    QVERIFY(F().dxBarButton_NextOverload->isEnabled());
    QVERIFY(F().dxBarButton_PrevOverload->isEnabled());
    // Off while the next build runs.
    bool looked = false;
    bool off = false;
    QMetaObject::Connection hook =
        connect(F().dxBarProgressItem_Com, &QProgressBar::valueChanged, &F(), [&](int value) {
          if (value != 3 || looked) return;
          looked = true;
          off = !F().dxBarButton_NextOverload->isEnabled() &&
                !F().dxBarButton_PrevOverload->isEnabled();
        });
    OpenFile(SaveImage("two.512", LoadImage({40, 101, 99, 120, 20, 30})));
    disconnect(hook);
    QVERIFY(looked);
    QVERIFY(off);
    F().dxBarButton_NextOverload->trigger();
    QCOMPARE(CurrentSourceRow(), 1);
  }

  // A row the build did not list (an aborted build) shows Report N2 and
  // selects nothing.
  void ARowReportTwoDoesNotHoldChangesNoSelection() {
    OpenFile(SaveImage("small.512", LoadImage({10, 20})));
    F().dxBarButton_VSummary->trigger();
    F().ShowReportTwoRow(7);
    QCOMPARE(F().cxPageControl_WorkSpace->currentWidget(), F().cxTabSheet_RpTwo);
    QVERIFY(!F().cxGrid_RpTwo->currentIndex().isValid());
  }

  void CraneFollowsReportOneRowOne() {
    OpenFile(SaveImage("good.512", GoodImage(3)));
    F().RpOneTable.SetValue(tarnik::kRowCrane, tarnik::kValueColumn, "КС-45717 N 3");
    QCOMPARE(Shown()->crane, std::string("КС-45717 N 3"));
    // A new decoding takes the row as it stands.
    OpenFile(SaveImage("again.512", GoodImage(4)));
    QCOMPARE(Shown()->crane, std::string("КС-45717 N 3"));
  }

  // On the summary page the exports say that they write a report, instead of
  // asking for a file and writing nothing.
  void ExportsOnTheSummaryPageAskForAReport() {
    OpenFile(SaveImage("good.512", GoodImage(3)));
    F().dxBarButton_VSummary->trigger();
    const std::size_t dialogs = prompts_->dialogs.size();
    F().dxBarLargeButton_EText->trigger();
    QCOMPARE(prompts_->dialogs.size(), dialogs);
    QCOMPARE(prompts_->messages.size(), std::size_t{1});
    QVERIFY(prompts_->messages[0].text.contains(U("отчет N1 или отчет N2")));
    QCOMPARE(prompts_->messages[0].caption, U("Внимание!"));
  }

  // ---- Window clean-ups -------------------------------------------------------

  // At 1366 x 768 (a window of 1092 x 614) Report N1's empty first column is
  // narrow, the other two share the width, and its rows are low enough that
  // more of the 36 fit than the 22 with rows of the Report N2 height.
  void ReportOneIsCompact() {
    QVERIFY(ShowWindow());
    OpenFile(SaveImage("good.512", GoodImage(3)));
    F().dxBarButton_VRpOne->trigger();
    QTableView* grid = F().cxGrid_RpOne;
    QHeaderView* header = grid->horizontalHeader();
    const int width = grid->viewport()->width();
    QCOMPARE(header->sectionSize(0), TForm_Main::ReportOneFirstColumnWidth(header->fontMetrics()));
    QVERIFY(header->sectionSize(0) * 10 < width);
    // Its caption is not cut.
    QVERIFY(header->sectionSize(0) > header->fontMetrics().horizontalAdvance(
                                         F().RpOneModel->headerData(0, Qt::Horizontal).toString()));
    QVERIFY(std::abs(header->sectionSize(1) - header->sectionSize(2)) <= 1);
    QVERIFY(std::abs(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) -
                     width) <= 1);
    const int row = TForm_Main::ReportOneRowHeight(grid->fontMetrics());
    QVERIFY(row <= grid->fontMetrics().height() + 2);
    for (int r = 0; r < tarnik::kReportOneRows; ++r) QCOMPARE(grid->rowHeight(r), row);
    // Every text still fits its row.
    QVERIFY(row >= grid->fontMetrics().height());
    const int fitting = grid->viewport()->height() / row;
    const int fitting_before = grid->viewport()->height() / (grid->fontMetrics().height() + 6);
    QVERIFY2(fitting > fitting_before,
             qPrintable(QStringLiteral("%1 rows fit, %2 before").arg(fitting).arg(fitting_before)));
  }

  void FilterLineSaysTheExportsHoldAllRows() {
    OpenFile(SaveImage("good.512", GoodImage(30)));
    F().RpTwoProxy->SetColumnFilter(static_cast<int>(tarnik::ReportTwoColumn::kSensor),
                                    U("Ошибка"));
    QVERIFY(F().Label_RpTwoFilter->text().contains(U("(10 из 30)")));
    QVERIFY2(F().Label_RpTwoFilter->text().contains(U("Экспорт содержит все строки отчета")),
             qPrintable(F().Label_RpTwoFilter->text()));
  }

  // "Сетка" paints the grid with its new lines before the command returns,
  // on both reports, without waiting for the event loop.
  void GridLinesAreRepaintedAtOnce() {
    QVERIFY(ShowWindow());
    OpenFile(SaveImage("good.512", GoodImage(40)));
    QCoreApplication::processEvents();
    for (QAction* page : {F().dxBarButton_VRpTwo, F().dxBarButton_VRpOne}) {
      page->trigger();
      QTableView* grid = page == F().dxBarButton_VRpOne ? F().cxGrid_RpOne : F().cxGrid_RpTwo;
      QTest::qWait(20);  // the page's first paint is done
      for (int press = 0; press < 4; ++press) {
        PaintWatch watch(grid->viewport(), [&] { return F().GridLinesOf(grid); });
        F().dxBarLargeButton_SOnOff->trigger();
        const GridLines now = F().GridLinesOf(grid);
        QVERIFY2(!watch.painted.empty(), qPrintable(grid->objectName()));
        QCOMPARE(watch.painted.back(), now);
      }
    }
  }
};

int main(int argc, char** argv) {
  tarnik::app::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnik-decoder"));
  SummaryWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "summary_window_test.moc"
