// What COM numbering and the reasons a port did not open have in common on
// every system: the devices left over once the COM numbers are given out, the
// TARNIK_COMn variables, and the errno value of a failed open read as a reason.
// The system's own parts (the device list, the default device of a number,
// the kept choices) are in com_ports.cpp and open_failure.cpp on Linux and in
// win32_com_ports.cpp on Windows.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "serial/open_failure.h"

std::vector<SerialPortInfo> UnnumberedPorts(const std::vector<SerialPortInfo>& devices,
                                            const std::vector<ComPort>& ports) {
  std::vector<SerialPortInfo> rest;
  for (const SerialPortInfo& device : devices) {
    bool numbered = false;
    for (const ComPort& port : ports) {
      if (port.device && port.device->path == device.path) numbered = true;
    }
    if (!numbered) rest.push_back(device);
  }
  return rest;
}

std::string ComEnvironment(int n) {
  const std::string variable = "TARNIK_COM" + std::to_string(n);
  const char* value = std::getenv(variable.c_str());
  return value != nullptr ? value : "";
}

OpenFailure ClassifyOpenError(int error) {
  switch (error) {
    case 0:
      return OpenFailure::kNone;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return OpenFailure::kNoDevice;
    case EACCES:
    case EPERM:
      return OpenFailure::kPermission;
    case EBUSY:
      return OpenFailure::kBusy;
    case EIO:
      return OpenFailure::kNoHardware;
    default:
      return OpenFailure::kOther;
  }
}
