#include "app/ports/port_combo_box.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

#include <algorithm>

namespace tarnik::app {

namespace {

// Draws an item's detail after its text; the item's data stays as it is.
class PortItemDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = PortListText(option->text, index.data(kPortDetailRole).toString());
  }
};

}  // namespace

QString PortListText(const QString& item_text, const QString& detail) {
  if (detail.isEmpty()) return item_text;
  return item_text + QString::fromUtf8(" — ") + detail;
}

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new PortItemDelegate(this));
}

void PortComboBox::showPopup() {
  emit aboutToShowPopup();
  QComboBox::showPopup();
  // The list is as wide as the box unless its lines need more.
  QAbstractItemView* list = view();
  QWidget* popup = list->window();
  const int frame = popup->width() - list->viewport()->width();
  // A few pixels beyond the text, as the lines of the box have.
  const int needed = list->sizeHintForColumn(0) + frame + fontMetrics().averageCharWidth();
  if (popup != this && popup->width() < needed) popup->resize(needed, popup->height());
}

}  // namespace tarnik::app
