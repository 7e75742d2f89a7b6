/*
 * ArchivePage: the archive page of the main window ("4 Архив").
 *
 * The limiters in the archive (a grid over LimiterListModel, sortable, with a
 * search box for the number or the crane name), the readings of the limiter
 * selected (oldest first, flags where a counter decreased or the event log
 * was rewritten since the reading before), the limiter card (crane name,
 * registration number and notes, editable) and the two comparison commands.
 * Opening a reading (double-click or Enter on it) and comparing two are asked
 * of the window through ReadingChosen and ComparisonChosen.
 *
 * The lists come from the archive through the ArchiveService: Refresh queues
 * the limiter list, a selection queues that limiter's history; each arrives
 * from the event loop, so the window never waits for them.  A failure is
 * shown on the page's state line and told once through Failed until the next
 * success.  Every control carries the objectName of its member.
 *
 * GUI thread only; the service must outlive the page's requests (the window
 * destroys the service before its pages).
 */
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "app/archive/archive_models.h"
#include "archive/archive_error.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace tarnik::app {

class ArchiveService;
class GridLinesDelegate;

class ArchivePage : public QWidget {
  Q_OBJECT

 public:
  explicit ArchivePage(ArchiveService& service, QWidget* parent = nullptr);

  // Asks for the limiter list again (the selection is kept where it can be).
  void Refresh();
  // True while a list or a history asked for has not arrived.
  bool Loading() const { return loading_ > 0; }

  // The limiter selected (through the search and sorting), if any.
  std::optional<std::uint16_t> SelectedLimiter() const;
  // Selects limiter id when the list holds it.
  bool SelectLimiter(std::uint16_t id);

  LimiterListModel* LimiterModel() const { return limiter_model_; }
  LimiterFilterModel* LimiterProxy() const { return limiter_proxy_; }
  ReadingListModel* ReadingModel() const { return reading_model_; }

  // `Edit_ArchiveSearch`: the search box (number or crane name).
  QLineEdit* Edit_ArchiveSearch = nullptr;
  // `Grid_ArchiveLimiters`: the limiters.
  QTableView* Grid_ArchiveLimiters = nullptr;
  // `Grid_ArchiveReadings`: the readings of the limiter selected.
  QTableView* Grid_ArchiveReadings = nullptr;
  // `Button_CompareWithPrevious`: "  Сравнить с предыдущим".
  QPushButton* Button_CompareWithPrevious = nullptr;
  // `Button_CompareSelected`: "  Сравнить выбранные" (two readings selected).
  QPushButton* Button_CompareSelected = nullptr;
  // `Button_OpenReading`: "  Открыть" the reading selected.
  QPushButton* Button_OpenReading = nullptr;
  // The limiter card: `Edit_CardCrane`, `Edit_CardRegistration`,
  // `Edit_CardNotes`, saved by `Button_SaveCard`.
  QLineEdit* Edit_CardCrane = nullptr;
  QLineEdit* Edit_CardRegistration = nullptr;
  QPlainTextEdit* Edit_CardNotes = nullptr;
  QPushButton* Button_SaveCard = nullptr;
  // `Label_ArchiveLocation`: which archive is shown.
  QLabel* Label_ArchiveLocation = nullptr;
  // `Label_ArchiveState`: what the page is doing, or why it failed.
  QLabel* Label_ArchiveState = nullptr;

 signals:
  // Open this reading (its 64 hex digits) as a file is opened.
  void ReadingChosen(const QString& sha256);
  // Compare these two readings, the older first.
  void ComparisonChosen(const QString& older_sha256, const QString& newer_sha256);
  // A request failed; told once until a request succeeds again.
  void Failed(const archive::ArchiveError& error);
  // The limiter list has arrived and is shown.
  void ListShown();
  // The readings of the selected limiter have arrived and are shown.
  void HistoryShown();

 public slots:
  void OpenSelectedReading();
  void CompareWithPrevious();
  void CompareSelected();
  void SaveCard();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LimiterSelected();
  void ReadingSelectionChanged();
  void ShowFailure(const archive::ArchiveError& error);
  void ShowSuccess();
  // The selected readings' rows in the model, in order.
  std::vector<int> SelectedReadingRows() const;

  ArchiveService& service_;
  LimiterListModel* limiter_model_ = nullptr;
  LimiterFilterModel* limiter_proxy_ = nullptr;
  ReadingListModel* reading_model_ = nullptr;
  int loading_ = 0;
  // Replies of an earlier request than the latest are dropped.
  unsigned list_request_ = 0;
  unsigned history_request_ = 0;
  bool failure_told_ = false;
  std::optional<std::uint16_t> shown_history_;
};

}  // namespace tarnik::app
