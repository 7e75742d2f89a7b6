// Export of a full Report N2 (5030 rows of 11 columns) in each format, the
// file written to a temporary folder as the window's export writes it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "decoder/report_tables.h"
#include "export/report_export.h"
#include "tests/support/temp_folder.h"

namespace {

// Cell texts are computed from the row number alone, so each run exports the same data and timings
// can be compared. Row 27, for example, gets the date 28-04.
tarnik::ReportTable FullReportTwo() {
  tarnik::ReportTable table(tarnik::kReportTwoColumns);
  table.SetRecordCount(5030);
  const char* sensors[] = {"Норма ", "Обрыв ", "КЗ "};
  for (std::size_t row = 0; row < 5030; ++row) {
    char text[32];
    std::snprintf(text, sizeof text, "%04zu", row + 1);
    table.SetValue(row, 0, text);
    std::snprintf(text, sizeof text, "%02zu-%02zu", row % 28 + 1, row % 12 + 1);
    table.SetValue(row, 1, text);
    std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", row % 24, row % 60, (row * 7) % 60);
    table.SetValue(row, 2, text);
    table.SetValue(row, 3, std::to_string(row % 4 + 1));
    std::snprintf(text, sizeof text, "%03zu", row % 120);
    table.SetValue(row, 4, text);
    std::snprintf(text, sizeof text, "00:%02zu:%02zu", row % 60, (row * 3) % 60);
    table.SetValue(row, 5, text);
    table.SetValue(row, 6, sensors[row % 3]);
    table.SetValue(row, 7, row % 7 == 0 ? "Да " : "Нет ");
    table.SetValue(row, 8, row % 5 == 0 ? "Да " : "Нет ");
    // The largest product, 5029 * 1013 = 5094377, stays below the modulus, so the values differ
    // from row to row and are padded to eight digits.
    std::snprintf(text, sizeof text, "%08zu", (row * 1013) % 100000000);
    table.SetValue(row, 9, text);
    std::snprintf(text, sizeof text, "%04zu", row % 16);
    table.SetValue(row, 10, text);
  }
  return table;
}

void BM_ExportFullReportTwo(benchmark::State& state, tarnik::ExportFormat format) {
  // The table is built ahead of the timed loop, so its cost stays out of the result.
  const tarnik::ReportTable table = FullReportTwo();
  // The optional lets the folder be created inside the try block and still be alive for the loop
  // and the size query after it.
  std::optional<tarnik::test_support::TempFolder> folder;
  try {
    folder.emplace("tarnik-export-bench");
  } catch (const std::runtime_error& e) {
    // The benchmark is reported as failed with the reason, and the return keeps the loop from
    // running without a folder.
    state.SkipWithError(e.what());
    return;
  }
  const std::string path =
      folder->File(std::string("Отчет-N2-.") + tarnik::ExportExtension(format));
  // The path is the same in each pass, so passes after the first measure replacing an existing
  // file.
  for (auto _ : state) {
    tarnik::ExportReport(table, tarnik::kReportTwoCaptions, "Отчет N2", format, path);
  }
  // Taken after the loop, when the file exists; it puts the output size next to the time of each
  // format.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

BENCHMARK_CAPTURE(BM_ExportFullReportTwo, text, tarnik::ExportFormat::kText)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFullReportTwo, html, tarnik::ExportFormat::kHtml)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFullReportTwo, excel, tarnik::ExportFormat::kExcel)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
