/*
 * ReportTable: a rectangle of UTF-8 text cells with a fixed column count and a
 * variable row count, the model behind one report grid.
 *
 * SetRecordCount/SetValue change it; GetValue never throws (a read outside the
 * table returns an empty text); SetValue outside the table throws
 * std::out_of_range.  BeginUpdate/EndUpdate bracket a batch (not nested): the
 * observer is told once when the batch ends, or after each change made outside
 * a batch.  Used from one thread (the GUI thread in the program); the observer
 * runs synchronously on the thread that made the change.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

class ReportTable {
 public:
  using Observer = std::function<void()>;

  explicit ReportTable(std::size_t column_count);

  std::size_t ColumnCount() const { return columns_; }
  std::size_t RecordCount() const { return rows_; }

  // Raising the count adds empty rows at the end; lowering it drops rows.
  void SetRecordCount(std::size_t n);
  // The cell keeps its own storage and copies text into it, so that a table
  // filled again and again allocates nothing for texts that fit.  Inline, as
  // a full Report N2 sets 55,330 cells.
  void SetValue(std::size_t row, std::size_t column, std::string_view text) {
    if (row >= rows_ || column >= columns_) ThrowOutside(row, column);
    std::string& cell = cells_[row * columns_ + column];
    // clear and append cost less than assign, which allows for a text inside
    // the cell itself; that case (a cell set from a view of its own text)
    // keeps assign.
    const std::less_equal<const char*> not_after;
    if (not_after(cell.data(), text.data()) && not_after(text.data(), cell.data() + cell.size())) {
      cell.assign(text);
    } else {
      cell.clear();
      cell.append(text);
    }
    if (!in_update_) Changed();
  }
  // Inline: the writers read every cell of a full report.
  const std::string& GetValue(std::size_t row, std::size_t column) const {
    if (row >= rows_ || column >= columns_) return EmptyText();
    return cells_[row * columns_ + column];
  }

  void BeginUpdate();
  void EndUpdate();
  bool InUpdate() const { return in_update_; }

  // One observer; replaces any earlier one.  Empty function = none.
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  static const std::string& EmptyText();
  [[noreturn]] static void ThrowOutside(std::size_t row, std::size_t column);
  void Changed();

  std::size_t columns_;
  std::size_t rows_ = 0;
  std::vector<std::string> cells_;  // row-major, rows_ * columns_
  bool in_update_ = false;
  Observer observer_;
};

// Opens a batch and closes it on every way out of the scope, an exception included.
class ScopedUpdate {
 public:
  explicit ScopedUpdate(ReportTable& table) : table_(table) { table_.BeginUpdate(); }
  ~ScopedUpdate() { table_.EndUpdate(); }
  ScopedUpdate(const ScopedUpdate&) = delete;
  ScopedUpdate& operator=(const ScopedUpdate&) = delete;

 private:
  ReportTable& table_;
};

}  // namespace tarnik
