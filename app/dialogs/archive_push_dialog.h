/*
 * ArchivePushDialog ("  Отправить в общий архив..."): copies the readings of
 * the local archive that a PostgreSQL server lacks onto it, as
 * `tarnik-key archive push` does (archive/push.h), with the readings handed
 * on so far against the archive's whole in a progress bar, and "Прервать",
 * which stops the push once the batch being stored is committed: nothing is
 * half sent, and the next push goes on from there.  The end is told in the
 * dialog: sent, already on the server, not sent (and why).
 *
 * The push runs on the ArchiveService's worker; the dialog and the window go
 * on answering meanwhile.  While it runs the dialog does not close: Esc and
 * the window's close button ask it to stop instead.
 *
 * GUI thread only; the service and the prompts outlive the dialog.
 */
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive_error.h"
#include "archive/push.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnik::app {

class ArchiveServerFields;
class ArchiveService;
class Prompts;

class ArchivePushDialog final : public QDialog {
  Q_OBJECT

 public:
  // source: the local archive, as OpenArchive takes it; target: the server
  // offered (a postgresql:// URI, password included when one was typed in
  // this run), or empty.
  ArchivePushDialog(ArchiveService& service, Prompts& prompts, std::string source,
                    const QString& target, QWidget* parent = nullptr);

  bool Running() const { return stop_ != nullptr; }
  // The counts last told (after each committed batch, and at the end).
  const std::optional<archive::PushCounts>& Counts() const { return counts_; }

  // `Label_PushSource`: the local archive.
  QLabel* Label_PushSource = nullptr;
  ArchiveServerFields* ServerFields = nullptr;
  // `Progress_Push`: readings handled of the local archive's readings.
  QProgressBar* Progress_Push = nullptr;
  // `Label_PushState`: how far the push is, then how it ended.
  QLabel* Label_PushState = nullptr;
  // `Button_StartPush` ("Отправить"), `Button_StopPush` ("Прервать"),
  // `Button_ClosePush` ("Закрыть").
  QPushButton* Button_StartPush = nullptr;
  QPushButton* Button_StopPush = nullptr;
  QPushButton* Button_ClosePush = nullptr;

 signals:
  // The push has ended (done, stopped or failed) and its end is shown.
  void PushEnded();

 public slots:
  void Start();
  void Stop();
  void reject() override;

 private:
  void ShowProgress(const archive::PushCounts& counts);
  void ShowEnd(const archive::Result<archive::PushCounts>& result);
  void SetRunning(bool running);

  ArchiveService& service_;
  Prompts& prompts_;
  std::string source_;
  // Set while a push runs; the worker reads it after each batch.
  std::shared_ptr<std::atomic<bool>> stop_;
  std::optional<archive::PushCounts> counts_;
};

}  // namespace tarnik::app
