/*
 * ReportTable: a rectangle of UTF-8 text cells with a fixed column count and a
 * variable row count, the model behind one report grid.
 *
 * SetRecordCount/SetValue/SetRow change it; GetValue never throws (a read
 * outside the table returns an empty text); SetValue or SetRow outside the
 * table throws std::out_of_range.  BeginUpdate/EndUpdate bracket a batch (not
 * nested): the observer is told once when the batch ends, or after each change
 * made outside a batch.  Used from one thread (the GUI thread in the program);
 * the observer runs synchronously on the thread that made the change.
 *
 * The texts of all cells live in one buffer, each cell an offset and a length
 * into it, so that a full Report N2 (55,330 cells) is two allocations instead
 * of a string per cell.  A text that GetValue returns therefore stays valid
 * only until the table next changes.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

class ReportTable {
  struct Cell {
    std::uint32_t offset = 0;  // into text_
    std::uint32_t length = 0;
  };

 public:
  using Observer = std::function<void()>;

  // The texts of one row, for a reader that goes through every cell: a
  // column outside the table reads as an empty text, as with GetValue.  A
  // value holding where the texts are, so that a writer keeps them in
  // registers instead of reading the table again after each byte it writes.
  // Valid until the table next changes.
  class Row {
   public:
    std::string_view operator[](std::size_t column) const {
      if (column >= columns_) return {};
      const Cell cell = cells_[column];
      return {text_ + cell.offset, cell.length};
    }

   private:
    friend class ReportTable;
    Row(const char* text, const Cell* cells, std::size_t columns)
        : text_(text), cells_(cells), columns_(columns) {}

    const char* text_;
    const Cell* cells_;
    std::size_t columns_;
  };

  explicit ReportTable(std::size_t column_count);

  std::size_t ColumnCount() const { return columns_; }
  std::size_t RecordCount() const { return rows_; }

  // Raising the count adds empty rows at the end; lowering it drops rows.
  void SetRecordCount(std::size_t n);
  // Copies text into the table; text may be a view of the table's own texts.
  void SetValue(std::size_t row, std::size_t column, std::string_view text);
  // Sets every cell of a row at once from its texts laid end to end: cell k
  // is texts[ends[k - 1], ends[k]) (from 0 for cell 0), so ends has one entry
  // a column, never falls and ends at texts.size() (std::invalid_argument
  // otherwise).  One copy for the row, for a report built row by row.
  void SetRow(std::size_t row, std::string_view texts, std::span<const std::uint32_t> ends);
  // Inline: the writers read every cell of a full report.
  std::string_view GetValue(std::size_t row, std::size_t column) const {
    if (row >= rows_ || column >= columns_) return {};
    const Cell cell = cells_[row * columns_ + column];
    return {text_.data() + cell.offset, cell.length};
  }

  // Row `row`'s texts; a row outside the table has only empty texts.
  Row GetRow(std::size_t row) const {
    if (row >= rows_) return {text_.data(), nullptr, 0};
    return {text_.data(), cells_.data() + row * columns_, columns_};
  }
  // The bytes of all cells' texts together, for a writer that sizes its
  // output before it copies them.
  std::size_t TextBytes() const { return text_.size() - unused_; }

  void BeginUpdate();
  void EndUpdate();
  bool InUpdate() const { return in_update_; }

  // One observer; replaces any earlier one.  Empty function = none.
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  [[noreturn]] static void ThrowOutside(std::size_t row, std::size_t column);
  // Copies text, which must not lie in text_, to the end of text_ and returns
  // its offset.
  std::uint32_t Append(std::string_view text);
  // True when the texts no cell uses are most of text_ (and not few), which
  // Compact then drops.
  bool MostlyUnused() const;
  void Compact();
  bool Inside(std::string_view text) const;
  void Changed();

  std::size_t columns_;
  std::size_t rows_ = 0;
  std::vector<Cell> cells_;  // row-major, rows_ * columns_
  std::string text_;         // the cells' texts, and texts replaced since
  std::size_t unused_ = 0;   // bytes of text_ that no cell refers to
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
