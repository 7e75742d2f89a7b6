/*
 * PortSettingsDialog ("  Настройка портов..."): the detected serial devices,
 * and for each of COM1 to COM4 a choice of one of them or "автоматически"
 * (the number takes the next detected device). A choice of a device that is
 * not plugged in now is kept and shown as such. The caller saves
 * Assignments() when the dialog is accepted.
 *
 * GUI thread only.
 */
#pragma once

#include <QDialog>

#include <vector>

#include "serial/com_ports.h"
#include "serial/serial_port_list.h"

class QComboBox;

namespace tarnik::app {

class PortSettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  PortSettingsDialog(std::vector<SerialPortInfo> devices, PortAssignments chosen,
                     QWidget* parent = nullptr);

  // The choices now: a number left automatic is not in the map.
  PortAssignments Assignments() const;
  // The choice of port com (1 to kComPortCount); its objectName is
  // "PortChoice_COMn". Its item 0 is "автоматически", the others carry the
  // device's assignment key as their data.
  QComboBox* Choice(int com) const;

 private:
  std::vector<QComboBox*> choices_;
};

}  // namespace tarnik::app
