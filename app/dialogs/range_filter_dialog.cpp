/*
 * Asks for the two ends of a column's range in a modal window. Choose() runs the dialog and turns
 * the two boxes into a ColumnRange only when it was accepted. The boxes hold free text: the listed
 * values are offered for picking, but an end need not be one of them, and the order of the two
 * ends is not checked here.
 */
#include "app/dialogs/range_filter_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QComboBox* EndList(const QStringList& values, const QString& shown, const char* name,
                   QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setEditable(true);
  // Typed text stays in the edit line and is not added to the offered values when Enter is
  // pressed.
  list->setInsertPolicy(QComboBox::NoInsert);
  list->setMaxVisibleItems(20);
  list->addItems(values);
  // Comes after setEditable, so that a text missing from the list can be shown, and after
  // addItems, which makes the first item current in an empty box.
  list->setCurrentText(shown);
  list->setMinimumContentsLength(12);
  return list;
}

}  // namespace

RangeFilterDialog::RangeFilterDialog(const QString& caption, const QStringList& values,
                                     const std::optional<ColumnRange>& current, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("Dialog_RpTwoRange"));
  setWindowTitle(U("Фильтр: ") + caption);
  // With values in range order these are the least and the greatest, so the dialog starts with the
  // full span; without values both ends start open.
  const QString first = values.isEmpty() ? QString() : values.front();
  const QString last = values.isEmpty() ? QString() : values.back();
  // An existing range is shown as it is, so an end that was left open comes back empty and not as
  // the first or last value.
  from_ = EndList(values, current ? current->from : first, "ComboBox_RangeFrom", this);
  to_ = EndList(values, current ? current->to : last, "ComboBox_RangeTo", this);

  auto* form = new QFormLayout;
  form->addRow(U("от"), from_);
  form->addRow(U("до"), to_);
  auto* hint = new QLabel(U("Пустое поле: без границы. Границы входят в отбор."), this);
  hint->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(U("Применить"));
  buttons->button(QDialogButtonBox::Cancel)->setText(U("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(U("Строки отчета N2, у которых «") + caption + U("»:"), this));
  layout->addLayout(form);
  layout->addWidget(hint);
  layout->addWidget(buttons);
}

ColumnRange RangeFilterDialog::Range() const {
  // Trimming makes a box with only spaces count as an open end. The false keeps the lower bound
  // itself in the range, as the hint says.
  return {from_->currentText().trimmed(), to_->currentText().trimmed(), false};
}

std::optional<ColumnRange> RangeFilterDialog::Choose(const QString& caption,
                                                     const QStringList& values,
                                                     const std::optional<ColumnRange>& current,
                                                     QWidget* parent) {
  RangeFilterDialog dialog(caption, values, current, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Range();
}

}  // namespace tarnik::app
