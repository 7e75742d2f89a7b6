/*
 * RangeFilterDialog: "от … до …" for a column of Report N2 whose values are
 * too many for a menu of check boxes (the blocks, dates and times of a full
 * key).  Two editable lists of the column's values, in the order the range
 * compares them; an emptied end is open.  GUI thread only; Choose is modal.
 */
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/grid/column_filter_proxy.h"

class QComboBox;

namespace tarnik::app {

class RangeFilterDialog : public QDialog {
  Q_OBJECT

 public:
  // caption names the column; values are its distinct texts in range order;
  // current is the column's range now, if it has one.
  RangeFilterDialog(const QString& caption, const QStringList& values,
                    const std::optional<ColumnRange>& current, QWidget* parent = nullptr);

  // `ComboBox_RangeFrom` and `ComboBox_RangeTo`: the two ends.
  QComboBox* From() const { return from_; }
  QComboBox* To() const { return to_; }
  // The range the two ends give.
  ColumnRange Range() const;

  // Runs the dialog: the range chosen, or nothing when it was cancelled.
  static std::optional<ColumnRange> Choose(const QString& caption, const QStringList& values,
                                           const std::optional<ColumnRange>& current,
                                           QWidget* parent);

 private:
  QComboBox* from_ = nullptr;
  QComboBox* to_ = nullptr;
};

}  // namespace tarnik::app
