// What COM1, COM2 ... mean on Windows, and the ports this machine has.  Windows
// numbers its ports itself: port n is \\.\COMn (the \\.\ form also reaches
// COM10 and above), unless the environment variable TARNIK_COMn names
// another device, as on Linux.  The ports present are the values of
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which Windows keeps for every serial
// driver; listing opens no device.  No choices are kept by this program
// (Windows keeps the number of each adapter), there is no plug monitor (Fd()
// is -1), and no group gives access to a port.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "serial/open_failure.h"
#include "serial/serial_port_list.h"
#include "serial/win32_text.h"

namespace {

using serial_win32::Narrow;
using serial_win32::Widen;

// n of "COMn" (any case), or 0.
int ComNumberOf(const std::string& name) {
  if (name.size() < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' ||
      (name[2] | 0x20) != 'm') {
    return 0;
  }
  int n = 0;
  for (std::size_t k = 3; k < name.size(); ++k) {
    if (name[k] < '0' || name[k] > '9' || n > 10000) return 0;
    n = n * 10 + (name[k] - '0');
  }
  return n;
}

std::string DevicePathOf(int n) { return "\\\\.\\COM" + std::to_string(n); }

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    wchar_t data[256];
    DWORD name_size = 256;
    DWORD data_size = sizeof data;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, index, name, &name_size, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data), &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    SerialPortInfo port;
    port.name = Narrow(std::wstring_view(data, wcsnlen(data, data_size / sizeof(wchar_t))));
    const int n = ComNumberOf(port.name);
    if (n == 0) continue;
    port.path = DevicePathOf(n);
    // The value's name is the driver's device: \Device\Serial0 for a UART,
    // \Device\VCP0, \Device\Silabser0 or \Device\USBSER000 for USB.
    port.driver = Narrow(std::wstring_view(name, name_size));
    const bool uart = port.driver.find("\\Serial") != std::string::npos;
    port.kind = uart ? SerialPortKind::kUart : SerialPortKind::kUsb;
    ports.push_back(std::move(port));
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), SerialPortOrderLess);
  return ports;
}

bool SerialPortOrderLess(const SerialPortInfo& a, const SerialPortInfo& b) {
  return ComNumberOf(a.name) < ComNumberOf(b.name);
}

bool SerialDeviceNodePresent(const std::string& path) {
  // \\.\COMn is there while Windows has the DOS device COMn.
  std::string name = path;
  if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
  wchar_t target[512];
  return QueryDosDeviceW(Widen(name).c_str(), target, 512) != 0;
}

SerialPortMonitor::SerialPortMonitor() = default;
SerialPortMonitor::~SerialPortMonitor() = default;
int SerialPortMonitor::Fd() const { return -1; }
bool SerialPortMonitor::TakeChanges() { return false; }

std::string AssignmentKey(const SerialPortInfo& device) { return device.path; }

std::vector<ComPort> ResolveComPorts(int count, const std::vector<SerialPortInfo>& devices,
                                     const PortAssignments&,
                                     const std::function<std::string(int)>& environment) {
  std::vector<ComPort> ports;
  for (int n = 1; n <= count; ++n) {
    ComPort port;
    port.com = n;
    const std::string value = environment ? environment(n) : std::string();
    port.path = value.empty() ? DevicePathOf(n) : value;
    port.source = value.empty() ? ComSource::kNone : ComSource::kEnvironment;
    for (const SerialPortInfo& device : devices) {
      if (device.path == port.path) {
        port.device = device;
        if (value.empty()) port.source = ComSource::kDetected;
      }
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

std::string PortAssignmentFile() { return {}; }
PortAssignments LoadPortAssignments(const std::string&) { return {}; }
int SavePortAssignments(const std::string&, const PortAssignments&) { return ENOTSUP; }

std::vector<ComPort> SystemComPorts(int count) {
  return ResolveComPorts(count, ListSerialPorts(), {}, ComEnvironment);
}

ComPort SystemComPort(int n) {
  if (n < 1) {
    ComPort none;
    none.com = n;
    return none;
  }
  // \\.\COMn whether or not it is listed: the opening tells.
  return SystemComPorts(n).back();
}

// Windows has no group of serial port users.
bool GroupFileListsUser(const std::string&, const std::string&, const std::string&) {
  return false;
}

std::string CurrentUserName() {
  wchar_t name[257];
  DWORD size = 257;
  return GetUserNameW(name, &size) && size > 0 ? Narrow(std::wstring_view(name, size - 1)) : "";
}
