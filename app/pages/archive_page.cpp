/*
 * Builds the archive page and keeps its widgets in step with replies that arrive later. Refresh
 * loads the limiter list; a new current limiter, a search or a re-sort leads to LimiterSelected,
 * which fills the card from the list already held and queues the readings. List and history
 * requests carry a number, and a reply whose number is outdated is dropped, while loading_ counts
 * requests still out, saves included. Selecting readings only switches buttons; opening and
 * comparing leave the page as signals carrying SHA-256 strings. SaveCard writes the card and then
 * runs Refresh, so what is shown comes from the archive again.
 */
#include "app/pages/archive_page.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/archive/archive_error_text.h"
#include "app/archive/archive_service.h"
#include "app/grid/grid_lines_delegate.h"
#include "app/grid/report_grid.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(U(caption), parent);
  button->setObjectName(U(name));
  // Auto-default matters in a dialog: there Enter in an edit field would press such a button, so
  // it is switched off.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// The order matters: models first, then the grids that take them, then the layouts, and the
// connections last, because they need the grids' selection models. The widgets and models have a
// parent, so Qt deletes them with the page; service_ is only a reference.
ArchivePage::ArchivePage(ArchiveService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("cxTabSheet_Archive"));
  limiter_model_ = new LimiterListModel(this);
  limiter_proxy_ = new LimiterFilterModel(this);
  limiter_proxy_->setSourceModel(limiter_model_);
  reading_model_ = new ReadingListModel(this);

  auto* search_label = new QLabel(U("Поиск:"), this);
  Edit_ArchiveSearch = new QLineEdit(this);
  Edit_ArchiveSearch->setObjectName(QStringLiteral("Edit_ArchiveSearch"));
  Edit_ArchiveSearch->setPlaceholderText(U("номер или название крана"));
  Edit_ArchiveSearch->setClearButtonEnabled(true);
  search_label->setBuddy(Edit_ArchiveSearch);
  Label_ArchiveLocation = new QLabel(this);
  Label_ArchiveLocation->setObjectName(QStringLiteral("Label_ArchiveLocation"));
  Label_ArchiveLocation->setTextInteractionFlags(Qt::TextSelectableByMouse);

  Grid_ArchiveLimiters = MakeReportGrid(this, "Grid_ArchiveLimiters");
  Grid_ArchiveLimiters->setModel(limiter_proxy_);
  // A view does not take ownership of its delegate, so the grid is passed as the delegate's parent
  // to have it deleted with the grid.
  Grid_ArchiveLimiters->setItemDelegate(new GridLinesDelegate(glBoth, Grid_ArchiveLimiters));
  Grid_ArchiveLimiters->setSortingEnabled(true);
  Grid_ArchiveLimiters->sortByColumn(static_cast<int>(LimiterColumn::Id), Qt::AscendingOrder);
  // Interactive mode is what lets the widths set below hold and lets the user drag them; the last
  // column takes the width left over.
  Grid_ArchiveLimiters->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Grid_ArchiveLimiters->horizontalHeader()->setStretchLastSection(true);
  Grid_ArchiveLimiters->setColumnWidth(static_cast<int>(LimiterColumn::Id), 70);
  Grid_ArchiveLimiters->setColumnWidth(static_cast<int>(LimiterColumn::Crane), 130);
  Grid_ArchiveLimiters->setColumnWidth(static_cast<int>(LimiterColumn::Readings), 80);
  Grid_ArchiveLimiters->setColumnWidth(static_cast<int>(LimiterColumn::LastReadAt), 140);

  Grid_ArchiveReadings = MakeReportGrid(this, "Grid_ArchiveReadings");
  Grid_ArchiveReadings->setModel(reading_model_);
  Grid_ArchiveReadings->setItemDelegate(new GridLinesDelegate(glBoth, Grid_ArchiveReadings));
  // Several rows must be selectable here, since CompareSelected needs exactly two.
  Grid_ArchiveReadings->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Grid_ArchiveReadings->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Grid_ArchiveReadings->horizontalHeader()->setStretchLastSection(true);
  Grid_ArchiveReadings->installEventFilter(this);

  Button_OpenReading = MakeButton(this, "Button_OpenReading", "  Открыть");
  Button_CompareWithPrevious =
      MakeButton(this, "Button_CompareWithPrevious", "  Сравнить с предыдущим");
  Button_CompareSelected = MakeButton(this, "Button_CompareSelected", "  Сравнить выбранные");

  auto* card = new QGroupBox(U("Карточка ограничителя"), this);
  card->setObjectName(QStringLiteral("GroupBox_LimiterCard"));
  Edit_CardCrane = new QLineEdit(card);
  Edit_CardCrane->setObjectName(QStringLiteral("Edit_CardCrane"));
  Edit_CardRegistration = new QLineEdit(card);
  Edit_CardRegistration->setObjectName(QStringLiteral("Edit_CardRegistration"));
  Edit_CardNotes = new QPlainTextEdit(card);
  Edit_CardNotes->setObjectName(QStringLiteral("Edit_CardNotes"));
  // Tab leaves the notes instead of typing a tab character, which the tab order set below relies
  // on.
  Edit_CardNotes->setTabChangesFocus(true);
  // Room for three lines plus 12 px for frame and margins: with a font height of 16 the box is 16
  // * 3 + 12 = 60 px high.
  Edit_CardNotes->setFixedHeight(Edit_CardNotes->fontMetrics().height() * 3 + 12);
  Button_SaveCard = MakeButton(card, "Button_SaveCard", "  Сохранить карточку");
  auto* card_layout = new QFormLayout(card);
  card_layout->addRow(U("&Кран:"), Edit_CardCrane);
  card_layout->addRow(U("&Рег. номер:"), Edit_CardRegistration);
  card_layout->addRow(U("&Примечания:"), Edit_CardNotes);
  card_layout->addRow(QString(), Button_SaveCard);

  Label_ArchiveState = new QLabel(this);
  Label_ArchiveState->setObjectName(QStringLiteral("Label_ArchiveState"));

  auto* top = new QHBoxLayout;
  top->addWidget(search_label);
  top->addWidget(Edit_ArchiveSearch, 1);
  top->addSpacing(16);
  top->addWidget(Label_ArchiveLocation, 2);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button_OpenReading);
  buttons->addWidget(Button_CompareWithPrevious);
  buttons->addWidget(Button_CompareSelected);
  buttons->addStretch(1);

  auto* right = new QWidget(this);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->addWidget(Grid_ArchiveReadings, 1);
  right_layout->addLayout(buttons);
  right_layout->addWidget(card);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("Splitter_Archive"));
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(Grid_ArchiveLimiters);
  splitter->addWidget(right);
  // Extra width is shared 2 to 3: a window made 100 px wider gives 40 px to the limiters and 60 px
  // to the readings side.
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  // The limiter list whole beside the readings in a window 1092 px wide.
  splitter->setSizes({520, 560});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(top);
  layout->addWidget(splitter, 1);
  layout->addWidget(Label_ArchiveState);

  // Each call places the second widget right after the first, so the calls must follow the chain
  // from start to end; a new control has to be linked in between its two neighbours.
  setTabOrder(Edit_ArchiveSearch, Grid_ArchiveLimiters);
  setTabOrder(Grid_ArchiveLimiters, Grid_ArchiveReadings);
  setTabOrder(Grid_ArchiveReadings, Button_OpenReading);
  setTabOrder(Button_OpenReading, Button_CompareWithPrevious);
  setTabOrder(Button_CompareWithPrevious, Button_CompareSelected);
  setTabOrder(Button_CompareSelected, Edit_CardCrane);
  setTabOrder(Edit_CardCrane, Edit_CardRegistration);
  setTabOrder(Edit_CardRegistration, Edit_CardNotes);
  setTabOrder(Edit_CardNotes, Button_SaveCard);

  connect(Edit_ArchiveSearch, &QLineEdit::textChanged, limiter_proxy_,
          &LimiterFilterModel::SetSearch);
  // setModel gives a view a new selection model, so these two connections are valid only after it.
  // Setting another model on a grid later would leave them attached to the old selection model.
  connect(Grid_ArchiveLimiters->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &ArchivePage::LimiterSelected);
  connect(Grid_ArchiveReadings->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ArchivePage::ReadingSelectionChanged);
  connect(Grid_ArchiveReadings, &QTableView::doubleClicked, this,
          &ArchivePage::OpenSelectedReading);
  connect(Button_OpenReading, &QPushButton::clicked, this, &ArchivePage::OpenSelectedReading);
  connect(Button_CompareWithPrevious, &QPushButton::clicked, this,
          &ArchivePage::CompareWithPrevious);
  connect(Button_CompareSelected, &QPushButton::clicked, this, &ArchivePage::CompareSelected);
  connect(Button_SaveCard, &QPushButton::clicked, this, &ArchivePage::SaveCard);
  // A search that leaves the selected limiter out selects nothing.
  connect(limiter_proxy_, &QAbstractItemModel::layoutChanged, this, &ArchivePage::LimiterSelected);
  connect(limiter_proxy_, &QAbstractItemModel::rowsRemoved, this, &ArchivePage::LimiterSelected);
  // No selection signal has come yet, so both handlers are run by hand to start with the buttons
  // and the card disabled.
  ReadingSelectionChanged();
  LimiterSelected();
}

// Queues the list and returns at once; the rest happens in the reply. Calling it again before the
// reply is allowed: with requests 4 and 5 both out, only the reply to 5 is shown, whichever
// arrives first.
void ArchivePage::Refresh() {
  Label_ArchiveLocation->setText(
      U("Архив: ") + QString::fromStdString(archive::ShownLocation(service_.Location())));
  Label_ArchiveState->setText(U("Загрузка списка ограничителей..."));
  const unsigned request = ++list_request_;
  ++loading_;
  service_.Run<std::vector<archive::LimiterLine>>(
      [](archive::Archive& archive) { return archive.ListLimiters(); },
      [this, request](archive::Result<std::vector<archive::LimiterLine>> lines) {
        // Counted down before the number is checked, because a dropped reply has arrived too;
        // otherwise Loading() would stay true for good.
        --loading_;
        if (request != list_request_) return;
        if (!lines) {
          ShowFailure(lines.Error());
          return;
        }
        // The selection is remembered by limiter id and read before SetLines, since row numbers
        // mean nothing once the rows are replaced. The count is likewise taken before the lines
        // are moved away.
        const std::optional<std::uint16_t> selected = SelectedLimiter();
        const std::size_t count = lines.Value().size();
        limiter_model_->SetLines(std::move(lines.Value()));
        ShowSuccess();
        Label_ArchiveState->setText(U("Ограничителей в архиве: ") + QString::number(count));
        // SelectLimiter runs LimiterSelected itself when it succeeds. If nothing was selected, or
        // the limiter is gone or hidden by the search, the call here brings the card and readings
        // in line with the current selection.
        if (!selected || !SelectLimiter(*selected)) LimiterSelected();
        emit ListShown();
      });
}

// The grid shows the proxy, so its row is a position after search and sorting and must be mapped
// back: the top row on screen may be row 7 of limiter_model_. Using the grid's row directly would
// pick the wrong limiter.
std::optional<std::uint16_t> ArchivePage::SelectedLimiter() const {
  const QModelIndex current = Grid_ArchiveLimiters->selectionModel()->currentIndex();
  if (!current.isValid()) return std::nullopt;
  const QModelIndex source = limiter_proxy_->mapToSource(current);
  if (!source.isValid()) return std::nullopt;
  return limiter_model_->Line(source.row()).card.id;
}

// Fails, leaving the selection as it was, both when the list lacks the id and when the search
// hides its row, for then the proxy has no index for it.
bool ArchivePage::SelectLimiter(std::uint16_t id) {
  const int row = limiter_model_->RowOf(id);
  if (row < 0) return false;
  const QModelIndex index = limiter_proxy_->mapFromSource(limiter_model_->index(row, 0));
  if (!index.isValid()) return false;
  Grid_ArchiveLimiters->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Grid_ArchiveLimiters->scrollTo(index);
  // Needed when the row was already current, since currentRowChanged is not emitted then. When it
  // was emitted, the history is asked for twice and the first reply is dropped by its number.
  LimiterSelected();
  return true;
}

void ArchivePage::LimiterSelected() {
  const std::optional<std::uint16_t> id = SelectedLimiter();
  const bool any = id.has_value();
  for (QWidget* w : std::initializer_list<QWidget*>{Edit_CardCrane, Edit_CardRegistration,
                                                    Edit_CardNotes, Button_SaveCard})
    w->setEnabled(any);
  if (!any) {
    shown_history_.reset();
    // Taking a new number without sending a request makes a history reply still on its way
    // outdated, so it cannot fill the grid after the selection has gone.
    ++history_request_;
    reading_model_->SetRows({});
    Edit_CardCrane->clear();
    Edit_CardRegistration->clear();
    Edit_CardNotes->clear();
    // Called directly because a model reset clears the selection without emitting
    // selectionChanged; the same holds after the new rows are set in the reply below.
    ReadingSelectionChanged();
    return;
  }
  const archive::LimiterLine& line = limiter_model_->Line(limiter_model_->RowOf(*id));
  Edit_CardCrane->setText(QString::fromStdString(line.card.crane));
  Edit_CardRegistration->setText(QString::fromStdString(line.card.registration));
  Edit_CardNotes->setPlainText(QString::fromStdString(line.card.notes));
  // Another limiter's readings are removed at once, so they never stand beside this card while the
  // reply is awaited. For the same limiter the old rows stay until the new ones replace them,
  // which avoids an empty grid on a refresh.
  if (shown_history_ != id) reading_model_->SetRows({});
  shown_history_ = id;
  const unsigned request = ++history_request_;
  ++loading_;
  const std::uint16_t limiter = *id;
  service_.Run<std::vector<ReadingRow>>(
      [limiter](archive::Archive& archive) -> archive::Result<std::vector<ReadingRow>> {
        auto history = archive.History(limiter, true);
        if (!history) return history.Error();
        return HistoryRows(history.Value());
      },
      [this, request](archive::Result<std::vector<ReadingRow>> rows) {
        --loading_;
        if (request != history_request_) return;
        if (!rows) {
          ShowFailure(rows.Error());
          return;
        }
        reading_model_->SetRows(std::move(rows.Value()));
        ShowSuccess();
        ReadingSelectionChanged();
        emit HistoryShown();
      });
}

// selectedRows promises no order, so the rows are sorted: picking row 5 and then row 2 gives {2,
// 5}. CompareSelected depends on this to tell older from newer. This grid has no proxy, so the
// numbers index reading_model_ directly.
std::vector<int> ArchivePage::SelectedReadingRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : Grid_ArchiveReadings->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Comparing with the previous reading needs a row above, so it stays disabled for row 0. The
// commands repeat these conditions, since they are public slots and a double-click or Enter
// reaches OpenSelectedReading without its button.
void ArchivePage::ReadingSelectionChanged() {
  const std::vector<int> rows = SelectedReadingRows();
  Button_OpenReading->setEnabled(rows.size() == 1);
  Button_CompareWithPrevious->setEnabled(rows.size() == 1 && rows.front() > 0);
  Button_CompareSelected->setEnabled(rows.size() == 2);
}

void ArchivePage::OpenSelectedReading() {
  const std::vector<int> rows = SelectedReadingRows();
  if (rows.size() != 1) return;
  emit ReadingChosen(QString::fromStdString(
      reading_model_->Rows()[static_cast<std::size_t>(rows.front())].info.sha256));
}

void ArchivePage::CompareWithPrevious() {
  const std::vector<int> rows = SelectedReadingRows();
  if (rows.size() != 1 || rows.front() == 0) return;
  const auto& all = reading_model_->Rows();
  // The previous reading is the row above, because rows run oldest first: with row 3 selected, row
  // 2 is sent as the older and row 3 as the newer.
  const auto k = static_cast<std::size_t>(rows.front());
  emit ComparisonChosen(QString::fromStdString(all[k - 1].info.sha256),
                        QString::fromStdString(all[k].info.sha256));
}

void ArchivePage::CompareSelected() {
  const std::vector<int> rows = SelectedReadingRows();
  if (rows.size() != 2) return;
  // The rows are oldest first: the upper one is the older reading.
  const auto& all = reading_model_->Rows();
  emit ComparisonChosen(QString::fromStdString(all[static_cast<std::size_t>(rows[0])].info.sha256),
                        QString::fromStdString(all[static_cast<std::size_t>(rows[1])].info.sha256));
}

void ArchivePage::SaveCard() {
  const std::optional<std::uint16_t> id = SelectedLimiter();
  if (!id) return;
  // The values are taken by position, so their order must match LimiterCard. The card is copied
  // into the request, so typing after the click does not change what is saved.
  archive::LimiterCard card{*id, Edit_CardCrane->text().toStdString(),
                            Edit_CardRegistration->text().toStdString(),
                            Edit_CardNotes->toPlainText().toStdString()};
  Label_ArchiveState->setText(U("Сохранение карточки..."));
  ++loading_;
  // Saves carry no request number: every reply is acted on, as a later save does not make the
  // result of an earlier one irrelevant.
  service_.Run<archive::Done>([card](archive::Archive& archive) { return archive.SaveCard(card); },
                              [this](archive::Status status) {
                                --loading_;
                                if (!status) {
                                  ShowFailure(status.Error());
                                  return;
                                }
                                ShowSuccess();
                                // Reads the list again so that the grid and limiter_model_, from
                                // which the card is filled, hold the saved values.
                                Refresh();
                              });
}

// Installed on the readings grid only. Returning true ends the handling of Enter there, even when
// the selection is not a single row and nothing opens; other events go on as usual.
bool ArchivePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Grid_ArchiveReadings && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      OpenSelectedReading();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The state line is updated for every failure, the signal sent only for the first: three failures
// in a row give three texts and one Failed. The flag is set before emitting, so a failure reported
// from within a handler is not announced again.
void ArchivePage::ShowFailure(const archive::ArchiveError& error) {
  Label_ArchiveState->setText(U("Ошибка архива: ") + ArchiveErrorReason(error));
  if (failure_told_) return;
  failure_told_ = true;
  emit Failed(error);
}

void ArchivePage::ShowSuccess() { failure_told_ = false; }

}  // namespace tarnik::app
