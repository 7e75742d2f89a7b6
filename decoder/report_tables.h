/*
 * The shape of both reports: column counts, captions, grid column names, and
 * the creation of both tables with Report N1's labels and defaults.
 * Pure data and functions; no thread rules.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "decoder/report_table.h"

namespace tarnik {

inline constexpr std::size_t kReportOneColumns = 3;
inline constexpr std::size_t kReportOneRows = 36;

// The columns of Report N2, in the order of their captions.
enum class ReportTwoColumn : std::size_t {
  kBlock,     // "Блок": block number from 1
  kDate,      // "Дата"
  kTime,      // "Время"
  kCapacity,  // "Г": the capacity record the load refers to
  kPercent,   // "%": load in percent of the rated capacity
  kPeriod,    // "Период"
  kSensor,    // "Датчик": sensor state
  kControl,   // "Упр"
  kBlocking,  // "Блкр"
  kInputs,    // "Контр.вх": control inputs
  kRelays,    // "Реле": relay states
  kCount
};

// The index of a column in the table and in the caption arrays.
constexpr std::size_t ColumnIndex(ReportTwoColumn column) {
  return static_cast<std::size_t>(column);
}

inline constexpr std::size_t kReportTwoColumns = ColumnIndex(ReportTwoColumn::kCount);

inline constexpr std::size_t kRowCrane = 1;        // crane name and number (user edits)
inline constexpr std::size_t kRowReadingDate = 4;  // date the key was read
inline constexpr std::size_t kRowIdNumber = 6;     // the limiter's identification number
inline constexpr std::size_t kRowBlockCount = 7;   // the header's count of event blocks
inline constexpr std::size_t kRowSignature = 34;   // signature (user edits)
inline constexpr std::size_t kRowDate = 35;        // date of start-up
inline constexpr std::size_t kLabelColumn = 1;
inline constexpr std::size_t kValueColumn = 2;

inline constexpr const char* kDefaultCrane = "0289";
inline constexpr const char* kDefaultSignature = "Сорокин С.С.";

extern const std::array<const char*, kReportOneColumns> kReportOneCaptions;
extern const std::array<const char*, kReportOneColumns> kReportOneColumnNames;
// What the program knows of each column of Report N2: its caption, its grid
// column's name (the objectName the tests find it by), and how a spreadsheet
// gets it.  A number column's cells are numbers in a workbook, shown with at
// least its digits ("0000"); the report itself pads them to as many digits.
struct ReportTwoColumnFacts {
  ReportTwoColumn column;
  const char* caption;
  const char* name;
  unsigned number_digits;  // 0: a text in a spreadsheet
};

// In the order of the columns, sized by its initialiser, so that a column too
// many or too few fails the checks below.
inline constexpr auto kReportTwoColumnFacts = std::to_array<ReportTwoColumnFacts>({
    {ReportTwoColumn::kBlock, "Блок", "cxGrid_RpTwoDBTableView1DBColumn_Block", 4},
    {ReportTwoColumn::kDate, "Дата", "cxGrid_RpTwoDBTableView1DBColumn_Data", 0},
    {ReportTwoColumn::kTime, "Время", "cxGrid_RpTwoDBTableView1DBColumn_Time", 0},
    {ReportTwoColumn::kCapacity, "Г", "cxGrid_RpTwoDBTableView1DBColumn_NLeb", 0},
    {ReportTwoColumn::kPercent, "%", "cxGrid_RpTwoDBTableView1DBColumn_Proc", 3},
    {ReportTwoColumn::kPeriod, "Период", "cxGrid_RpTwoDBTableView1DBColumn_Per", 0},
    {ReportTwoColumn::kSensor, "Датчик", "cxGrid_RpTwoDBTableView1DBColumn_Sens", 0},
    {ReportTwoColumn::kControl, "Упр", "cxGrid_RpTwoDBTableView1DBColumn_Mng", 0},
    {ReportTwoColumn::kBlocking, "Блкр", "cxGrid_RpTwoDBTableView1DBColumn_Blk", 0},
    {ReportTwoColumn::kInputs, "Контр.вх", "cxGrid_RpTwoDBTableView1DBColumn_InDg", 0},
    {ReportTwoColumn::kRelays, "Реле", "cxGrid_RpTwoDBTableView1DBColumn_Rele", 0},
});
static_assert(kReportTwoColumnFacts.size() == kReportTwoColumns);

// The facts of one column.
constexpr const ReportTwoColumnFacts& FactsOf(ReportTwoColumn column) {
  return kReportTwoColumnFacts[ColumnIndex(column)];
}

namespace report_tables_detail {

constexpr bool FactsInColumnOrder() {
  for (std::size_t k = 0; k < kReportTwoColumnFacts.size(); ++k) {
    if (ColumnIndex(kReportTwoColumnFacts[k].column) != k) return false;
  }
  return true;
}
static_assert(FactsInColumnOrder());

template <const char* ReportTwoColumnFacts::*field>
constexpr std::array<const char*, kReportTwoColumns> FieldOfEachColumn() {
  std::array<const char*, kReportTwoColumns> texts{};
  for (std::size_t k = 0; k < kReportTwoColumns; ++k) texts[k] = kReportTwoColumnFacts[k].*field;
  return texts;
}

}  // namespace report_tables_detail

// The captions and grid column names of Report N2, in column order.
inline constexpr std::array<const char*, kReportTwoColumns> kReportTwoCaptions =
    report_tables_detail::FieldOfEachColumn<&ReportTwoColumnFacts::caption>();
inline constexpr std::array<const char*, kReportTwoColumns> kReportTwoColumnNames =
    report_tables_detail::FieldOfEachColumn<&ReportTwoColumnFacts::name>();

// Column 1 of Report N1, rows 0..35.
extern const std::array<const char*, kReportOneRows> kReportOneLabels;

// "YYYY-MM-DD" (5 March 2024 gives 2024-03-05).
std::string FormatIsoDate(int year, int month, int day);

// Sets up both tables as the main window's creation does: Report N1 gets 36
// rows with the labels and the defaults (row 35 = date), in one batch closed on
// every way out; Report N2 is left with no rows.
void CreateReportTables(ReportTable& report_one, ReportTable& report_two, const std::string& date);

}  // namespace tarnik
