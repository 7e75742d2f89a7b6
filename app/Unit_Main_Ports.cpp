// TForm_Main: what each COM number means now. The port list of the status bar
// and the "  Номер порта" menu show the device behind each number beside the
// item's own text; the lists are made afresh when they open and when a
// device is plugged in or out. "  Настройка портов..." puts a device behind a
// number. A port that did not open, or whose device went away during a
// reading, gives the reason under the reading's message.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSocketNotifier>

#include <cstring>
#include <vector>

#include "app/Unit_Main.h"
#include "app/dialogs/port_settings_dialog.h"
#include "app/dialogs/prompts.h"
#include "app/ports/port_combo_box.h"
#include "app/ports/port_menu_style.h"
#include "app/ports/port_texts.h"
#include "serial/CommPort.h"
#include "serial/com_ports.h"
#include "serial/open_failure.h"
#include "serial/serial_port_list.h"

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

}  // namespace

void TForm_Main::InitPorts() {
  new tarnik::app::PortMenuStyle(dxBarSubItem_SelCom);
  connect(dxBarSubItem_SelCom, &QMenu::aboutToShow, this, &TForm_Main::RefreshPortLists);
  if (auto* combo = qobject_cast<tarnik::app::PortComboBox*>(dxBarCombo_Com)) {
    connect(combo, &tarnik::app::PortComboBox::aboutToShowPopup, this,
            &TForm_Main::RefreshPortLists);
  }
  port_monitor_ = std::make_unique<SerialPortMonitor>();
  if (port_monitor_->Fd() >= 0) {
    auto* notifier = new QSocketNotifier(port_monitor_->Fd(), QSocketNotifier::Read, this);
    notifier->setObjectName(QStringLiteral("PortMonitor"));
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      if (port_monitor_->TakeChanges()) RefreshPortLists();
    });
  }
  RefreshPortLists();
}

void TForm_Main::RefreshPortLists() {
  const std::vector<ComPort> ports = SystemComPorts(kComPortCount);
  QAction* items[] = {dxBarButton_Com1, dxBarButton_Com2, dxBarButton_Com3, dxBarButton_Com4};
  for (int i = 0; i < kComPortCount; ++i) {
    const ComPort& port = ports[static_cast<std::size_t>(i)];
    const QString detail = tarnik::app::PortDescription(port);
    if (i < dxBarCombo_Com->count()) {
      dxBarCombo_Com->setItemData(i, detail, tarnik::app::kPortDetailRole);
      dxBarCombo_Com->setItemData(i, port.path.empty() ? detail : QString::fromStdString(port.path),
                                  Qt::ToolTipRole);
    }
    items[i]->setProperty(tarnik::app::kPortDetailProperty, detail);
  }
  // The menu measures its items again when it is next shown.
  dxBarSubItem_SelCom->update();
}

void TForm_Main::dxBarButton_SetPortsClick() {
  const std::string file = PortAssignmentFile();
  tarnik::app::PortSettingsDialog dialog(ListSerialPorts(), LoadPortAssignments(file), this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (const int error = SavePortAssignments(file, dialog.Assignments()); error != 0) {
    prompts_.MessageWithDetail(U("Не удается сохранить настройку портов !"),
                               QString::fromStdString(file.empty() ? std::string("$HOME") : file) +
                                   QStringLiteral(": ") +
                                   QString::fromLocal8Bit(std::strerror(error)),
                               U(tarnik::kCaptionError), tarnik::MessageIcon::kError);
  }
  RefreshPortLists();
}

QString TForm_Main::PortOpenDetail() const {
  if (!CommPort1 || CommPort1->OpenError() == 0) return {};
  return tarnik::app::PortOpenReason(
      CommPort1->ComNumber(), CommPort1->DevicePath(), CommPort1->OpenError(),
      GroupFileListsUser(kSystemGroupFile, kSerialPortGroup, CurrentUserName()));
}

QString TForm_Main::ReadingMessageDetail(const std::string& text) const {
  if (!CommPort1) return {};
  if (text == tarnik::kMsgCannotOpenPort) return PortOpenDetail();
  // An adapter pulled out during the reading: its node is gone.
  if (text == tarnik::kMsgLinkError && !CommPort1->DevicePath().empty() &&
      !SerialDeviceNodePresent(CommPort1->DevicePath())) {
    return tarnik::app::PortLostReason(CommPort1->ComNumber(), CommPort1->DevicePath());
  }
  return {};
}
