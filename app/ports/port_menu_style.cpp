/*
 * Adds a port's detail to its menu item while measuring and drawing, leaving the action's text
 * alone. Both overrides find the detail through DetailOf and build the line with PortListText, so
 * the width reserved matches the text drawn. Items without a detail pass through unchanged.
 */
#include "app/ports/port_menu_style.h"

#include <QAction>
#include <QMenu>
#include <QStyleOptionMenuItem>

#include "app/ports/port_combo_box.h"

namespace tarnik::app {

// Without a base style of its own the proxy draws with the application's.
PortMenuStyle::PortMenuStyle(QMenu* menu) : menu_(menu) {
  // QWidget::setStyle does not take ownership, so the style is made a child of the menu to be
  // deleted with it.
  setParent(menu);
  menu->setStyle(this);
}

QString PortMenuStyle::DetailOf(const QStyleOption* option) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (item == nullptr || item->menuItemType != QStyleOptionMenuItem::Normal) return {};
  // The option carries the action's text; the texts of the four items differ.
  for (const QAction* action : menu_->actions()) {
    if (action->text() == item->text) return action->property(kPortDetailProperty).toString();
  }
  return {};
}

QSize PortMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& size, const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_MenuItem) {
    if (const QString detail = DetailOf(option); !detail.isEmpty()) {
      const QString text = static_cast<const QStyleOptionMenuItem*>(option)->text;
      // The base size already counts the item's own text, so only the extra width of the longer
      // line is added.
      result.rwidth() += option->fontMetrics.horizontalAdvance(PortListText(text, detail)) -
                         option->fontMetrics.horizontalAdvance(text);
    }
  }
  return result;
}

void PortMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
  if (element == CE_MenuItem) {
    if (const QString detail = DetailOf(option); !detail.isEmpty()) {
      // The change is made on a copy because the option is const.
      QStyleOptionMenuItem item = *static_cast<const QStyleOptionMenuItem*>(option);
      item.text = PortListText(item.text, detail);
      QProxyStyle::drawControl(element, &item, painter, widget);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

}  // namespace tarnik::app
