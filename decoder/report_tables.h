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
  Block,     // "Блок": block number from 1
  Date,      // "Дата"
  Time,      // "Время"
  Capacity,  // "Г": the capacity record the load refers to
  Percent,   // "%": load in percent of the rated capacity
  Period,    // "Период"
  Sensor,    // "Датчик": sensor state
  Control,   // "Упр"
  Blocking,  // "Блкр"
  Inputs,    // "Контр.вх": control inputs
  Relays,    // "Реле": relay states
  Count
};

// The index of a column in the table and in the caption arrays.
constexpr std::size_t ColumnIndex(ReportTwoColumn column) {
  return static_cast<std::size_t>(column);
}

inline constexpr std::size_t kReportTwoColumns = ColumnIndex(ReportTwoColumn::Count);

inline constexpr std::size_t kRowCrane = 1;       // crane name and number (user edits)
inline constexpr std::size_t kRowSignature = 34;  // signature (user edits)
inline constexpr std::size_t kRowDate = 35;       // date of start-up
inline constexpr std::size_t kValueColumn = 2;

inline constexpr const char* kDefaultCrane = "0289";
inline constexpr const char* kDefaultSignature = "Сорокин С.С.";

extern const std::array<const char*, kReportOneColumns> kReportOneCaptions;
extern const std::array<const char*, kReportOneColumns> kReportOneColumnNames;
// Sized by their initialisers, so that a caption too many or too few fails
// the checks below instead of leaving a null caption.
inline constexpr auto kReportTwoCaptions = std::to_array<const char*>(
    {"Блок", "Дата", "Время", "Г", "%", "Период", "Датчик", "Упр", "Блкр", "Контр.вх", "Реле"});
inline constexpr auto kReportTwoColumnNames = std::to_array<const char*>({
    "cxGrid_RpTwoDBTableView1DBColumn_Block",
    "cxGrid_RpTwoDBTableView1DBColumn_Data",
    "cxGrid_RpTwoDBTableView1DBColumn_Time",
    "cxGrid_RpTwoDBTableView1DBColumn_NLeb",
    "cxGrid_RpTwoDBTableView1DBColumn_Proc",
    "cxGrid_RpTwoDBTableView1DBColumn_Per",
    "cxGrid_RpTwoDBTableView1DBColumn_Sens",
    "cxGrid_RpTwoDBTableView1DBColumn_Mng",
    "cxGrid_RpTwoDBTableView1DBColumn_Blk",
    "cxGrid_RpTwoDBTableView1DBColumn_InDg",
    "cxGrid_RpTwoDBTableView1DBColumn_Rele",
});
static_assert(kReportTwoCaptions.size() == kReportTwoColumns);
static_assert(kReportTwoColumnNames.size() == kReportTwoColumns);
// Column 1 of Report N1, rows 0..35.
extern const std::array<const char*, kReportOneRows> kReportOneLabels;

// "YYYY-MM-DD" (5 March 2024 gives 2024-03-05).
std::string FormatIsoDate(int year, int month, int day);

// Sets up both tables as the main window's creation does: Report N1 gets 36
// rows with the labels and the defaults (row 35 = date), in one batch closed on
// every way out; Report N2 is left with no rows.
void CreateReportTables(ReportTable& report_one, ReportTable& report_two, const std::string& date);

}  // namespace tarnik
