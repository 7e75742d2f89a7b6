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
inline constexpr std::size_t kReportTwoColumns = 11;

inline constexpr std::size_t kRowCrane = 1;       // crane name and number (user edits)
inline constexpr std::size_t kRowSignature = 34;  // signature (user edits)
inline constexpr std::size_t kRowDate = 35;       // date of start-up
inline constexpr std::size_t kValueColumn = 2;

inline constexpr const char* kDefaultCrane = "0289";
inline constexpr const char* kDefaultSignature = "Сорокин С.С.";

extern const std::array<const char*, kReportOneColumns> kReportOneCaptions;
extern const std::array<const char*, kReportOneColumns> kReportOneColumnNames;
extern const std::array<const char*, kReportTwoColumns> kReportTwoCaptions;
extern const std::array<const char*, kReportTwoColumns> kReportTwoColumnNames;
// Column 1 of Report N1, rows 0..35.
extern const std::array<const char*, kReportOneRows> kReportOneLabels;

// "YYYY-MM-DD" (5 March 2024 gives 2024-03-05).
std::string FormatIsoDate(int year, int month, int day);

// Sets up both tables as the main window's creation does: Report N1 gets 36
// rows with the labels and the defaults (row 35 = date), in one batch closed on
// every way out; Report N2 is left with no rows.
void CreateReportTables(ReportTable& report_one, ReportTable& report_two, const std::string& date);

}  // namespace tarnik
