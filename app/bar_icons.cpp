/*
 * Turns a BarPicture into a QIcon. SpecOf gives the theme name, colour and glyph, DrawPicture
 * paints these at a given size, and BarIcon joins several sizes into a fallback that the desktop's
 * theme may replace. No state is kept between calls, so each call paints its pictures anew.
 */
#include "app/bar_icons.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <string>

namespace tarnik::app {

namespace {

struct PictureSpec {
  const char* theme;  // freedesktop icon name
  QColor colour;
  const char* glyph;  // drawn on the fallback picture
};

PictureSpec SpecOf(BarPicture picture) {
  switch (picture) {
    case BarPicture::kReadKey:
      return {"drive-removable-media", QColor(0x2e, 0x7d, 0x32), "K"};
    case BarPicture::kOpenFile:
      return {"document-open", QColor(0xef, 0x8f, 0x00), "^"};
    case BarPicture::kSaveFile:
      return {"document-save", QColor(0x15, 0x65, 0xc0), "v"};
    case BarPicture::kExportText:
      return {"text-x-generic", QColor(0x54, 0x6e, 0x7a), "T"};
    case BarPicture::kExportExcel:
      return {"x-office-spreadsheet", QColor(0x1b, 0x5e, 0x20), "X"};
    case BarPicture::kExportHtml:
      return {"text-html", QColor(0xe6, 0x51, 0x00), "<>"};
    case BarPicture::kPrint:
      return {"document-print", QColor(0x37, 0x47, 0x4f), "P"};
    case BarPicture::kExportPdf:
      return {"application-pdf", QColor(0xb7, 0x1c, 0x1c), "PDF"};
    case BarPicture::kHeader:
      return {"format-justify-fill", QColor(0x6a, 0x1b, 0x9a), "H"};
    case BarPicture::kGridLines:
      return {"view-grid", QColor(0x00, 0x83, 0x8f), "#"};
    case BarPicture::kReportData:
      return {"document-properties", QColor(0xad, 0x14, 0x57), "N1"};
    case BarPicture::kAbort:
      return {"process-stop", QColor(0xc6, 0x28, 0x28), "\u00d7"};
    case BarPicture::kTabReportOne:
      return {"", QColor(0x15, 0x65, 0xc0), "1"};
    case BarPicture::kTabReportTwo:
      return {"", QColor(0x2e, 0x7d, 0x32), "2"};
    case BarPicture::kProgram:
      return {"", QColor(0x0d, 0x47, 0xa1), "T9"};
  }
  // Reached by a value outside the enumerators; a new enumerator without a case would show this
  // grey question mark.
  return {"", QColor(Qt::gray), "?"};
}

QPixmap DrawPicture(const PictureSpec& spec, int size) {
  QPixmap pixmap(size, size);
  // A new pixmap holds undefined pixels, and the corners outside the rounded box are never
  // painted.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The margin also leaves room for the outer half of the outline: at 48 pixels it is 3 wide, the
  // pen 2, so 1 pixel reaches outside the box.
  const qreal margin = size / 16.0;
  const QRectF box(margin, margin, size - 2 * margin, size - 2 * margin);
  QPainterPath path;
  path.addRoundedRect(box, size / 6.0, size / 6.0);
  painter.fillPath(path, spec.colour);
  painter.setPen(QPen(spec.colour.darker(140), size / 24.0));
  painter.drawPath(path);
  // "^" and "v": an arrow out of or into a file, drawn rather than written.
  const QString glyph = QString::fromUtf8(spec.glyph);
  if (glyph == QStringLiteral("^") || glyph == QStringLiteral("v")) {
    const qreal c = size / 2.0;
    const qreal w = size * 0.22;
    const qreal h = size * 0.30;
    // y grows downwards, so -1 points up. For "^" at size 32 the tip lies at y = 16 - 9.6 = 6.4,
    // the head's base at 16 and the shaft's end at 25.6.
    const qreal dir = glyph == QStringLiteral("^") ? -1.0 : 1.0;
    QPolygonF arrow;
    arrow << QPointF(c, c + dir * h) << QPointF(c - 1.6 * w, c) << QPointF(c - 0.6 * w, c)
          << QPointF(c - 0.6 * w, c - dir * h) << QPointF(c + 0.6 * w, c - dir * h)
          << QPointF(c + 0.6 * w, c) << QPointF(c + 1.6 * w, c);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow);
    return pixmap;
  }
  QFont font = painter.font();
  font.setBold(true);
  // Longer glyphs get a smaller font to fit the box: at size 32 "K" is 19 pixels high and "PDF"
  // 13.
  font.setPixelSize(
      static_cast<int>(size * (std::char_traits<char>::length(spec.glyph) > 1 ? 0.42 : 0.6)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, QString::fromUtf8(spec.glyph));
  return pixmap;
}

}  // namespace

QIcon BarIcon(BarPicture picture) {
  const PictureSpec spec = SpecOf(picture);
  QIcon fallback;
  for (int size : {16, 24, 32, 48}) fallback.addPixmap(DrawPicture(spec, size));
  // An empty theme name marks a picture that is drawn here on every desktop. The name must not be
  // null, as its first character is read.
  if (spec.theme[0] == '\0') return fallback;
  return QIcon::fromTheme(QString::fromLatin1(spec.theme), fallback);
}

}  // namespace tarnik::app
