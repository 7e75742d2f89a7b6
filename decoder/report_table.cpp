#include "decoder/report_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tarnik {

namespace {

// Below this the unused texts are left where they are: compacting a small
// table again and again would cost more than the bytes it frees.
constexpr std::size_t kCompactFrom = 4096;
// A full Report N2 holds 6.3 bytes a cell on average.
constexpr std::size_t kReservedPerCell = 8;

}  // namespace

ReportTable::ReportTable(std::size_t column_count) : columns_(column_count) {}

void ReportTable::SetRecordCount(std::size_t n) {
  if (n == rows_) return;
  if (n == 0) {
    // A table emptied for the next image starts its texts afresh.
    cells_.clear();
    text_.clear();
    unused_ = 0;
  } else {
    // Row-major storage: dropping or adding rows at the end keeps every other cell.
    for (std::size_t k = n * columns_; k < cells_.size(); ++k) unused_ += cells_[k].length;
    // Room for the new cells' texts at about a report's average of a few
    // bytes a cell, so that filling them does not grow the buffer (and copy
    // it) again and again.
    if (n * columns_ > cells_.size()) {
      text_.reserve(text_.size() + (n * columns_ - cells_.size()) * kReservedPerCell);
    }
    cells_.resize(n * columns_);
  }
  rows_ = n;
  Changed();
}

void ReportTable::SetValue(std::size_t row, std::size_t column, std::string_view text) {
  if (row >= rows_ || column >= columns_) ThrowOutside(row, column);
  if (Inside(text)) {
    // A view of the table's own texts, which an append may move.
    const std::string copy(text);
    SetValue(row, column, copy);
    return;
  }
  Cell& cell = cells_[row * columns_ + column];
  if (text.size() <= cell.length) {
    // A text no longer than the old one takes its place.
    if (!text.empty()) std::memcpy(text_.data() + cell.offset, text.data(), text.size());
    unused_ += cell.length - text.size();
    cell.length = static_cast<std::uint32_t>(text.size());
  } else {
    unused_ += cell.length;
    cell.length = 0;  // so that a compaction keeps nothing of it
    if (MostlyUnused()) Compact();
    cell.offset = Append(text);
    cell.length = static_cast<std::uint32_t>(text.size());
  }
  if (!in_update_) Changed();
}

void ReportTable::SetRow(std::size_t row, std::string_view texts,
                         std::span<const std::uint32_t> ends) {
  if (row >= rows_) ThrowOutside(row, 0);
  const auto bad_ends = [] {
    throw std::invalid_argument("a row's text ends do not match its texts");
  };
  if (ends.size() != columns_ || (columns_ == 0 ? !texts.empty() : ends.back() != texts.size())) {
    bad_ends();
  }
  if (Inside(texts)) {
    const std::string copy(texts);
    SetRow(row, copy, ends);
    return;
  }
  Cell* const cells = cells_.data() + row * columns_;
  // One pass checks that the ends never fall and counts the texts the row
  // gives up.
  std::size_t given_up = 0;
  for (std::size_t k = 0; k < columns_; ++k) {
    if (k > 0 && ends[k] < ends[k - 1]) bad_ends();
    given_up += cells[k].length;
  }
  unused_ += given_up;
  if (MostlyUnused()) {
    for (std::size_t k = 0; k < columns_; ++k) cells[k].length = 0;
    Compact();
  }
  const std::uint32_t start = Append(texts);
  std::uint32_t begin = 0;
  for (std::size_t k = 0; k < columns_; ++k) {
    cells[k] = {start + begin, ends[k] - begin};
    begin = ends[k];
  }
  if (!in_update_) Changed();
}

bool ReportTable::MostlyUnused() const {
  return unused_ >= kCompactFrom && unused_ * 2 > text_.size();
}

std::uint32_t ReportTable::Append(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - text_.size()) {
    throw std::length_error("the texts of a report table exceed 4 GiB");
  }
  const auto offset = static_cast<std::uint32_t>(text_.size());
  text_.append(text);
  return offset;
}

void ReportTable::Compact() {
  std::string kept;
  kept.reserve(text_.size() - unused_);
  for (Cell& cell : cells_) {
    const auto offset = static_cast<std::uint32_t>(kept.size());
    kept.append(text_, cell.offset, cell.length);
    cell.offset = offset;
  }
  text_ = std::move(kept);
  unused_ = 0;
}

bool ReportTable::Inside(std::string_view text) const {
  // Pointers into different objects compare only through std::less.
  const std::less_equal<const char*> not_after;
  return !text.empty() && not_after(text_.data(), text.data()) &&
         not_after(text.data(), text_.data() + text_.size());
}

void ReportTable::ThrowOutside(std::size_t row, std::size_t column) {
  throw std::out_of_range("report cell (" + std::to_string(row) + ", " + std::to_string(column) +
                          ") lies outside the table");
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
