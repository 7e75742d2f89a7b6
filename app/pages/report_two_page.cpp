// ReportTwoPage: the Report N2 grid with its sorting, column filters and the
// filter line under it.
#include "app/pages/report_two_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/dialogs/range_filter_dialog.h"
#include "app/grid/column_filter_proxy.h"
#include "app/grid/grid_lines_delegate.h"
#include "app/grid/report_grid.h"
#include "app/grid/report_table_model.h"
#include "decoder/report_tables.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The two fixed choices of the "%" column.
struct PercentPreset {
  const char* label;
  bool above;
  // Both presets have 100 as the lower end and no upper end, so above alone tells them apart.
  // RangeText words the end as "более" when above is set and as "от" otherwise.
  ColumnRange range() const { return {QStringLiteral("100"), QString(), above}; }
};
constexpr PercentPreset kPercentPresets[] = {{"более 100 %", true}, {"100 % и более", false}};

// A column with more values than this offers a range instead of a check box each.
constexpr qsizetype kMostListedValues = 24;

}  // namespace

ReportTwoPage::ReportTwoPage(ReportTable& table, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cxTabSheet_RpTwo"));

  // Centred cells and captions, columns of at least 64 pixels that share the
  // width and cannot be resized, sorting by a header click, filters from the
  // header's context menu.
  grid_ = MakeReportGrid(this, "cxGrid_RpTwo");
  // The model stands on the window's table and keeps its order. Since only the proxy reorders or
  // hides rows, a model row number is also a table row number, which ShowRow relies on.
  model_ = new ReportTableModel(table, kReportTwoCaptions, kReportTwoColumnNames, true, this);
  model_->setObjectName(QStringLiteral("cxGrid_RpTwoDBTableView1"));
  proxy_ = new ColumnFilterProxyModel(this);
  proxy_->setObjectName(QStringLiteral("RpTwoProxy"));
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(Qt::DisplayRole);
  grid_->setModel(proxy_);
  delegate_ = new GridLinesDelegate(glBoth, grid_);
  grid_->setItemDelegate(delegate_);
  QHeaderView* header = grid_->horizontalHeader();
  header->setMinimumSectionSize(64);
  header->setDefaultAlignment(Qt::AlignCenter);
  header->setSortIndicator(-1, Qt::AscendingOrder);  // the table's own order at first
  // Enabling sorting sorts at once by the header's current indicator, so the section of -1 must be
  // set before this. Otherwise the grid would open sorted by a column.
  grid_->setSortingEnabled(true);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  header->setToolTip(U("Щелчок: сортировка; правая кнопка: фильтр по значению"));
  connect(header, &QHeaderView::customContextMenuRequested, this, &ReportTwoPage::ShowFilterMenu);

  filter_panel_ = new QWidget(this);
  filter_panel_->setObjectName(QStringLiteral("Panel_RpTwoFilter"));
  auto* filter_layout = new QHBoxLayout(filter_panel_);
  filter_layout->setContentsMargins(4, 2, 4, 2);
  filter_label_ = new QLabel(filter_panel_);
  filter_label_->setObjectName(QStringLiteral("Label_RpTwoFilter"));
  clear_filter_ = new QAction(U("Сбросить фильтр"), this);
  clear_filter_->setObjectName(QStringLiteral("Action_ClearRpTwoFilter"));
  clear_filter_->setToolTip(U("Показать все строки отчета N2"));
  auto* clear_button = new QToolButton(filter_panel_);
  clear_button->setObjectName(QStringLiteral("Button_ClearRpTwoFilter"));
  // The button takes its text, tooltip and click from the action, so a click and a direct trigger
  // of the action both reach ClearFilters through the one connection below.
  clear_button->setDefaultAction(clear_filter_);
  filter_layout->addWidget(filter_label_, 1);
  filter_layout->addWidget(clear_button);
  filter_panel_->setVisible(false);
  connect(clear_filter_, &QAction::triggered, this, &ReportTwoPage::ClearFilters);
  connect(proxy_, &ColumnFilterProxyModel::FiltersChanged, this, &ReportTwoPage::UpdateFilterLabel);
  // A new decoding replaces the rows under a filter that stays: recount them.
  connect(proxy_, &QAbstractItemModel::modelReset, this, &ReportTwoPage::UpdateFilterLabel);
  connect(proxy_, &QAbstractItemModel::rowsInserted, this, &ReportTwoPage::UpdateFilterLabel);
  connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &ReportTwoPage::UpdateFilterLabel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(grid_, 1);
  layout->addWidget(filter_panel_);
}

void ReportTwoPage::ClearFilters() { proxy_->ClearAllFilters(); }

void ReportTwoPage::ShowRow(std::size_t row) {
  // The comparison is made in size_t, so a row too large for an int is turned away before the cast
  // below could wrap it.
  if (row >= static_cast<std::size_t>(model_->rowCount())) return;
  const QModelIndex source = model_->index(static_cast<int>(row), 0);
  QModelIndex shown = proxy_->mapFromSource(source);
  if (!shown.isValid()) {
    ClearFilters();
    // The first mapping found nothing, so the row is mapped again now that the filters of all
    // columns are gone.
    shown = proxy_->mapFromSource(source);
  }
  grid_->setCurrentIndex(shown);
  grid_->selectRow(shown.row());
  grid_->scrollTo(shown, QAbstractItemView::PositionAtCenter);
  grid_->setFocus();
}

void ReportTwoPage::ShowFilterMenu(const QPoint& pos) {
  // The logical index is the column number that the filters and ranges are keyed by. It is
  // negative where the header has no section, and then no menu opens.
  const int column = grid_->horizontalHeader()->logicalIndexAt(pos);
  if (column < 0) return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("Menu_RpTwoFilter"));
  QAction* all = menu.addAction(U("(Все)"));
  all->setCheckable(true);
  const auto& filters = proxy_->Filters();
  const auto& ranges = proxy_->Ranges();
  // A column may be narrowed by a value or by a range, so "(Все)" is ticked only when it has
  // neither.
  all->setChecked(!filters.contains(column) && !ranges.contains(column));
  connect(all, &QAction::triggered, this, [this, column] { proxy_->ClearColumnFilter(column); });
  // Remembers that the column's range is one of the presets. The general range item below then
  // stays unticked, so one range does not tick two items.
  bool preset_on = false;
  if (column == static_cast<int>(ColumnIndex(ReportTwoColumn::kPercent))) {
    for (const PercentPreset& preset : kPercentPresets) {
      QAction* item = menu.addAction(U(preset.label));
      item->setCheckable(true);
      const ColumnRange range = preset.range();
      // The contains test comes first because value() returns a default range for a column that
      // has none.
      const bool on = ranges.contains(column) && ranges.value(column) == range;
      preset_on = preset_on || on;
      item->setChecked(on);
      connect(item, &QAction::triggered, this,
              [this, column, range] { proxy_->SetColumnRange(column, range); });
    }
  }
  menu.addSeparator();
  const QStringList values = proxy_->DistinctValues(column);
  // A column with exactly 24 different values still gets a check box for each; the 25th switches
  // it to the range item.
  if (values.size() > kMostListedValues) {
    // Thousands of check boxes would cover the screen: a range instead.
    QAction* range = menu.addAction(U("от … до …"));
    range->setObjectName(QStringLiteral("Action_RpTwoRange"));
    range->setCheckable(true);
    range->setChecked(ranges.contains(column) && !preset_on);
    connect(range, &QAction::triggered, this, [this, column] { AskRange(column); });
  } else {
    for (const QString& value : values) {
      QAction* item = menu.addAction(value);
      item->setCheckable(true);
      // Without the contains test an unfiltered column would tick its empty value, because value()
      // returns an empty string for a missing key.
      item->setChecked(filters.contains(column) && filters.value(column) == value);
      connect(item, &QAction::triggered, this,
              [this, column, value] { proxy_->SetColumnFilter(column, value); });
    }
  }
  // The menu lives on the stack and exec blocks until it closes, so the items and their lambdas
  // last just as long as they can be chosen. The lambdas hold copies of the column, value or
  // range.
  menu.exec(grid_->horizontalHeader()->mapToGlobal(pos));
}

// Has three outcomes: no result from the dialog leaves the filters as they are, a result with both
// ends empty clears the column's filter, and one with at least one end becomes its range.
void ReportTwoPage::AskRange(int column) {
  const QString caption = model_->headerData(column, Qt::Horizontal).toString();
  std::optional<ColumnRange> current;
  // Stays empty when the column has no range, even if it is filtered by a single value, so the
  // dialog can tell "no range yet" from a range.
  if (proxy_->Ranges().contains(column)) current = proxy_->Ranges().value(column);
  const std::optional<ColumnRange> chosen =
      RangeFilterDialog::Choose(caption, proxy_->DistinctValuesInRangeOrder(column), current, this);
  if (!chosen) return;
  if (chosen->from.isEmpty() && chosen->to.isEmpty()) {
    proxy_->ClearColumnFilter(column);
  } else {
    proxy_->SetColumnRange(column, *chosen);
  }
}

// Lists the value filters first and the ranges after them, joined by "; ". The value 0100 in a
// column captioned Блок reads "Блок = «0100»".
QString ReportTwoPage::FilterText() const {
  QStringList parts;
  const auto caption = [this](int column) {
    return model_->headerData(column, Qt::Horizontal).toString();
  };
  const auto& filters = proxy_->Filters();
  for (auto it = filters.cbegin(); it != filters.cend(); ++it) {
    // Both texts go into one arg call, which fills the places in a single pass. With two chained
    // calls, a caption or value containing "%2" would itself be taken for a place to fill.
    parts.push_back(QStringLiteral("%1 = «%2»").arg(caption(it.key()), it.value()));
  }
  const auto& ranges = proxy_->Ranges();
  for (auto it = ranges.cbegin(); it != ranges.cend(); ++it) {
    parts.push_back(caption(it.key()) + QLatin1Char(' ') + RangeText(it.key(), it.value()));
  }
  return parts.join(QStringLiteral("; "));
}

// Names a range of the "%" column that equals a preset by the preset's label, and builds other
// texts from the ends that are set. From 0100 to 0200 without above gives "от «0100» до «0200»";
// with only the upper end it gives "до «0200»".
QString ReportTwoPage::RangeText(int column, const ColumnRange& range) {
  if (column == static_cast<int>(ColumnIndex(ReportTwoColumn::kPercent))) {
    for (const PercentPreset& preset : kPercentPresets) {
      if (preset.range() == range) return U(preset.label);
    }
  }
  QStringList ends;
  if (!range.from.isEmpty()) {
    // The above flag changes only the wording of the lower end, so it has no effect on the text of
    // a range without one.
    ends << (range.above ? U("более «%1»") : U("от «%1»")).arg(range.from);
  }
  if (!range.to.isEmpty()) ends << U("до «%1»").arg(range.to);
  return ends.join(QLatin1Char(' '));
}

// Rebuilds the whole line from the proxy's present state, so it may run on each of the connected
// signals, in whatever order they come.
void ReportTwoPage::UpdateFilterLabel() {
  if (!proxy_->Filtered()) {
    filter_panel_->setVisible(false);
    filter_label_->clear();
    return;
  }
  // The first count is the proxy's rows, the second the model's: 12 rows left of 300 give "(12 из
  // 300)". The filter text is joined on outside arg, so a percent sign in it is not taken for a
  // place to fill.
  filter_label_->setText(
      U("Фильтр: ") + FilterText() +
      QStringLiteral(" (%1 из %2)").arg(proxy_->rowCount()).arg(model_->rowCount()) +
      U(". Экспорт содержит все строки отчета."));
  filter_panel_->setVisible(true);
}

}  // namespace tarnik::app
