/*
 * The Qt models of the archive page, thin adapters over the archive layer's
 * values: LimiterListModel over the limiter list (ListLimiters),
 * LimiterFilterModel (sorting by any column, the search box: a text found in
 * the identification number or the crane name) and ReadingListModel over a
 * limiter's readings (History), with the flags of HistoryRows.
 *
 * Sorting: Qt::UserRole of each cell is its value to sort by (numbers as
 * numbers, times as seconds since 1970).  HistoryRows is a pure function that
 * the window runs on the archive's worker thread; the models are GUI thread
 * only.
 */
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace tarnik::app {

enum class LimiterColumn : int { Id, Crane, Readings, LastReadAt, LastOverloads, Count };
inline constexpr std::array<const char*, 5> kLimiterCaptions = {
    "Номер", "Кран", "Показаний", "Последнее показание", "Перегрузки"};
static_assert(static_cast<std::size_t>(LimiterColumn::Count) == kLimiterCaptions.size());

enum class ReadingColumn : int {
  ReadAt,
  Source,
  AddedBy,
  Fingerprint,
  Blocks,
  Cycles,
  Overloads,
  Flags,
  Count
};
inline constexpr std::array<const char*, 8> kReadingCaptions = {
    "Время", "Источник", "Добавил", "Отпечаток", "Блоков", "Циклов", "Перегрузки", "Отметки"};
static_assert(static_cast<std::size_t>(ReadingColumn::Count) == kReadingCaptions.size());

// One reading of a limiter's history and what changed since the one before.
struct ReadingRow {
  archive::ReadingInfo info;
  bool counter_decreased = false;  // a counter is smaller than in the reading before
  bool log_rewritten = false;      // the event log does not continue the one before
};

// The rows of a history (oldest first, with images): each reading compared
// with the one before it.
std::vector<ReadingRow> HistoryRows(const std::vector<archive::StoredReading>& history);

// "2026-03-01 10:00:00", the time as it was given (its own UTC offset).
QString ShownTime(const archive::ReadingTime& time);
// The source as the window shows it: the reader unit's by its Russian name.
QString ShownSource(const std::string& source);

class LimiterListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit LimiterListModel(QObject* parent = nullptr);

  void SetLines(std::vector<archive::LimiterLine> lines);
  const std::vector<archive::LimiterLine>& Lines() const { return lines_; }
  // The line of a row of this model (not of a proxy).
  const archive::LimiterLine& Line(int row) const { return lines_[static_cast<std::size_t>(row)]; }
  // The row of limiter id, -1 without one.
  int RowOf(std::uint16_t id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<archive::LimiterLine> lines_;
};

class LimiterFilterModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit LimiterFilterModel(QObject* parent = nullptr);
  // Rows whose number or crane name holds text (either case); all for "".
  void SetSearch(const QString& text);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QString search_;
};

class ReadingListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ReadingListModel(QObject* parent = nullptr);

  void SetRows(std::vector<ReadingRow> rows);
  const std::vector<ReadingRow>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<ReadingRow> rows_;
};

}  // namespace tarnik::app
