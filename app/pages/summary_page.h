/*
 * SummaryPage: the summary tab of the main window.  Shows one KeySummary as
 * PaintSummary draws it, inside a scroll area when the window is small.
 *
 * A click on the overload figure or on the load curve, or Enter while the page
 * has the focus (the peak block), asks for a block of Report N2 through
 * BlockRequested; the window shows it.  On the curve the block is the drawn
 * point nearest the pointer both ways, an overload mark first (CurveBlockAt);
 * hovering over it shows a tooltip with the block's number, date, time and
 * percentage from Report N2's table (SetReportTwo).  The crane text follows
 * Report N1 row 1 through SetCrane.  GUI thread only.
 */
#pragma once

#include <QScrollArea>

#include <cstddef>
#include <optional>

#include "decoder/key_summary.h"
#include "print/summary_painter.h"

namespace tarnik {
class ReportTable;
}

namespace tarnik::app {

// The drawing itself, a widget of the size the figures need.
class SummaryCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit SummaryCanvas(QWidget* parent = nullptr);

  void SetSummary(const KeySummary& summary);
  void SetCrane(const std::string& crane);
  // The Report N2 table the tooltips take their cells from (it must outlive
  // the canvas); a row it does not hold gets the block and percentage only.
  void SetReportTwo(const ReportTable* table) { report_two_ = table; }
  const std::optional<KeySummary>& Summary() const { return summary_; }
  // The tooltip of block row of the load curve: "Блок 0418, 12-05 10:20:30, 131 %".
  QString BlockTip(std::size_t row) const;
  // Where the parts went at the last paint (empty before the first).
  const print::SummaryLayout& Layout() const { return layout_; }

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 signals:
  // row: the block counted from 0, the row of Report N2.
  void BlockRequested(std::size_t row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::optional<KeySummary> summary_;
  const ReportTable* report_two_ = nullptr;
  print::SummaryLayout layout_;
};

class SummaryPage : public QScrollArea {
  Q_OBJECT

 public:
  explicit SummaryPage(QWidget* parent = nullptr);

  SummaryCanvas* Canvas() const { return canvas_; }
  void SetSummary(const KeySummary& summary) { canvas_->SetSummary(summary); }
  void SetCrane(const std::string& crane) { canvas_->SetCrane(crane); }
  void SetReportTwo(const ReportTable* table) { canvas_->SetReportTwo(table); }

 signals:
  void BlockRequested(std::size_t row);

 private:
  SummaryCanvas* canvas_ = nullptr;
};

}  // namespace tarnik::app
