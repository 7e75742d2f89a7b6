// TForm_Main: the key reading (read-key command, port events, time-out timer).
// The reading itself is tarnik::KeyReading (reading/key_reading.h); this unit
// gives it the window's effects and routes the port's and the timer's events
// to it.
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QString>
#include <QTimer>

#include "app/Unit_Main.h"
#include "app/archive/archive_service.h"
#include "app/dialogs/prompts.h"
#include "serial/CommPort.h"
#include "serial/com_ports.h"
#include "serial/thread_base.h"

void TForm_Main::InitReading() {
  CommPort1 = std::make_unique<TCommPort>();
  tarnik::ConfigureReaderPort(*CommPort1);
  // A number means what the system's rules make of it when the port opens:
  // the environment, the user's choice, the detected devices.
  CommPort1->SetDeviceResolver([](int n) { return SystemComPort(n).path; });
  CommPort1->OnOpen = [this](TCommPort& sender, int) { CommPort1Open(sender); };
  CommPort1->OnClose = [this](TCommPort& sender) { CommPort1Close(sender); };
  CommPort1->OnDataReceived = [this](TCommPort& sender, std::uint32_t count) {
    CommPort1DataReceived(sender, count);
  };
  Reading = std::make_unique<tarnik::KeyReading>(
      *CommPort1, tarnik::ReadingFlags{TO_Running, TO_Ticks, WaitOpen, WaitReply, WaitPage}, *this);

  // The workers' hand-offs run on the GUI thread from a queued call, which also
  // wakes a wait in processEvents(WaitForMoreEvents).
  SetSynchronizeWakeHook([] {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app, [] { RunPendingSynchronized(); }, Qt::QueuedConnection);
    }
  });
  // The component's own English boxes; the box of a failed opening gets the
  // reason under its text.
  tarnik::app::Prompts& prompts = prompts_;
  SetCommMessageHook(
      [&prompts, this](const std::string& text, const std::string& caption, CommMessageIcon icon) {
        const tarnik::MessageIcon shown = icon == CommMessageIcon::kError
                                              ? tarnik::MessageIcon::kError
                                              : tarnik::MessageIcon::kWarning;
        const QString detail = text == "Can't open COM port" ? PortOpenDetail() : QString();
        if (detail.isEmpty()) {
          prompts.Message(QString::fromStdString(text), QString::fromStdString(caption), shown);
        } else {
          prompts.MessageWithDetail(QString::fromStdString(text), detail,
                                    QString::fromStdString(caption), shown);
        }
      });
}

TForm_Main::~TForm_Main() {
  // The port first, while the window its events reach is whole (closing an
  // open port raises OnClose and may run hand-offs); then the process-wide
  // hooks InitReading installed, since the message hook holds prompts_, which
  // its owner may destroy right after the window.
  CommPort1.reset();
  // The archive's worker before the pages: no reply may reach a page being
  // destroyed.
  archive_.reset();
  SetSynchronizeWakeHook({});
  SetCommMessageHook({});
}

void TForm_Main::dxBarLargeButton_FKeyClick() {
  if (Reading->Running()) return;
  BusyScope busy(*this);
  // The port of the status bar list: index 0..3 is COM1..COM4; a text that is
  // none of them gives -1, port number 0.
  Reading->Run(dxBarCombo_Com->currentIndex() + 1);
}

// WaitOpen := false; the port choice and the read-key and open image file
// commands off.
void TForm_Main::CommPort1Open(TCommPort& /*sender*/) { Reading->PortOpened(); }

// WaitOpen := true; the same five items on again.
void TForm_Main::CommPort1Close(TCommPort& /*sender*/) { Reading->PortClosed(); }

// WaitReply := false; WaitPage := false when exactly 128 bytes wait.
void TForm_Main::CommPort1DataReceived(TCommPort& /*sender*/, std::uint32_t /*count*/) {
  Reading->DataReceived();
}

// While TO_Running: TO_Ticks down to 0, then TO_Running := false.
void TForm_Main::Timer_TOTimer() { Reading->TimerTick(); }

void TForm_Main::SetTimeOutTimerActive(bool active) {
  if (active) {
    Timer_TO->start();
  } else {
    Timer_TO->stop();
  }
}

void TForm_Main::WaitForNextEvent() {
  // Sleeps until an event comes: a port hand-off, a timer tick, a click.
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool TForm_Main::ReadingCancelled() const { return ClosePending(); }

void TForm_Main::AcceptKeyImage(std::span<const std::uint8_t, tarnik::usi::kKeySize> bytes) {
  KeyImage.ReplaceAll(bytes);
  image_source_.clear();  // read from the key
  // Kept before the reports are built: a reading is never only in memory.
  if (KeyImage.SignatureOk()) KeepKeyReading();
  Update();
}
