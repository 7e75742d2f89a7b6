#include "decoder/report_table.h"

#include <stdexcept>

namespace tarnik {

ReportTable::ReportTable(std::size_t column_count) : columns_(column_count) {}

void ReportTable::SetRecordCount(std::size_t n) {
  if (n == rows_) return;
  // Row-major storage: dropping or adding rows at the end keeps every other cell.
  cells_.resize(n * columns_);
  rows_ = n;
  Changed();
}

void ReportTable::ThrowOutside(std::size_t row, std::size_t column) {
  throw std::out_of_range("report cell (" + std::to_string(row) + ", " + std::to_string(column) +
                          ") lies outside the table");
}

const std::string& ReportTable::EmptyText() {
  static const std::string empty;
  return empty;
}

void ReportTable::BeginUpdate() { in_update_ = true; }

void ReportTable::EndUpdate() {
  if (!in_update_) return;
  in_update_ = false;
  // The grid repaints once for the whole batch, changed or not.
  if (observer_) observer_();
}

void ReportTable::Changed() {
  if (!in_update_ && observer_) observer_();
}

}  // namespace tarnik
