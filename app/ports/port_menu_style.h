/*
 * PortMenuStyle: the style of the "  Номер порта" menu. An action's text
 * stays its own ("  COM1"); the text in its kPortDetailProperty is drawn
 * beside it ("  COM1 — CP2102 ... , /dev/ttyUSB0"), and the item is made
 * wide enough for both. Everything else is drawn by the application's style.
 *
 * GUI thread only; the menu owns the style (it is the style's parent).
 */
#pragma once

#include <QProxyStyle>

class QMenu;

namespace tarnik::app {

// The action property that holds the detail of a port item (a QString).
inline constexpr const char* kPortDetailProperty = "portDetail";

class PortMenuStyle final : public QProxyStyle {
 public:
  // Sets itself as menu's style.
  explicit PortMenuStyle(QMenu* menu);

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;

 private:
  // The detail of the item that option draws ("" for none).
  QString DetailOf(const QStyleOption* option) const;

  QMenu* menu_;
};

}  // namespace tarnik::app
