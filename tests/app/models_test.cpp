// The grid model over a report table, the column filter proxy, the grid
// lines cycle, and the window's texts for a failed file operation.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <cerrno>
#include <cstring>

#include "app/dialogs/file_error_text.h"
#include "app/grid/column_filter_proxy.h"
#include "app/grid/grid_lines_delegate.h"
#include "app/grid/report_table_model.h"
#include "decoder/report_table.h"
#include "decoder/report_tables.h"
#include "export/report_export.h"

using tarnik::ReportTable;
using tarnik::app::ColumnFilterProxyModel;
using tarnik::app::GridLines;
using tarnik::app::ReportTableModel;

// The table tests build their own ReportTable with a ReportTableModel over it, so no state passes
// from one test to the next. Values are written into the table and read back through the model or
// the proxy above it, while signal spies count what those layers announce on the way. A slot whose
// name ends in _data supplies the rows that the slot of the same base name fetches, one run per
// row. The file error tests at the end need no table and compare finished texts.
class ModelsTest : public QObject {
  Q_OBJECT

 private slots:
  void RowCountIsThePublishedOneWhileABatchIsOpen() {
    ReportTable table(tarnik::kReportTwoColumns);
    ReportTableModel model(table, tarnik::kReportTwoCaptions, tarnik::kReportTwoColumnNames, true);
    // The tester listens to the model's signals from here on and reports through Qt Test, so a
    // wrong signal in a later step fails this test even where no QCOMPARE looks at it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    table.SetRecordCount(50);
    table.SetValue(49, 10, "last");
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(model.index(49, 10).data().toString(), QStringLiteral("last"));

    // Created after the first fill, so the count covers the batch alone.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    table.BeginUpdate();
    table.SetRecordCount(3);
    // The view still sees 50 rows; rows the batch dropped read as empty.
    QCOMPARE(model.rowCount(), 50);
    // The table now has 3 records, but index() still gives a cell for row 49, because the model
    // goes on reporting 50 rows until the batch ends.
    QCOMPARE(model.index(49, 10).data().toString(), QString());
    QCOMPARE(resets.count(), 0);
    table.SetValue(2, 0, "0003");
    table.EndUpdate();
    // The new record count and the new cell together cause one reset, which comes with
    // EndUpdate().
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("0003"));
  }

  void ChangeOutsideABatchKeepsTheShape() {
    ReportTable table(tarnik::kReportOneColumns);
    ReportTableModel model(table, tarnik::kReportOneCaptions, tarnik::kReportOneColumnNames, false);
    // The second table is needed only as an argument. It is a temporary that lives until the end
    // of this full expression, so it outlasts the call that fills it.
    tarnik::CreateReportTables(table, *std::make_unique<ReportTable>(tarnik::kReportTwoColumns),
                               "2024-03-05");
    QCOMPARE(model.rowCount(), 36);
    // Both spies start after the 36 records are in place and therefore see only the single
    // SetValue below.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    table.SetValue(1, 2, "Кран 7");
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("Кран 7"));
    // Row 35 is the last of the 36 and carries the date passed to CreateReportTables; the edit of
    // row 1 must leave it alone.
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
    QCOMPARE(model.columnCount(), int(tarnik::app::RpTwoColumn::kCount));
    QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), caption);
    // Under Qt::UserRole the header gives the column's name, under the default display role its
    // caption.
    QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::UserRole).toString(), name);
    // One record is needed so that row 0 exists and its cell can be asked for flags.
    table.SetRecordCount(1);
    const Qt::ItemFlags flags = model.flags(model.index(0, column));
    QVERIFY(!(flags & Qt::ItemIsEditable));
    QVERIFY(flags & Qt::ItemIsSelectable);
  }

  void GridLinesCycle() {
    const GridLines expected[] = {tarnik::app::glBoth, tarnik::app::glNone, tarnik::app::glVertical,
                                  tarnik::app::glHorizontal};
    // Starting at the last entry of the expected list makes the first step the wrap-around from
    // horizontal to both; the fourth step returns to the start.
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
      // The batch closes with this block, before the proxy is queried.
      tarnik::ScopedUpdate batch(table);
      table.SetRecordCount(5);
      const char* kinds[] = {"b", "a", "b", "c", "a"};
      for (std::size_t i = 0; i < 5; ++i) {
        table.SetValue(i, 0, kinds[i]);
        // The five rows become b/x, a/y, b/x, c/y and a/x; the counts below follow from these
        // pairs.
        table.SetValue(i, 1, i % 2 == 0 ? "x" : "y");
      }
    }
    // Five values give three entries: duplicates are folded and the list is sorted.
    QCOMPARE(proxy.DistinctValues(0), (QStringList{"a", "b", "c"}));
    QSignalSpy changed(&proxy, &ColumnFilterProxyModel::FiltersChanged);
    proxy.SetColumnFilter(0, "b");
    QCOMPARE(proxy.rowCount(), 2);
    proxy.SetColumnFilter(1, "x");
    // Filters of different columns must both match. Rows 0 and 2 have b and x, so the second
    // filter removes nothing.
    QCOMPARE(proxy.rowCount(), 2);
    proxy.SetColumnFilter(0, "a");  // replaces the filter of column 0
    // Of the two rows with a, only row 4 has x.
    QCOMPARE(proxy.rowCount(), 1);
    proxy.SetColumnFilter(0, "c");
    // The only c is in row 3, which has y, so the filter on column 1 still hides it.
    QCOMPARE(proxy.rowCount(), 0);
    proxy.ClearColumnFilter(1);
    // Clearing column 1 leaves the filter c on column 0, which lets row 3 back in.
    QCOMPARE(proxy.rowCount(), 1);
    QVERIFY(proxy.Filtered());
    proxy.ClearAllFilters();
    QCOMPARE(proxy.rowCount(), 5);
    QVERIFY(!proxy.Filtered());
    // Four SetColumnFilter calls, one ClearColumnFilter and one ClearAllFilters make six signals.
    QCOMPARE(changed.count(), 6);
  }

  void FileErrorReasonIsRussianForTheCommonCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    const auto u = [](const char* text) { return QString::fromUtf8(text); };
    QTest::newRow("ENOENT") << ENOENT << u("нет такого файла или папки");
    QTest::newRow("EACCES") << EACCES << u("доступ запрещен");
    QTest::newRow("EPERM") << EPERM << u("доступ запрещен");
    QTest::newRow("ENOSPC") << ENOSPC << u("на диске нет места");
    QTest::newRow("EROFS") << EROFS << u("файловая система только для чтения");
    QTest::newRow("EISDIR") << EISDIR << u("это папка");
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << u("слишком длинное имя");
    QTest::newRow("none given") << 0 << u("неизвестная ошибка");
    // The rest keep the system's own text.
    QTest::newRow("ENOTDIR") << ENOTDIR << QString::fromLocal8Bit(std::strerror(ENOTDIR));
    // The expected text is taken from strerror at run time, so the row holds whatever language the
    // system answers in.
    QTest::newRow("EIO") << EIO << QString::fromLocal8Bit(std::strerror(EIO));
  }

  void FileErrorReasonIsRussianForTheCommonCodes() {
    QFETCH(int, code);
    QFETCH(QString, reason);
    QCOMPARE(tarnik::app::FileErrorReason(code), reason);
  }

  // A failed system call is told with the window's reason; a failure of no
  // system call keeps the exporter's own Russian line.
  void ExportFailureTextNamesTheFileAndTheReason() {
    // The stored EACCES decides the ending: the Russian reason takes the place of "Permission
    // denied" from the exporter's line.
    const tarnik::ExportError denied(tarnik::FileError{"/x/Отчет.txt", EACCES, {}},
                                     "Не удается записать файл «/x/Отчет.txt»: Permission denied");
    QCOMPARE(tarnik::app::ExportFailureText(denied),
             QString::fromUtf8("Не удается записать файл «/x/Отчет.txt»: доступ запрещен"));
    // Code 0 with a file name means that no system call failed, so the text must come through
    // unchanged.
    const tarnik::ExportError too_long(
        tarnik::FileError{"/x/r.xls", 0, {}},
        "Не удается записать файл «/x/r.xls»: строк в отчете: 65536");
    QCOMPARE(tarnik::app::ExportFailureText(too_long), QString::fromUtf8(too_long.what()));
    // Built from a text alone, without a FileError.
    const tarnik::ExportError no_name("Не удается записать отчет: не указано имя файла");
    QCOMPARE(tarnik::app::ExportFailureText(no_name), QString::fromUtf8(no_name.what()));
  }
};

QTEST_MAIN(ModelsTest)
#include "models_test.moc"
