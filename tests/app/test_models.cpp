// The grid model over a report table, the column filter proxy and the grid
// lines cycle.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <array>

#include "app/column_filter_proxy.h"
#include "app/grid_lines_delegate.h"
#include "app/report_table_model.h"
#include "decoder/report_table.h"
#include "decoder/report_tables.h"

using tarnik::ReportTable;
using tarnik::app::ColumnFilterProxyModel;
using tarnik::app::GridLines;
using tarnik::app::ReportTableModel;

// Writes to a ReportTable and checks what its ReportTableModel, and a ColumnFilterProxyModel on
// top of it, let a view see. The slots that need a table declare it before the model that refers
// to it, so the model is destroyed first and no state passes from test to test. Changes go into
// the table, and their effect is read back through row counts, cell data and signal spies. Qt Test
// runs HeadersAndFlags once for each row of its _data slot.
class ModelsTest : public QObject {
  Q_OBJECT

 private slots:
  void RowCountIsThePublishedOneWhileABatchIsOpen() {
    ReportTable table(tarnik::kReportTwoColumns);
    ReportTableModel model(table, tarnik::kReportTwoCaptions, tarnik::kReportTwoColumnNames, true);
    // The tester rechecks the model as its signals arrive, so it has to be attached before the
    // table is first filled.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    table.SetRecordCount(50);
    table.SetValue(49, 10, "last");
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(model.index(49, 10).data().toString(), QStringLiteral("last"));

    // Created after the fill above, so the count covers the batch alone.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    table.BeginUpdate();
    table.SetRecordCount(3);
    // The view still sees 50 rows; rows the batch dropped read as empty.
    QCOMPARE(model.rowCount(), 50);
    // Row 49 is still a valid index in the model although the table now has 3 records, so the read
    // must not run past the table's end.
    QCOMPARE(model.index(49, 10).data().toString(), QString());
    QCOMPARE(resets.count(), 0);
    table.SetValue(2, 0, "0003");
    table.EndUpdate();
    // The shrink from 50 to 3 rows and the cell write reach the view together, as a single reset.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("0003"));
  }

  void ChangeOutsideABatchKeepsTheShape() {
    ReportTable table(tarnik::kReportOneColumns);
    ReportTableModel model(table, tarnik::kReportOneCaptions, tarnik::kReportOneColumnNames, false);
    // The second table is a temporary that dies at the end of this statement; the test looks at
    // the first one alone.
    tarnik::CreateReportTables(table, *std::make_unique<ReportTable>(tarnik::kReportTwoColumns),
                               "2024-03-05");
    QCOMPARE(model.rowCount(), 36);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    table.SetValue(1, 2, "Кран 7");
    QCOMPARE(resets.count(), 0);
    // One cell write gives one dataChanged; a reset would make attached views drop their
    // selection.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("Кран 7"));
    QCOMPARE(model.index(35, 2).data().toString(), QStringLiteral("2024-03-05"));
  }

  void HeadersAndFlags_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("Блок") << 0 << "Блок"
                          << "cxGrid_RpTwoDBTableView1DBColumn_Block";
    QTest::newRow("%") << 4 << "%"
                       << "cxGrid_RpTwoDBTableView1DBColumn_Proc";
    QTest::newRow("Реле") << 10 << "Реле"
                          << "cxGrid_RpTwoDBTableView1DBColumn_Rele";
  }

  void HeadersAndFlags() {
    QFETCH(int, column);
    QFETCH(QString, caption);
    QFETCH(QString, name);
    ReportTable table(tarnik::kReportTwoColumns);
    ReportTableModel model(table, tarnik::kReportTwoCaptions, tarnik::kReportTwoColumnNames, true);
    QCOMPARE(model.columnCount(), int(tarnik::app::RpTwoColumn::Count));
    QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), caption);
    QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::UserRole).toString(), name);
    // index(0, column) is valid only once the table has a row.
    table.SetRecordCount(1);
    const Qt::ItemFlags flags = model.flags(model.index(0, column));
    QVERIFY(!(flags & Qt::ItemIsEditable));
    QVERIFY(flags & Qt::ItemIsSelectable);
  }

  void GridLinesCycle() {
    const GridLines expected[] = {tarnik::app::glBoth, tarnik::app::glNone, tarnik::app::glVertical,
                                  tarnik::app::glHorizontal};
    // Starting from the last expected value makes the four steps go once round and end where they
    // began, which shows that the cycle closes.
    GridLines lines = tarnik::app::glHorizontal;
    for (GridLines next : expected) {
      lines = tarnik::app::NextGridLines(lines);
      QCOMPARE(lines, next);
    }
  }

  void FilterByColumnValues() {
    ReportTable table(3);
    ReportTableModel model(table, tarnik::kReportOneCaptions, tarnik::kReportOneColumnNames, false);
    ColumnFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    {
      // The braces end the batch before the proxy is queried. The rows are then b x, a y, b x, c
      // y, a x.
      tarnik::ScopedUpdate batch(table);
      table.SetRecordCount(5);
      const char* kinds[] = {"b", "a", "b", "c", "a"};
      for (std::size_t i = 0; i < 5; ++i) {
        table.SetValue(i, 0, kinds[i]);
        table.SetValue(i, 1, i % 2 == 0 ? "x" : "y");
      }
    }
    QCOMPARE(proxy.DistinctValues(0), (QStringList{"a", "b", "c"}));
    QSignalSpy changed(&proxy, &ColumnFilterProxyModel::FiltersChanged);
    proxy.SetColumnFilter(0, "b");
    QCOMPARE(proxy.rowCount(), 2);
    proxy.SetColumnFilter(1, "x");
    // Filters on different columns must both match: the two b rows, 0 and 2, both have x. With a
    // in column 0 just row 4 is left, and with c none, as row 3 has y.
    QCOMPARE(proxy.rowCount(), 2);
    proxy.SetColumnFilter(0, "a");  // replaces the filter of column 0
    QCOMPARE(proxy.rowCount(), 1);
    proxy.SetColumnFilter(0, "c");
    QCOMPARE(proxy.rowCount(), 0);
    proxy.ClearColumnFilter(1);
    QCOMPARE(proxy.rowCount(), 1);
    QVERIFY(proxy.Filtered());
    proxy.ClearAllFilters();
    QCOMPARE(proxy.rowCount(), 5);
    QVERIFY(!proxy.Filtered());
    // Four SetColumnFilter calls, one ClearColumnFilter and one ClearAllFilters give one signal
    // each.
    QCOMPARE(changed.count(), 6);
  }
};

QTEST_MAIN(ModelsTest)
#include "test_models.moc"
