/*
 * Decides which serial device a COM number stands for and keeps the user's choices in a small text
 * file. ResolveComPorts gets the devices, the choices and the environment as arguments, and
 * SystemComPorts supplies the system's own. A value from the environment outranks a saved choice,
 * which outranks the order of detection. Loading and saving share the line form COMn=device, and a
 * save replaces the whole file.
 */
#include "serial/com_ports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace {

// Whether the environment's value names device: its node, its by-id name,
// or a link (such as the by-id name) that leads to its node.
bool NamesDevice(const std::string& value, const SerialPortInfo& device) {
  if (value == device.path || (!device.by_id.empty() && value == device.by_id)) return true;
  char resolved[PATH_MAX];
  // realpath follows links and fails when nothing exists at the path, so a value that leads
  // nowhere matches no device here.
  return ::realpath(value.c_str(), resolved) != nullptr && device.path == resolved;
}

// Makes folder and its parents (mode 0700 for the ones made, as for the
// user's configuration).
int MakeFolders(const std::string& folder) {
  // Empty is what a path such as /ports leaves before its slash: the root, which needs no making.
  if (folder.empty()) return 0;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // Parents come first: with only /a there, /a/b/c makes /a/b and then itself.
    if (const int error = MakeFolders(folder.substr(0, slash)); error != 0) return error;
  }
  // EEXIST means the folder appeared after the stat above, for example made by another process,
  // and counts as success.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

std::string AssignmentKey(const SerialPortInfo& device) {
  // The by-id name is preferred because a node such as /dev/ttyUSB0 can go to another device after
  // replugging.
  return device.by_id.empty() ? device.path : device.by_id;
}

std::vector<ComPort> ResolveComPorts(int count, const std::vector<SerialPortInfo>& devices,
                                     const PortAssignments& chosen,
                                     const std::function<std::string(int)>& environment) {
  std::vector<ComPort> ports(count > 0 ? static_cast<std::size_t>(count) : 0);
  // Each pass below covers all numbers before the next begins, so devices claimed by name are gone
  // before free ones are handed out. With devices A and B, and A chosen for COM2, COM1 gets B
  // although A is listed first.
  std::vector<bool> taken(devices.size(), false);
  auto find_device = [&](auto&& matches) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (!taken[i] && matches(devices[i])) return i;
    }
    return std::nullopt;
  };
  auto assign = [&](ComPort& port, std::size_t device, ComSource source) {
    taken[device] = true;
    port.device = devices[device];
    port.path = devices[device].path;
    port.source = source;
  };

  for (int n = 1; n <= count; ++n) {
    ComPort& port = ports[static_cast<std::size_t>(n - 1)];
    port.com = n;
    const std::string value = environment ? environment(n) : std::string();
    if (value.empty()) continue;
    port.path = value;
    port.source = ComSource::kEnvironment;
    if (const auto i =
            find_device([&](const SerialPortInfo& d) { return NamesDevice(value, d); })) {
      // assign() would overwrite path, which must stay the value as given. A value matching no
      // free device keeps its path and source too, so the later passes leave that number alone.
      taken[*i] = true;
      port.device = devices[*i];
    }
  }
  for (ComPort& port : ports) {
    if (port.source != ComSource::kNone) continue;
    const auto choice = chosen.find(port.com);
    if (choice == chosen.end() || choice->second.empty()) continue;
    const std::string& key = choice->second;
    // A choice whose device is absent or already taken leaves source at kNone, so the last pass
    // treats the number as unchosen.
    if (const auto i = find_device([&](const SerialPortInfo& d) {
          return key == d.path || (!d.by_id.empty() && key == d.by_id);
        })) {
      assign(port, *i, ComSource::kChosen);
    }
  }
  for (ComPort& port : ports) {
    if (port.source != ComSource::kNone) continue;
    if (const auto i = find_device([](const SerialPortInfo&) { return true; })) {
      assign(port, *i, ComSource::kDetected);
    }
  }
  return ports;
}

std::string PortAssignmentFile() {
  // A relative value is ignored in favour of HOME. With neither usable the name is empty: loading
  // then gives no choices and saving returns ENOENT.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::string(config) + "/tarnik/ports";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config/tarnik/ports";
  }
  return {};
}

PortAssignments LoadPortAssignments(const std::string& file) {
  PortAssignments assignments;
  if (file.empty()) return assignments;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // "COMn=device"; anything else (comments, a damaged line) is skipped.
    if (line.rfind("COM", 0) != 0) continue;
    const std::size_t equals = line.find('=');
    // "COM12=" has its equals sign at 5, so one or two digits pass, which also keeps n small.
    if (equals == std::string::npos || equals == 3 || equals > 5) continue;
    int n = 0;
    bool digits = true;
    for (std::size_t i = 3; i < equals; ++i) {
      if (line[i] < '0' || line[i] > '9') digits = false;
      n = n * 10 + (line[i] - '0');
    }
    const std::string device = line.substr(equals + 1);
    // COM0 is refused, and of two lines for the same number the later one wins.
    if (digits && n >= 1 && !device.empty()) assignments[n] = device;
  }
  return assignments;
}

int SavePortAssignments(const std::string& file, const PortAssignments& assignments) {
  if (file.empty()) return ENOENT;
  const std::size_t slash = file.rfind('/');
  if (slash != std::string::npos) {
    if (const int error = MakeFolders(file.substr(0, slash)); error != 0) return error;
  }
  std::string text =
      "# COM port numbers chosen in tarnik-decoder (Настройка портов) or tarnik-key ports;\n"
      "# a number not listed takes the next detected device.\n";
  for (const auto& [n, device] : assignments) {
    if (!device.empty()) text += "COM" + std::to_string(n) + "=" + device + "\n";
  }
  // The temporary file lies beside the target because rename replaces a file atomically only
  // within one file system.
  std::string temporary = file + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return errno;
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write may take part of the text, so the loop resumes from done; a return of 0 becomes EIO
    // instead of an endless retry.
    if (put <= 0) {
      error = put < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  // Flushed before the rename, so that the new name does not reach the disk ahead of its content.
  // After an error the rename is skipped and the old file stays.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

std::vector<ComPort> SystemComPorts(int count) {
  return ResolveComPorts(count, ListSerialPorts(), LoadPortAssignments(PortAssignmentFile()),
                         ComEnvironment);
}

ComPort SystemComPort(int n) {
  // The environment decides alone: the opening need not wait for the list.
  if (std::string value = ComEnvironment(n); n >= 1 && !value.empty()) {
    ComPort port;
    port.com = n;
    port.path = std::move(value);
    port.source = ComSource::kEnvironment;
    return port;
  }
  // Must precede the last return: a count below 1 resolves to an empty vector, on which back() is
  // undefined.
  if (n < 1) {
    ComPort none;
    none.com = n;
    return none;
  }
  return SystemComPorts(n).back();
}
