/*
 * Lays out the comparison page and fills it from one ShownComparison. SetComparison stores the
 * value in shown_ and writes the labels and both tables from it, taking the counter lines and
 * summary texts from the print functions. The stored copy is needed afterwards: a double-click or
 * Enter in the overload table goes to RequestBlock, which looks the row up in shown_ and emits the
 * block's zero-based row. The table rows and the stored overloads must therefore stay in the same
 * order.
 */
#include "app/pages/comparison_page.h"

#include <QBrush>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/archive/archive_models.h"
#include "app/grid/grid_lines_delegate.h"
#include "decoder/key_fingerprint.h"
#include "print/comparison_document.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// Makes a read-only table with one column for each caption and no rows; callers set the row count
// before placing items, since setItem has no effect outside the table's range.
QTableWidget* MakeTable(QWidget* parent, const char* name, const QStringList& captions) {
  auto* table = new QTableWidget(0, static_cast<int>(captions.size()), parent);
  table->setObjectName(U(name));
  table->setHorizontalHeaderLabels(captions);
  // The grid commands cycle its lines and header like every grid of the window.
  table->setShowGrid(false);
  // The table is the delegate's parent because a view does not own its delegate.
  table->setItemDelegate(new GridLinesDelegate(glBoth, table));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

// The grouped fingerprint in two lines of four groups, so that two readings
// fit side by side in a window 1092 px wide.
QString Wrapped(const QString& grouped) {
  // 71 characters are eight groups of 8 with 7 separators. The middle is then 71 / 2 = 35, exactly
  // the fourth separator: the left part takes characters 0 to 34, the break replaces character 35
  // and the rest starts at 36. Text of another length has no such known middle and is returned
  // unbroken.
  const qsizetype middle = grouped.size() / 2;
  return grouped.size() == 71
             ? grouped.left(middle) + QStringLiteral("<br>") + grouped.mid(middle + 1)
             : grouped;
}

// Gives rich text, so the source is escaped: a < or & in it would otherwise be read as markup.
QString Identity(const char* which, const archive::ReadingInfo& info) {
  return U("<b>") + U(which) + U("</b><br>") + U("Время: ") + ShownTime(info.read_at) +
         U("<br>Источник: ") + ShownSource(info.source).toHtmlEscaped() + U("<br>SHA-256: ") +
         Wrapped(QString::fromStdString(GroupFingerprint(info.sha256)));
}

}  // namespace

ComparisonPage::ComparisonPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cxTabSheet_Comparison"));
  Label_ComparisonOlder = new QLabel(this);
  Label_ComparisonOlder->setObjectName(QStringLiteral("Label_ComparisonOlder"));
  Label_ComparisonNewer = new QLabel(this);
  Label_ComparisonNewer->setObjectName(QStringLiteral("Label_ComparisonNewer"));
  for (QLabel* label : {Label_ComparisonOlder, Label_ComparisonNewer}) {
    label->setTextFormat(Qt::RichText);
    // Ignoring the labels' own width lets the equal stretch factors give each half of the page;
    // otherwise a long source text could widen its side or the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  Grid_ComparisonCounters =
      MakeTable(this, "Grid_ComparisonCounters",
                {U("Счетчик"), U("Старое"), U("Новое"), U("Изменение"), U("Примечание")});
  // The number of counter rows is fixed at 14 (cycles 0 to 5, load 6 to 11, motor 12, blocks 13),
  // so it is set once here and SetComparison only replaces the items.
  Grid_ComparisonCounters->setRowCount(kCounterRows);
  Label_ComparisonFactors = new QLabel(this);
  Label_ComparisonFactors->setObjectName(QStringLiteral("Label_ComparisonFactors"));
  Label_ComparisonLog = new QLabel(this);
  Label_ComparisonLog->setObjectName(QStringLiteral("Label_ComparisonLog"));
  Grid_ComparisonOverloads =
      MakeTable(this, "Grid_ComparisonOverloads", {U("Блок"), U("Дата"), U("Время"), U("%")});
  Grid_ComparisonOverloads->installEventFilter(this);
  Label_ComparisonEvents = new QLabel(this);
  Label_ComparisonEvents->setObjectName(QStringLiteral("Label_ComparisonEvents"));
  Label_ComparisonEvents->setWordWrap(true);

  auto* identity = new QHBoxLayout;
  identity->addWidget(Label_ComparisonOlder, 1);
  identity->addWidget(Label_ComparisonNewer, 1);

  auto* overloads = new QGroupBox(U("Новые перегрузки"), this);
  auto* overloads_layout = new QVBoxLayout(overloads);
  overloads_layout->addWidget(Grid_ComparisonOverloads, 1);
  overloads_layout->addWidget(Label_ComparisonEvents);

  auto* body = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(Grid_ComparisonCounters, 1);
  left->addWidget(Label_ComparisonFactors);
  left->addWidget(Label_ComparisonLog);
  body->addLayout(left, 3);
  body->addWidget(overloads, 2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(identity);
  layout->addLayout(body, 1);

  // The column is ignored: a double-click in any cell asks for the block of that row.
  connect(Grid_ComparisonOverloads, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { RequestBlock(row); });
}

// Can be called repeatedly; each call replaces the earlier comparison entirely. The argument is
// moved into shown_ first, and the reference c points into that member, so it must not be kept
// beyond the next call.
void ComparisonPage::SetComparison(ShownComparison shown) {
  shown_ = std::move(shown);
  const ReadingComparison& c = shown_->comparison;
  Label_ComparisonOlder->setText(Identity("Старое показание", shown_->older));
  Label_ComparisonNewer->setText(Identity("Новое показание", shown_->newer));

  const std::vector<print::ComparisonLine> lines = print::ComparisonLines(c);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const print::ComparisonLine& line = lines[k];
    const QString values[] = {line.name, QString::number(line.older), QString::number(line.newer),
                              QString::number(line.change), line.note};
    for (int column = 0; column < 5; ++column) {
      auto* item = new QTableWidgetItem(values[column]);
      // Columns 1 to 3 hold numbers and are right-aligned so that their digits line up; the name
      // and the note keep the default alignment.
      if (column > 0 && column < 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (line.decreased) item->setForeground(QBrush(Qt::red));
      // The table owns its items and deletes the one it replaces, so nothing from an earlier
      // comparison is left in the row.
      Grid_ComparisonCounters->setItem(static_cast<int>(k), column, item);
    }
  }
  Label_ComparisonFactors->setText(print::FactorsText(c, QLocale().decimalPoint()));
  Label_ComparisonLog->setText(print::LogText(c));
  Label_ComparisonEvents->setText(print::NewEventsText(c));
  // Emptied first, because a comparison without new_blocks skips the filling below and would
  // otherwise keep showing the previous one's overloads.
  Grid_ComparisonOverloads->setRowCount(0);
  if (c.new_blocks) {
    const NewBlocks& n = *c.new_blocks;
    Grid_ComparisonOverloads->setRowCount(static_cast<int>(n.overloads.size()));
    // Row k shows overload k, and RequestBlock relies on that. Sorting this table would break the
    // link unless the overload's index were kept in the items.
    for (std::size_t k = 0; k < n.overloads.size(); ++k) {
      const NewOverload& o = n.overloads[k];
      const QString values[] = {QString::number(o.block_number), QString::fromStdString(o.date),
                                QString::fromStdString(o.time), QString::number(o.percent)};
      for (int column = 0; column < 4; ++column)
        Grid_ComparisonOverloads->setItem(static_cast<int>(k), column,
                                          new QTableWidgetItem(values[column]));
    }
  }
}

// Does nothing before the first comparison, without new blocks, or for a row outside the list,
// including the -1 that currentRow gives when no cell is current. The sign is tested before the
// cast, which would turn -1 into a huge index.
void ComparisonPage::RequestBlock(int overload_row) {
  if (!shown_ || !shown_->comparison.new_blocks || overload_row < 0) return;
  const auto& overloads = shown_->comparison.new_blocks->overloads;
  if (static_cast<std::size_t>(overload_row) >= overloads.size()) return;
  // Block numbers are counted from 1 and the signal's rows from 0, so block 12 is requested as row
  // 11.
  emit BlockRequested(overloads[static_cast<std::size_t>(overload_row)].block_number - 1);
}

// Handles both the main Enter key and the keypad one for the overload table. The key press is
// consumed even if RequestBlock finds nothing to ask for.
bool ComparisonPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Grid_ComparisonOverloads && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RequestBlock(Grid_ComparisonOverloads->currentRow());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarnik::app
