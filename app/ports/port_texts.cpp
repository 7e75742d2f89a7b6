/*
 * Builds the Russian texts about serial ports from the port data and errno values given.
 * PortDescription hands a known device to DeviceDescription, and both failure texts name the port
 * through PortName, so the wording stays alike.
 */
#include "app/ports/port_texts.h"

#include <cstring>

#include "serial/open_failure.h"

namespace tarnik::app {

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// "/dev/ttyUSB0 (COM1)", or "COM3" without a device.
QString PortName(int com, const std::string& path) {
  const QString number = QStringLiteral("COM%1").arg(com);
  if (path.empty()) return number;
  return QString::fromStdString(path) + QStringLiteral(" (") + number + QStringLiteral(")");
}

}  // namespace

QString DeviceDescription(const SerialPortInfo& device) {
  QString name = QString::fromStdString(device.product);
  if (!device.manufacturer.empty()) {
    const QString maker = QString::fromStdString(device.manufacturer);
    // Product "A" by maker "B" gives "A (B)"; a maker without a product stands alone.
    name = name.isEmpty() ? maker : name + QStringLiteral(" (") + maker + QStringLiteral(")");
  }
  if (name.isEmpty()) {
    name = device.kind == SerialPortKind::kUart ? U("встроенный порт")
                                                : QString::fromStdString(device.driver);
  }
  // With no product, maker or driver name the path is the whole text, which avoids a leading
  // comma.
  if (name.isEmpty()) return QString::fromStdString(device.path);
  return name + QStringLiteral(", ") + QString::fromStdString(device.path);
}

QString PortDescription(const ComPort& port) {
  // The source is tested first, so a port with no source never shows a device or path.
  if (port.source == ComSource::kNone) return U("нет устройства");
  if (port.device) return DeviceDescription(*port.device);
  return QString::fromStdString(port.path);
}

QString PortOpenReason(int com, const std::string& path, int error, bool user_in_group) {
  const QString name = PortName(com, path);
  // An empty path is answered before the error is looked at, so the errno value does not matter
  // then.
  if (path.empty()) return name + U(": устройство не подключено");
  switch (ClassifyOpenError(error)) {
    case OpenFailure::kPermission:
      return U("Нет прав на ") + name +
             (user_in_group ? U(". Войдите в систему заново.")
                            : U(". Добавьте пользователя в группу dialout и войдите в систему "
                                "заново."));
    case OpenFailure::kNoDevice:
      return name + U(": устройство не подключено");
    case OpenFailure::kBusy:
      return name + U(": порт занят другой программой");
    case OpenFailure::kNoHardware:
      return name + U(": у порта нет оборудования");
    case OpenFailure::kNone:
    case OpenFailure::kOther:
      break;
  }
  // Other errors get the system's own message, which strerror gives in the locale's encoding,
  // hence fromLocal8Bit.
  return name + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

QString PortLostReason(int com, const std::string& path) {
  return PortName(com, path) + U(": устройство отключено");
}

}  // namespace tarnik::app
