// TForm_Main: the archive of readings in the window.  Every key read through
// the reader unit is handed to the archive as soon as its image passes the
// signature test (unless "  Сохранять считанные ключи в архив" is off), an
// image opened from a file on "  Добавить в архив"; the texts of the Report
// N1 data dialog follow into the archive's reading.  The archive page lists
// the limiters and their readings and opens a reading as a file is opened.
//
// The archive itself is used only on the ArchiveService's worker: a write
// that fails never loses the reading (the image stays in KeyImage, "В файл"
// stays on) and is told once, in the status bar and in a message box.

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QTabBar>
#include <QTabWidget>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

#include "app/Unit_Main.h"
#include "app/archive/archive_error_text.h"
#include "app/archive/archive_models.h"
#include "app/archive/archive_service.h"
#include "app/dialogs/archive_location_dialog.h"
#include "app/dialogs/archive_push_dialog.h"
#include "app/dialogs/archive_server_fields.h"
#include "app/dialogs/prompts.h"
#include "app/pages/archive_page.h"
#include "app/pages/comparison_page.h"
#include "decoder/key_fingerprint.h"
#include "decoder/reading_comparison.h"

using tarnik::BarItem;
using tarnik::MessageIcon;
namespace archive = tarnik::archive;

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

constexpr const char* kMsgKeyNotArchived =
    "Считанный ключ не удалось сохранить в архиве: %1. Сохраните его в файл.";
constexpr const char* kMsgFileNotArchived = "Образ ключа не удалось сохранить в архиве: %1.";
constexpr const char* kProcessNotArchived = " Ключ не сохранен в архиве";
constexpr const char* kMsgArchiveFailed = "Архив недоступен: %1.";
constexpr const char* kMsgReadingNotOpened = "Показание из архива не удается открыть: %1.";

// The window's source of an archive reading, as image_source_ holds it:
// empty for a key read through the reader unit.
QString ImageSourceOf(const std::string& source) {
  if (source == archive::kReaderUnitSource) return {};
  return QString::fromStdString(source);
}

}  // namespace

void TForm_Main::InitArchive() {
  settings_ = tarnik::app::LoadWindowSettings();
  Clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  archive_ =
      std::make_unique<tarnik::app::ArchiveService>(tarnik::app::EffectiveLocation(settings_));
  dxBarButton_KeepReadings->setChecked(settings_.keep_readings);
}

void TForm_Main::CreateArchivePages() {
  ArchivePage = new tarnik::app::ArchivePage(*archive_);
  cxTabSheet_Archive = ArchivePage;
  cxPageControl_WorkSpace->addTab(cxTabSheet_Archive, U("4 Архив"));
  connect(ArchivePage, &tarnik::app::ArchivePage::ReadingChosen, this,
          &TForm_Main::OpenArchiveReading);
  connect(ArchivePage, &tarnik::app::ArchivePage::Failed, this, &TForm_Main::ShowArchiveError);
  connect(ArchivePage, &tarnik::app::ArchivePage::ComparisonChosen, this,
          &TForm_Main::CompareArchiveReadings);

  ComparisonPage = new tarnik::app::ComparisonPage;
  cxTabSheet_Comparison = ComparisonPage;
  const int index = cxPageControl_WorkSpace->addTab(cxTabSheet_Comparison, U("5 Сравнение"));
  // Hidden (and out of the tab bar's keys) until a comparison is made.
  cxPageControl_WorkSpace->setTabVisible(index, false);
  cxPageControl_WorkSpace->tabBar()->setTabEnabled(index, false);
  connect(ComparisonPage, &tarnik::app::ComparisonPage::BlockRequested, this,
          &TForm_Main::ShowNewerReadingBlock);
  connect(archive_.get(), &tarnik::app::ArchiveService::Changed, this, [this] {
    if (cxPageControl_WorkSpace->currentWidget() == cxTabSheet_Archive) ArchivePage->Refresh();
  });
}

void TForm_Main::KeepKeyReading() {
  archived_sha_.clear();
  if (!settings_.keep_readings) return;
  archive::NewReading reading;
  reading.image = KeyImage;
  reading.read_at = archive::LocalTime(Clock());
  reading.added_by = archive::UserAndHost();
  reading.source = archive::kReaderUnitSource;
  AddToArchive(std::move(reading), kMsgKeyNotArchived);
}

void TForm_Main::dxBarButton_AddArchiveClick() {
  // KeyImage is the image of the reports unless it was rejected.
  if (!KeyImage.SignatureOk()) return;
  archive::NewReading reading;
  reading.image = KeyImage;
  const QFileInfo file(reports_source_);
  // A file's modification time is when it was saved, normally right after
  // its reading; the key's own dates have no year.
  reading.read_at = archive::LocalTime(!reports_source_.isEmpty() && file.exists()
                                           ? file.lastModified().toSecsSinceEpoch()
                                           : Clock());
  reading.added_by = archive::UserAndHost();
  reading.source = reports_source_.isEmpty() ? std::string(archive::kReaderUnitSource)
                                             : reports_source_.toStdString();
  AddToArchive(std::move(reading), kMsgFileNotArchived);
}

void TForm_Main::AddToArchive(archive::NewReading reading, const char* failure_text) {
  const std::string sha = tarnik::KeyFingerprintHex(reading.image);
  archived_sha_ = sha;
  dxBarButton_AddArchive->setEnabled(false);
  archive_->Run<std::vector<archive::AddOutcome>>(
      [reading = std::move(reading)](archive::Archive& store) { return store.Add({reading}); },
      [this, sha, failure_text](const archive::Result<std::vector<archive::AddOutcome>>& outcome) {
        if (!outcome) {
          if (archived_sha_ == sha) {
            archived_sha_.clear();
            dxBarButton_AddArchive->setEnabled(KeyImage.SignatureOk());
          }
          TellArchiveFailure(U(failure_text).arg(tarnik::app::ArchiveErrorReason(outcome.Error())));
          return;
        }
        archive_->NotifyChanged();
      });
}

void TForm_Main::ReportDataAccepted(const QString& crane, const QString& signature) {
  if (archived_sha_.empty()) return;
  const std::string sha = archived_sha_;
  archive_->Run<archive::Done>(
      [sha, crane = crane.toStdString(), signature = signature.toStdString()](
          archive::Archive& store) { return store.SetTyped(sha, crane, signature); },
      [this](const archive::Status& status) {
        if (!status) {
          // The reading's own failure to be added has been told already.
          if (status.Error().code != archive::ArchiveErrorCode::kNotFound) {
            TellArchiveFailure(
                U(kMsgArchiveFailed).arg(tarnik::app::ArchiveErrorReason(status.Error())));
          }
          return;
        }
        archive_->NotifyChanged();
      });
}

void TForm_Main::TellArchiveFailure(const QString& text) {
  TellWhenIdle([this, text] {
    dxBarStatic_NmPrc->setText(U(kProcessNotArchived));
    prompts_.Message(text, U(tarnik::kCaptionError), MessageIcon::kError);
  });
}

void TForm_Main::TellWhenIdle(std::function<void()> tell) {
  // A box opened in the middle of a decoding or a reading would run inside
  // its event processing; it waits until that command has returned.
  if (!Busy()) {
    tell();
    return;
  }
  told_when_idle_.push_back(std::move(tell));
}

void TForm_Main::ShowArchiveError(const archive::ArchiveError& error) {
  const QString text = U(kMsgArchiveFailed).arg(tarnik::app::ArchiveErrorReason(error));
  TellWhenIdle(
      [this, text] { prompts_.Message(text, U(tarnik::kCaptionError), MessageIcon::kError); });
}

void TForm_Main::dxBarButton_KeepReadingsClick() {
  settings_.keep_readings = dxBarButton_KeepReadings->isChecked();
  tarnik::app::SaveWindowSettings(settings_);
}

void TForm_Main::SetArchiveLocation(const QString& location) {
  settings_.archive_location = location;
  tarnik::app::SaveWindowSettings(settings_);
  archive_->SetLocation(tarnik::app::EffectiveLocation(settings_));
  archived_sha_.clear();
  ArchivePage->Refresh();
}

void TForm_Main::dxBarButton_ArchiveLocationClick() {
  // A dialog opened inside a decoding or a reading would hold up its loop.
  if (Busy()) return;
  tarnik::app::ArchiveLocationDialog dialog(*archive_, prompts_, settings_.archive_location, this);
  if (dialog.exec() != QDialog::Accepted) return;
  SetArchiveLocation(dialog.Location());
}

void TForm_Main::dxBarButton_PushArchiveClick() {
  if (Busy()) return;
  // The local archive is the window's own unless that is a server; then the
  // default file, which keys were read into before.
  const std::string own = tarnik::app::EffectiveLocation(settings_);
  const bool own_is_server = tarnik::app::IsServerLocation(QString::fromStdString(own));
  tarnik::app::ArchivePushDialog dialog(
      *archive_, prompts_, own_is_server ? archive::DefaultArchivePath() : own,
      own_is_server ? QString::fromStdString(own) : QString(), this);
  dialog.exec();
}

void TForm_Main::dxBarButton_VArchiveClick() {
  SetWorkSpaceVisible(true);
  const int index = cxPageControl_WorkSpace->indexOf(cxTabSheet_Archive);
  cxPageControl_WorkSpace->setTabVisible(index, true);
  cxPageControl_WorkSpace->tabBar()->setTabEnabled(index, true);
  cxPageControl_WorkSpace->setCurrentWidget(cxTabSheet_Archive);
  CheckViewItemOf(cxTabSheet_Archive);
  ArchivePage->Refresh();
}

void TForm_Main::OpenArchiveReading(const QString& sha256) {
  if (Busy()) return;
  const std::string location = archive::ShownLocation(archive_->Location());
  archive_->Run<archive::StoredReading>(
      [sha = sha256.toStdString()](archive::Archive& store) { return store.Get(sha); },
      [this, location](archive::Result<archive::StoredReading> reading) {
        if (!reading) {
          const QString text =
              U(kMsgReadingNotOpened).arg(tarnik::app::ArchiveErrorReason(reading.Error()));
          TellWhenIdle([this, text] {
            prompts_.Message(text, U(tarnik::kCaptionError), MessageIcon::kError);
          });
          return;
        }
        if (Busy()) return;
        const archive::StoredReading& r = reading.Value();
        const QString caption = QStringLiteral(" ") + QString::fromStdString(location) +
                                QStringLiteral(", ") + tarnik::app::ShownTime(r.info.read_at);
        if (r.image.SignatureOk()) archived_sha_ = r.info.sha256;
        ShowLoadedImage(r.image, ImageSourceOf(r.info.source), caption);
        if (const std::optional<std::size_t> row = std::exchange(block_after_opening_, {}))
          ShowReportTwoRow(*row);
      });
}

void TForm_Main::CompareArchiveReadings(const QString& older_sha256, const QString& newer_sha256) {
  archive_->Run<tarnik::app::ShownComparison>(
      [older = older_sha256.toStdString(), newer = newer_sha256.toStdString()](
          archive::Archive& store) -> archive::Result<tarnik::app::ShownComparison> {
        auto a = store.Get(older);
        if (!a) return a.Error();
        auto b = store.Get(newer);
        if (!b) return b.Error();
        tarnik::ReadingComparison comparison =
            tarnik::CompareReadings(a.Value().image, b.Value().image, {.allow_other_id = true});
        return tarnik::app::ShownComparison{a.Value().info, b.Value().info, std::move(comparison)};
      },
      [this](archive::Result<tarnik::app::ShownComparison> shown) {
        if (!shown) {
          ShowArchiveError(shown.Error());
          return;
        }
        ComparisonPage->SetComparison(std::move(shown.Value()));
        SetWorkSpaceVisible(true);
        const int index = cxPageControl_WorkSpace->indexOf(cxTabSheet_Comparison);
        cxPageControl_WorkSpace->setTabVisible(index, true);
        cxPageControl_WorkSpace->tabBar()->setTabEnabled(index, true);
        cxPageControl_WorkSpace->setCurrentWidget(cxTabSheet_Comparison);
      });
}

void TForm_Main::ShowNewerReadingBlock(std::size_t row) {
  if (!ComparisonPage->Shown()) return;
  const std::string& newer = ComparisonPage->Shown()->newer.sha256;
  if (ReportsFingerprint() == tarnik::GroupFingerprint(newer) && dxBarButton_VRpTwo->isEnabled()) {
    ShowReportTwoRow(row);
    return;
  }
  block_after_opening_ = row;
  OpenArchiveReading(QString::fromStdString(newer));
}
