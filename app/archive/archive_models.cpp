/*
 * Presents the archive's limiters and readings to Qt views as read-only tables. Each list model
 * holds its own vector, replaced whole inside a model reset, and answers data() by column and
 * role. The limiter model gives raw values under Qt::UserRole, which the filter proxy sorts by,
 * while the proxy's search reads the displayed text. The flags of a reading are worked out
 * beforehand by HistoryRows, so painting a row compares no images.
 */
#include "app/archive/archive_models.h"

#include <QBrush>
#include <QColor>
#include <QStringList>

#include "decoder/reading_comparison.h"
#include "decoder/value_format.h"
#include "print/report_document.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// Serves both headerData methods. Anything but the display text of a horizontal section inside the
// array gives an invalid QVariant, which leaves the choice to the view.
QVariant Caption(std::span<const char* const> captions, int section, Qt::Orientation orientation,
                 int role) {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      static_cast<std::size_t>(section) >= captions.size()) {
    return {};
  }
  return U(captions[static_cast<std::size_t>(section)]);
}

// Five places fit the largest 16-bit number, 65535.
QString IdText(std::uint16_t id) { return QString::fromStdString(PadNumber(id, 5)); }

}  // namespace

QString ShownTime(const archive::ReadingTime& time) {
  // Nineteen characters hold the date and the time to the second, as in 2026-03-01T10:00:00, so
  // whatever follows, such as a UTC offset, is cut off.
  QString text = QString::fromStdString(archive::FormatIsoTime(time)).left(19);
  // Position 10 is the separator between date and time; the size test keeps the write inside a
  // shorter text.
  if (text.size() > 10) text[10] = QLatin1Char(' ');
  return text;
}

QString ShownSource(const std::string& source) {
  if (source == archive::kReaderUnitSource) return U(print::kSourceKey);
  return QString::fromStdString(source);
}

// Rows keep the order of the input, so row k belongs to history[k]. Three readings A, B, C take
// two comparisons: B against A, then C against B.
std::vector<ReadingRow> HistoryRows(const std::vector<archive::StoredReading>& history) {
  std::vector<ReadingRow> rows;
  rows.reserve(history.size());
  for (std::size_t k = 0; k < history.size(); ++k) {
    ReadingRow row{history[k].info, false, false};
    // The first reading has nothing before it, so both its flags stay false.
    if (k > 0) {
      const ReadingComparison c =
          CompareReadings(history[k - 1].image, history[k].image, {.allow_other_id = true});
      // One decreased counter is enough to set the flag; which counters fell is not kept in the
      // row.
      row.counter_decreased = !c.decreased.empty();
      row.log_rewritten = c.log == LogContinuity::kRewritten;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---------------------------------------------------------------------------

LimiterListModel::LimiterListModel(QObject* parent) : QAbstractTableModel(parent) {}

void LimiterListModel::SetLines(std::vector<archive::LimiterLine> lines) {
  // The reset tells attached views and proxies to drop their indexes, so a QModelIndex or row
  // number taken before this call must not be used after it.
  beginResetModel();
  lines_ = std::move(lines);
  endResetModel();
}

// Linear search that returns the first match. The result is a row of this model, so a caller
// showing it through a sorted or filtered proxy has to map it first.
int LimiterListModel::RowOf(std::uint16_t id) const {
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    if (lines_[k].card.id == id) return static_cast<int>(k);
  }
  return -1;
}

int LimiterListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and the cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int LimiterListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(LimiterColumn::Count);
}

QVariant LimiterListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const archive::LimiterLine& line = lines_[static_cast<std::size_t>(index.row())];
  // Without readings there is no last reading to describe, so the cells for its time and overloads
  // are left blank.
  const bool any = line.readings > 0;
  switch (static_cast<LimiterColumn>(index.column())) {
    case LimiterColumn::Id:
      if (role == Qt::DisplayRole) return IdText(line.card.id);
      if (role == Qt::UserRole) return line.card.id;
      // Cases break instead of returning an empty value, so that a role they do not answer still
      // reaches the alignment test after the switch.
      break;
    case LimiterColumn::Crane:
      if (role == Qt::DisplayRole || role == Qt::UserRole)
        return QString::fromStdString(line.card.crane);
      break;
    case LimiterColumn::Readings:
      if (role == Qt::DisplayRole || role == Qt::UserRole) return line.readings;
      break;
    case LimiterColumn::LastReadAt:
      if (role == Qt::DisplayRole) return any ? ShownTime(line.last_read_at) : QString();
      // The key -1 lies below any time from 1970 on, so limiters without readings come first in
      // ascending order.
      if (role == Qt::UserRole) return any ? line.last_read_at.utc_seconds : qint64{-1};
      break;
    case LimiterColumn::LastOverloads:
      if (role == Qt::DisplayRole) return any ? QVariant(line.last_overloads) : QVariant();
      if (role == Qt::UserRole) return line.last_overloads;
      break;
    case LimiterColumn::Count:
      break;
  }
  if (role == Qt::TextAlignmentRole && index.column() != static_cast<int>(LimiterColumn::Crane))
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant LimiterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return Caption(kLimiterCaptions, section, orientation, role);
}

// ---------------------------------------------------------------------------

LimiterFilterModel::LimiterFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  // By default the proxy would sort by the displayed text, where "10" comes before "9".
  setSortRole(Qt::UserRole);
}

void LimiterFilterModel::SetSearch(const QString& text) {
  // A search of spaces alone becomes empty and so lets all rows through.
  search_ = text.trimmed();
  // Makes the proxy test its rows again; storing the text alone would leave the view as it was.
  invalidateFilter();
}

bool LimiterFilterModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  if (search_.isEmpty()) return true;
  const QAbstractItemModel* model = sourceModel();
  for (LimiterColumn column : {LimiterColumn::Id, LimiterColumn::Crane}) {
    // data() without a role gives the display text, so the number is matched as shown and at any
    // position: "23" finds 12345.
    const QString text =
        model->index(source_row, static_cast<int>(column), source_parent).data().toString();
    if (text.contains(search_, Qt::CaseInsensitive)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

ReadingListModel::ReadingListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReadingListModel::SetRows(std::vector<ReadingRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ReadingListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReadingListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ReadingColumn::Count);
}

QVariant ReadingListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ReadingRow& row = rows_[static_cast<std::size_t>(index.row())];
  const archive::ReadingInfo& info = row.info;
  const auto column = static_cast<ReadingColumn>(index.column());
  if (role == Qt::DisplayRole) {
    switch (column) {
      case ReadingColumn::ReadAt:
        return ShownTime(info.read_at);
      case ReadingColumn::Source:
        return ShownSource(info.source);
      case ReadingColumn::AddedBy:
        return QString::fromStdString(info.added_by);
      case ReadingColumn::Fingerprint:
        // Shortened to eight characters to keep the column narrow; the tooltip below gives the
        // full value. A shorter string is returned whole.
        return QString::fromStdString(info.sha256.substr(0, 8));
      case ReadingColumn::Blocks:
        return info.blocks;
      case ReadingColumn::Cycles:
        return info.cycles_total;
      case ReadingColumn::Overloads:
        return info.overloads;
      // Both marks can apply at once and are then joined by a comma; with neither, the cell holds
      // an empty string.
      case ReadingColumn::Flags: {
        QStringList flags;
        if (row.counter_decreased) flags << U("счетчик уменьшился");
        if (row.log_rewritten) flags << U("журнал перезаписан");
        return flags.join(QStringLiteral(", "));
      }
      case ReadingColumn::Count:
        break;
    }
  }
  if (role == Qt::ToolTipRole && column == ReadingColumn::Fingerprint)
    return QString::fromStdString(info.sha256);
  // Tests the same two flags that produce the text above, so a further flag has to be added in
  // both places to be shown in red.
  if (role == Qt::ForegroundRole && column == ReadingColumn::Flags &&
      (row.counter_decreased || row.log_rewritten))
    return QBrush(QColor(Qt::red));
  if (role == Qt::TextAlignmentRole &&
      (column == ReadingColumn::Blocks || column == ReadingColumn::Cycles ||
       column == ReadingColumn::Overloads))
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant ReadingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return Caption(kReadingCaptions, section, orientation, role);
}

}  // namespace tarnik::app
