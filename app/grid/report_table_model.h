/*
 * ReportTableModel: the Qt table model over one tarnik::ReportTable (a thin
 * adapter, read-only).  It shows the table as it was when the table last
 * published a change: the table's observer calls Publish() when a batch ends
 * (or after a change outside a batch), and rowCount() is the count published
 * last, so a view never asks for a row that a running batch has dropped.
 *
 * GUI thread only; the table must outlive the model and must not get another
 * observer while the model exists.
 */
#pragma once

#include <QAbstractTableModel>

#include <cstddef>
#include <span>

#include "decoder/report_table.h"
#include "decoder/report_tables.h"

namespace tarnik::app {

// The columns of both reports, with their counts checked against the captions.
enum class RpOneColumn : int { kField, kColumn1, kColumn2, kCount };
using RpTwoColumn = ReportTwoColumn;
static_assert(static_cast<std::size_t>(RpOneColumn::kCount) == kReportOneCaptions.size());
static_assert(static_cast<std::size_t>(RpTwoColumn::kCount) == kReportTwoCaptions.size());

class ReportTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The grid column name of each column is given under Qt::UserRole of headerData.
  ReportTableModel(ReportTable& table, std::span<const char* const> captions,
                   std::span<const char* const> column_names, bool centred,
                   QObject* parent = nullptr);
  ~ReportTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  ReportTable& Table() const { return table_; }
  // Takes over the table's current contents (called by the table's observer).
  void Publish();

 private:
  ReportTable& table_;
  std::span<const char* const> captions_;
  std::span<const char* const> column_names_;
  bool centred_;
  int rows_ = 0;
};

}  // namespace tarnik::app
