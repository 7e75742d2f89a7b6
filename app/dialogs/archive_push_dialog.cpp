/*
 * Copies readings from a local archive to a server on the worker and shows how far the copy is.
 * Start checks the address, creates the stop flag and hands the push to the service; ShowProgress
 * receives the counts during the push and ShowEnd its result. The flag in stop_ is shared with the
 * worker and doubles as the running state, since Running() only asks whether it exists. Stopping
 * is a request: the worker reads the flag when the push reports its counts, so the dialog stays in
 * its running state until ShowEnd.
 */
#include "app/dialogs/archive_push_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "app/archive/archive_error_text.h"
#include "app/archive/archive_service.h"
#include "app/dialogs/archive_server_fields.h"
#include "app/dialogs/prompts.h"
#include "archive/archive.h"
#include "decoder/decoder_view.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QString N(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }

// "Отправлено: 3, уже были на сервере: 5, осталось: 2" while the push runs,
// "... не отправлено: 2" once it has ended.
QString CountsText(const archive::PushCounts& counts, bool ended) {
  // With a total of 10, 3 copied and 5 already held, 8 are handled and 2 are left. The counts are
  // unsigned, so the comparison below yields 0 where a subtraction would wrap.
  const std::size_t handled = counts.copied + counts.already_held;
  return (ended ? U("Отправлено: %1, уже были на сервере: %2, не отправлено: %3")
                : U("Отправлено: %1, уже были на сервере: %2, осталось: %3"))
      .arg(N(counts.copied), N(counts.already_held),
           N(counts.total > handled ? counts.total - handled : 0));
}

}  // namespace

ArchivePushDialog::ArchivePushDialog(ArchiveService& service, Prompts& prompts, std::string source,
                                     const QString& target, QWidget* parent)
    : QDialog(parent), service_(service), prompts_(prompts), source_(std::move(source)) {
  setObjectName(QStringLiteral("ArchivePushDialog"));
  setWindowTitle(U("Отправить в общий архив"));
  auto* layout = new QVBoxLayout(this);

  auto* form = new QFormLayout;
  Label_PushSource = new QLabel(QString::fromStdString(archive::ShownLocation(source_)), this);
  Label_PushSource->setObjectName(QStringLiteral("Label_PushSource"));
  Label_PushSource->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(U("Из архива:"), Label_PushSource);
  layout->addLayout(form);
  layout->addWidget(new QLabel(U("На сервер PostgreSQL:"), this));
  ServerFields = new ArchiveServerFields(this);
  // Any other location, a file or an empty one, leaves the fields blank for the user to fill in.
  if (IsServerLocation(target)) ServerFields->SetLocation(target);
  layout->addWidget(ServerFields);

  Progress_Push = new QProgressBar(this);
  Progress_Push->setObjectName(QStringLiteral("Progress_Push"));
  // A range of 0 to 1 with value 0 draws an empty bar at rest; 0 to 0 would show the moving busy
  // bar.
  Progress_Push->setRange(0, 1);
  Progress_Push->setValue(0);
  Progress_Push->setFormat(QStringLiteral("%v / %m"));
  layout->addWidget(Progress_Push);
  Label_PushState =
      new QLabel(U("Показания, которых нет на сервере, будут отправлены порциями по %1.")
                     .arg(N(archive::kPushBatch)),
                 this);
  Label_PushState->setObjectName(QStringLiteral("Label_PushState"));
  Label_PushState->setWordWrap(true);
  // Room for the end's sentences from the start: the dialog does not jump.
  Label_PushState->setMinimumHeight(3 * Label_PushState->fontMetrics().lineSpacing());
  Label_PushState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(Label_PushState);

  auto* buttons = new QDialogButtonBox(this);
  Button_StartPush = buttons->addButton(U("&Отправить"), QDialogButtonBox::AcceptRole);
  Button_StartPush->setObjectName(QStringLiteral("Button_StartPush"));
  Button_StopPush = buttons->addButton(U("Пре&рвать"), QDialogButtonBox::ActionRole);
  Button_StopPush->setObjectName(QStringLiteral("Button_StopPush"));
  Button_StopPush->setEnabled(false);
  Button_ClosePush = buttons->addButton(U("&Закрыть"), QDialogButtonBox::RejectRole);
  Button_ClosePush->setObjectName(QStringLiteral("Button_ClosePush"));
  Button_StartPush->setDefault(true);
  layout->addWidget(buttons);
  connect(Button_StartPush, &QPushButton::clicked, this, &ArchivePushDialog::Start);
  connect(Button_StopPush, &QPushButton::clicked, this, &ArchivePushDialog::Stop);
  connect(Button_ClosePush, &QPushButton::clicked, this, &ArchivePushDialog::reject);
}

// The fields are locked during a push because the worker has its own copy of the target. Focus
// moves last, to a button that has just been enabled, since the one that was pressed may now be
// disabled.
void ArchivePushDialog::SetRunning(bool running) {
  ServerFields->setEnabled(!running);
  Button_StartPush->setEnabled(!running);
  Button_StopPush->setEnabled(running);
  Button_ClosePush->setEnabled(!running);
  (running ? Button_StopPush : Button_ClosePush)->setFocus();
}

void ArchivePushDialog::Start() {
  // A second push would replace stop_, and the first could no longer be stopped from here.
  if (Running()) return;
  const QString target = ServerFields->Location();
  Label_PushState->setStyleSheet(QString());
  if (target.isEmpty()) {
    Label_PushState->setText(U("Укажите адрес сервера или его имя."));
    ServerFields->Edit_ServerAddress->setFocus();
    return;
  }
  if (!IsServerLocation(target)) {
    Label_PushState->setText(U("Адрес сервера начинается с postgresql://."));
    ServerFields->Edit_ServerAddress->setFocus();
    return;
  }
  // Counts from an earlier push would otherwise appear in this one's failure text.
  counts_.reset();
  // A new flag for each push, held by shared_ptr, so the worker can still read it if the dialog
  // goes away. From here on Running() is true.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  SetRunning(true);
  Progress_Push->setRange(0, 0);  // busy until the first batch is stored
  Label_PushState->setText(U("Соединение с сервером «") + ServerFields->ShownLocation() +
                           U("»..."));

  QPointer<ArchivePushDialog> self(this);
  ArchiveService* service = &service_;
  // The worker's function takes copies of both locations and of the flag's pointer; self is passed
  // along but tested only inside the function given to Tell.
  service_.RunAside<archive::PushCounts>(
      [service, self, stop = stop_, from = source_,
       to = target.toStdString()]() -> archive::Result<archive::PushCounts> {
        // Both archives are opened on the worker, the source first; the first failure ends the
        // push and is what ShowEnd reports.
        auto source = archive::OpenArchive(from);
        if (!source) return source.Error();
        auto server = archive::OpenArchive(to);
        if (!server) return server.Error();
        return archive::Push(*source.Value(), *server.Value(),
                             [service, self, stop](const archive::PushCounts& so_far) {
                               // This runs on the worker, which must not touch widgets, so the
                               // counts are handed over by value and shown only if the dialog
                               // still exists.
                               service->Tell([self, so_far] {
                                 if (self != nullptr) self->ShowProgress(so_far);
                               });
                               // False asks the push to stop, either for the user or because the
                               // service itself is stopping.
                               return !stop->load() && !service->Stopping();
                             });
      },
      [self, service](const archive::Result<archive::PushCounts>& result) {
        // Told before the dialog is looked at, and after a failure too: batches stored before an
        // error stay on the server, even if the dialog is gone.
        service->NotifyChanged();
        if (self != nullptr) self->ShowEnd(result);
      });
}

void ArchivePushDialog::Stop() {
  if (!Running()) return;
  stop_->store(true);
  Button_StopPush->setEnabled(false);
  // Adds the stopping note to the label at once. Without counts so far, an empty PushCounts is
  // passed.
  ShowProgress(counts_.value_or(archive::PushCounts{}));
}

void ArchivePushDialog::reject() {
  // Closing now would hide the outcome, so the first attempt only asks for a stop; the user closes
  // the dialog after the end is shown.
  if (Running()) {
    Stop();
    return;
  }
  QDialog::reject();
}

void ArchivePushDialog::ShowProgress(const archive::PushCounts& counts) {
  // Without a total the bar stays busy and earlier counts are kept.
  if (counts.total > 0) {
    counts_ = counts;
    Progress_Push->setRange(0, static_cast<int>(counts.total));
    Progress_Push->setValue(static_cast<int>(counts.copied + counts.already_held));
  }
  // Text is built from the stored counts, so a call without a total still shows the last known
  // ones.
  QString text = counts_ ? CountsText(*counts_, false) + QStringLiteral(".") : QString();
  if (stop_ != nullptr && stop_->load()) {
    if (!text.isEmpty()) text += QStringLiteral(" ");
    text += U("Прерывание после сохранения текущей порции...");
  }
  if (!text.isEmpty()) Label_PushState->setText(text);
}

void ArchivePushDialog::ShowEnd(const archive::Result<archive::PushCounts>& result) {
  // Ends the running state first, so that Running() is false for the message box and for whoever
  // receives PushEnded.
  stop_.reset();
  SetRunning(false);
  if (!result) {
    const QString reason = ArchiveErrorReason(result.Error());
    QString text = U("Отправка не удалась: %1.").arg(reason);
    // Present only if some counts were told before the failure; they show what had been handled by
    // then.
    if (counts_) text += QStringLiteral(" ") + CountsText(*counts_, true) + QStringLiteral(".");
    // A maximum of 0 means that no counts came and the bar is still busy; it would go on moving
    // after the end.
    if (Progress_Push->maximum() == 0) Progress_Push->setRange(0, 1);
    Label_PushState->setStyleSheet(QStringLiteral("color: #c00000"));
    Label_PushState->setText(text);
    prompts_.Message(text, U(kCaptionError), MessageIcon::kError);
    emit PushEnded();
    return;
  }
  const archive::PushCounts& counts = result.Value();
  counts_ = counts;
  // An empty archive has a total of 0, which as a range would start the busy bar, so 1 is used.
  Progress_Push->setRange(0, static_cast<int>(counts.total > 0 ? counts.total : 1));
  Progress_Push->setValue(static_cast<int>(counts.copied + counts.already_held));
  QString text = counts.stopped ? U("Отправка прервана. ") : U("Отправка завершена. ");
  text += CountsText(counts, true) + QStringLiteral(".");
  if (counts.stopped) {
    text += U(" Повторная отправка продолжит с этого места.");
  } else if (counts.cards > 0) {
    text += U(" Карточек ограничителей создано или дополнено: %1.").arg(N(counts.cards));
  }
  Label_PushState->setText(text);
  // Emitted last, when the counts, the bar and the text are final.
  emit PushEnded();
}

}  // namespace tarnik::app
