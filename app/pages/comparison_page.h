/*
 * ComparisonPage: the comparison page of the main window ("5 Сравнение"):
 * two readings of one limiter side by side (times, fingerprints, sources),
 * every counter of both with its change (a decreased one in red, with the
 * cause the images tell), Kp and Km of the interval, whether the event log
 * continues, and what the new blocks hold: the overloads as a list (Enter or
 * a double-click asks for that block of Report N2 of the newer reading
 * through BlockRequested) and the counts of sensor faults, control and
 * blocking events.
 *
 * Shows one ReadingComparison made by CompareReadings; the texts are the
 * window's own.  Every control carries the objectName of its member.  GUI
 * thread only.
 */
#pragma once

#include <QWidget>

#include <cstddef>
#include <optional>

#include "archive/archive.h"
#include "decoder/reading_comparison.h"
#include "print/comparison_document.h"

class QLabel;
class QTableWidget;

namespace tarnik::app {

// The two readings compared and the comparison.
struct ShownComparison {
  archive::ReadingInfo older;
  archive::ReadingInfo newer;
  ReadingComparison comparison;
};

class ComparisonPage : public QWidget {
  Q_OBJECT

 public:
  explicit ComparisonPage(QWidget* parent = nullptr);

  void SetComparison(ShownComparison shown);
  const std::optional<ShownComparison>& Shown() const { return shown_; }

  // Rows of Grid_ComparisonCounters, in the order of print::ComparisonLines.
  enum CounterRow : int {
    kRowCyclesQ1,
    kRowCyclesTotal = kRowCyclesQ1 + 5,
    kRowLoadQ1,
    kRowLoadTotal = kRowLoadQ1 + 5,
    kRowMotor,
    kRowBlocks,
    kCounterRows
  };
  static_assert(kCounterRows == static_cast<int>(print::kComparisonLineCount));

  // `Label_ComparisonOlder`, `Label_ComparisonNewer`: the readings' identity.
  QLabel* Label_ComparisonOlder = nullptr;
  QLabel* Label_ComparisonNewer = nullptr;
  // `Grid_ComparisonCounters`: counter, older, newer, change, note.
  QTableWidget* Grid_ComparisonCounters = nullptr;
  // `Label_ComparisonFactors`: Kp and Km of the interval.
  QLabel* Label_ComparisonFactors = nullptr;
  // `Label_ComparisonLog`: whether the event log continues.
  QLabel* Label_ComparisonLog = nullptr;
  // `Grid_ComparisonOverloads`: the new overloads: block, date, time, %.
  QTableWidget* Grid_ComparisonOverloads = nullptr;
  // `Label_ComparisonEvents`: the new sensor faults, control and blocking events.
  QLabel* Label_ComparisonEvents = nullptr;

 signals:
  // row: the block counted from 0, the row of Report N2 of the newer reading.
  void BlockRequested(std::size_t row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RequestBlock(int overload_row);

  std::optional<ShownComparison> shown_;
};

}  // namespace tarnik::app
