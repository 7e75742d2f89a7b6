/*
 * Draws a key summary and turns mouse and keyboard input on the drawing into requests for a block.
 * Painting fills layout_ with the places of the parts, and the click, cursor and tooltip handlers
 * look the pointer up in it, so they depend on the last paint. Blocks are counted from 0 in these
 * lookups and in BlockRequested. The page around the canvas passes its signal on and scrolls when
 * the canvas does not fit.
 */
#include "app/pages/summary_page.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "decoder/report_table.h"
#include "decoder/report_tables.h"

namespace tarnik::app {

SummaryCanvas::SummaryCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SummaryCanvas"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setToolTip(QString::fromUtf8(
      "Щелчок по перегрузкам или по графику загрузки: этот блок в отчете N2 (Enter: блок "
      "наибольшей загрузки)"));
}

void SummaryCanvas::SetSummary(const KeySummary& summary) {
  summary_ = summary;
  // The old places belong to the previous summary and must not be matched with the new one before
  // the next paint.
  layout_ = {};
  updateGeometry();
  update();
}

void SummaryCanvas::SetCrane(const std::string& crane) {
  // Before the first summary there is nothing to hold the crane text, so it is dropped.
  if (!summary_ || summary_->crane == crane) return;
  summary_->crane = crane;
  update();
}

QSize SummaryCanvas::minimumSizeHint() const {
  // Below this the scroll area scrolls: the figures would be too small to read.
  const int height = summary_ ? static_cast<int>(print::SummaryMinimumHeight(*summary_, font())) + 1
                              : 30 * fontMetrics().height();
  return {860, height};
}

QSize SummaryCanvas::sizeHint() const { return minimumSizeHint(); }

void SummaryCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!summary_) {
    // WA_OpaquePaintEvent promises that the widget paints all its pixels, so even an empty canvas
    // has to be filled here.
    painter.fillRect(rect(), Qt::white);
    return;
  }
  layout_ = print::PaintSummary(painter, QRectF(rect()), *summary_, font());
  if (hasFocus() && !layout_.overload_link.isNull()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(layout_.overload_link.adjusted(-2, 0, 2, 0));
  }
}

void SummaryCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !summary_) {
    QWidget::mousePressEvent(event);
    return;
  }
  if (const auto row = print::BlockAt(layout_, *summary_, event->position()))
    emit BlockRequested(*row);
}

void SummaryCanvas::mouseMoveEvent(QMouseEvent* event) {
  const bool over = summary_ && print::BlockAt(layout_, *summary_, event->position()).has_value();
  setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QWidget::mouseMoveEvent(event);
}

QString SummaryCanvas::BlockTip(std::size_t row) const {
  if (!summary_) return {};
  const auto& points = summary_->load_points;
  // The binary search needs load_points in ascending order of block. With points at blocks 0, 10
  // and 20, row 10 is on the curve; row 12 finds the point at 20, which does not match and gives
  // no percentage.
  const auto point =
      std::lower_bound(points.begin(), points.end(), row,
                       [](const LoadPoint& p, std::size_t block) { return p.block < block; });
  const bool on_curve = point != points.end() && point->block == row;
  const auto cell = [this, row](ReportTwoColumn column) {
    if (report_two_ == nullptr || row >= report_two_->RecordCount()) return QString();
    const std::string_view text = report_two_->GetValue(row, ColumnIndex(column));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  };
  QString block = cell(ReportTwoColumn::kBlock);
  // Without a table cell the number comes from the row, counted from 1: row 417 becomes "418".
  if (block.isEmpty()) block = QString::number(row + 1);
  QString percent = cell(ReportTwoColumn::kPercent);
  if (percent.isEmpty() && on_curve) percent = QString::number(point->percent);
  QStringList parts{QString::fromUtf8("Блок ") + block};
  const QString when = QStringList{cell(ReportTwoColumn::kDate), cell(ReportTwoColumn::kTime)}.join(
      QLatin1Char(' '));
  // Two empty cells join to a single space, so the trimmed text decides whether there is a date or
  // time to show.
  if (!when.trimmed().isEmpty()) parts << when.trimmed();
  if (!percent.isEmpty()) parts << percent + QStringLiteral(" %");
  return parts.join(QStringLiteral(", "));
}

bool SummaryCanvas::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && summary_) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const auto row = print::CurveBlockAt(layout_, *summary_, help->pos())) {
      // The tip goes when the pointer moves on: the next rest names the
      // block under it then.
      QToolTip::showText(help->globalPos(), BlockTip(*row), this,
                         QRect(help->pos() - QPoint(2, 2), QSize(5, 5)));
      return true;
    }
  }
  // Away from the curve this shows the general tooltip set in the constructor.
  return QWidget::event(event);
}

void SummaryCanvas::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                     event->key() == Qt::Key_Space;
  if (enter && summary_ && summary_->peak) {
    // block_number counts from 1 and the signal from 0, so peak block 418 is sent as 417.
    emit BlockRequested(summary_->peak->block_number - 1);
    return;
  }
  QWidget::keyPressEvent(event);
}

SummaryPage::SummaryPage(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("SummaryPage"));
  canvas_ = new SummaryCanvas;
  setWidget(canvas_);
  // The canvas grows with the view but not below its minimum size hint, where the scroll bars take
  // over.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  connect(canvas_, &SummaryCanvas::BlockRequested, this, &SummaryPage::BlockRequested);
}

}  // namespace tarnik::app
