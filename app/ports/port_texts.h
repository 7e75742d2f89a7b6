/*
 * The window's texts about serial ports: what a COM number means now (shown
 * beside the number in the port list, the "  Номер порта" menu and the port
 * dialog) and why a port did not open or was lost (the informative text of
 * the reading's message boxes). The serial layer gives the facts (the port
 * list, the resolved port, the errno value); the sentences are made here.
 *
 * Pure functions; GUI thread or any other.
 */
#pragma once

#include <QString>

#include <string>

#include "serial/com_ports.h"

namespace tarnik::app {

// "CP2102 USB to UART Bridge Controller (Silicon Labs), /dev/ttyUSB0";
// "встроенный порт, /dev/ttyS0"; "нет устройства".
QString PortDescription(const ComPort& port);
// The same for a listed device.
QString DeviceDescription(const SerialPortInfo& device);

// Why port com did not open at path ("" when the number had no device) with
// the errno value error. user_in_group: the group file already lists the user
// in the serial ports' group, who then only has to log in again.
QString PortOpenReason(int com, const std::string& path, int error, bool user_in_group);

// The port's device went away during the reading.
QString PortLostReason(int com, const std::string& path);

}  // namespace tarnik::app
