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

#include "app/grid/column_filter_proxy.h"
#include "app/grid/grid_lines_delegate.h"
#include "app/grid/report_grid.h"
#include "app/grid/report_table_model.h"
#include "decoder/report_tables.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

}  // namespace

ReportTwoPage::ReportTwoPage(ReportTable& table, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cxTabSheet_RpTwo"));

  // Centred cells and captions, columns of at least 64 pixels that share the
  // width and cannot be resized, sorting by a header click, filters from the
  // header's context menu.
  grid_ = MakeReportGrid(this, "cxGrid_RpTwo");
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
  if (row >= static_cast<std::size_t>(model_->rowCount())) return;
  const QModelIndex source = model_->index(static_cast<int>(row), 0);
  QModelIndex shown = proxy_->mapFromSource(source);
  if (!shown.isValid()) {
    ClearFilters();
    shown = proxy_->mapFromSource(source);
  }
  grid_->setCurrentIndex(shown);
  grid_->selectRow(shown.row());
  grid_->scrollTo(shown, QAbstractItemView::PositionAtCenter);
  grid_->setFocus();
}

void ReportTwoPage::ShowFilterMenu(const QPoint& pos) {
  const int column = grid_->horizontalHeader()->logicalIndexAt(pos);
  if (column < 0) return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("Menu_RpTwoFilter"));
  QAction* all = menu.addAction(U("(Все)"));
  all->setCheckable(true);
  const auto& filters = proxy_->Filters();
  all->setChecked(!filters.contains(column));
  connect(all, &QAction::triggered, this, [this, column] { proxy_->ClearColumnFilter(column); });
  menu.addSeparator();
  for (const QString& value : proxy_->DistinctValues(column)) {
    QAction* item = menu.addAction(value);
    item->setCheckable(true);
    item->setChecked(filters.contains(column) && filters.value(column) == value);
    connect(item, &QAction::triggered, this,
            [this, column, value] { proxy_->SetColumnFilter(column, value); });
  }
  menu.exec(grid_->horizontalHeader()->mapToGlobal(pos));
}

void ReportTwoPage::UpdateFilterLabel() {
  const auto& filters = proxy_->Filters();
  if (filters.isEmpty()) {
    filter_panel_->setVisible(false);
    filter_label_->clear();
    return;
  }
  QStringList parts;
  for (auto it = filters.cbegin(); it != filters.cend(); ++it) {
    const QString caption = model_->headerData(it.key(), Qt::Horizontal).toString();
    parts.push_back(QStringLiteral("%1 = «%2»").arg(caption, it.value()));
  }
  filter_label_->setText(
      U("Фильтр: ") + parts.join(QStringLiteral("; ")) +
      QStringLiteral(" (%1 из %2)").arg(proxy_->rowCount()).arg(model_->rowCount()) +
      U(". Экспорт содержит все строки отчета."));
  filter_panel_->setVisible(true);
}

}  // namespace tarnik::app
