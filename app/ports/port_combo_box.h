/*
 * PortComboBox: the port choice of the status bar. Its items keep their own
 * texts ("COM1" to "COM4"); what each number means now is held in the item's
 * kPortDetailRole and drawn beside the text in the open list, which is made
 * as wide as that needs. The closed box shows the item's text alone. Just
 * before the list opens it emits aboutToShowPopup, so that the owner can
 * make the details afresh.
 *
 * GUI thread only.
 */
#pragma once

#include <QComboBox>

namespace tarnik::app {

// The text drawn beside an item of the port list (a QString).
inline constexpr int kPortDetailRole = Qt::UserRole + 1;

// What the open list shows for an item: "COM1 — CP2102 ... , /dev/ttyUSB0".
QString PortListText(const QString& item_text, const QString& detail);

class PortComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit PortComboBox(QWidget* parent = nullptr);
  void showPopup() override;

 signals:
  void aboutToShowPopup();
};

}  // namespace tarnik::app
