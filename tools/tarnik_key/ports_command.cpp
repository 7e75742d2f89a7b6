// tarnik-key ports: the serial devices of this machine and the COM number
// each one is behind (serial/com_ports.h gives the rules).
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "tools/common/option_parser.h"
#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

namespace {

constexpr const char* kPortsUsage =
    "usage: tarnik-key ports [--json]\n"
    "\n"
    "Lists the serial devices of this machine (USB serial adapters, USB ACM\n"
    "devices and built-in ports that have hardware) and which of COM1 to COM4\n"
    "each one is behind now, as the program and 'tarnik-key read --port N' would\n"
    "open them. Listing opens no device.\n";

// The key names and source words listed here repeat what JsonLine and SourceName write, so a
// change to either has to be made here too.
constexpr const char* kPortsEpilogue =
    "A number is, in this order: the device in $TARNIK_COMn; the device chosen\n"
    "for it in the program's \"  Настройка портов...\" dialog, while that device\n"
    "is plugged in; else the next detected device (built-in ports by number,\n"
    "then USB and ACM devices by name). The choices are kept in\n"
    "$XDG_CONFIG_HOME/tarnik/ports (~/.config/tarnik/ports).\n"
    "\n"
    "With --json each line is one object with the keys com (1 to 4, or null\n"
    "for a device behind no number), path, by_id, driver, manufacturer,\n"
    "product, serial, usb_id (null when unknown) and source (\"environment\",\n"
    "\"chosen\" or \"detected\").\n";

// The words are part of the --json output. kNone shares a case with kDetected only to complete the
// switch: RunPorts skips such ports before a line is made for them.
const char* SourceName(ComSource source) {
  switch (source) {
    case ComSource::kEnvironment:
      return "environment";
    case ComSource::kChosen:
      return "chosen";
    case ComSource::kDetected:
    case ComSource::kNone:
      break;
  }
  return "detected";
}

nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// One device as a JSON line. A com of 0 stands for a device behind no number and is written as
// null. The keys come out in the order they are assigned, since ordered_json keeps it.
std::string JsonLine(int com, const std::string& path, const SerialPortInfo* device,
                     ComSource source) {
  nlohmann::ordered_json j;
  j["com"] = com > 0 ? nlohmann::ordered_json(com) : nlohmann::ordered_json(nullptr);
  j["path"] = path;
  // Without a device the descriptive keys are read from this blank entry and become null, so each
  // line has the same set of keys.
  const SerialPortInfo none;
  const SerialPortInfo& d = device != nullptr ? *device : none;
  j["by_id"] = TextOrNull(d.by_id);
  j["driver"] = TextOrNull(d.driver);
  j["manufacturer"] = TextOrNull(d.manufacturer);
  j["product"] = TextOrNull(d.product);
  j["serial"] = TextOrNull(d.serial);
  j["usb_id"] = TextOrNull(d.usb_id);
  j["source"] = SourceName(source);
  // With the replace handler, bytes that are not UTF-8 in a device's strings become U+FFFD; the
  // default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// "CP2102 USB to UART Bridge Controller (Silicon Labs), cp210x, 10c4:ea60, serial 0001"
std::string Description(const SerialPortInfo& d) {
  std::string text = d.product;
  // A manufacturer without a product stands alone, without parentheses.
  if (!d.manufacturer.empty()) text += text.empty() ? d.manufacturer : " (" + d.manufacturer + ")";
  // Empty parts leave no stray comma: a device with only driver cp210x and serial 0001 gives
  // "cp210x, serial 0001".
  for (const std::string& part :
       {d.driver, d.usb_id, d.serial.empty() ? std::string() : "serial " + d.serial}) {
    if (part.empty()) continue;
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

// The number is both the label and the end of the variable's name: COM2 set by the environment
// shows "($TARNIK_COM2)".
std::string TextLines(const std::string& number, const std::string& path,
                      const SerialPortInfo* device, ComSource source) {
  std::string line = number + "  " + path;
  if (source == ComSource::kEnvironment) line += "  ($TARNIK_" + number + ")";
  if (source == ComSource::kChosen) line += "  (chosen)";
  if (device != nullptr) {
    if (const std::string description = Description(*device); !description.empty()) {
      line += "  " + description;
    }
  }
  line += "\n";
  // Six blanks put the by_id name under the path: four for the number, two for the gap.
  if (device != nullptr && !device->by_id.empty()) line += "      " + device->by_id + "\n";
  return line;
}

}  // namespace

int RunPorts(const std::vector<std::string>& args) {
  bool json = false;
  OptionParser parser("tarnik-key ports", kPortsUsage, kPortsEpilogue);
  parser.Flag("json", 0, "one JSON object per device and line (JSON Lines)", json);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse(args, operands)) return *status;
  if (!operands.empty()) return parser.UsageError("unexpected argument '" + operands[0] + "'");

  // One listing serves both the numbered ports and the leftover devices, so the two parts of the
  // output agree even if a device is plugged in meanwhile.
  const std::vector<SerialPortInfo> devices = ListSerialPorts();
  const std::vector<ComPort> ports = ResolveComPorts(
      kComPortCount, devices, LoadPortAssignments(PortAssignmentFile()), ComEnvironment);
  std::string out;
  for (const ComPort& port : ports) {
    const SerialPortInfo* device = port.device ? &*port.device : nullptr;
    const std::string number = "COM" + std::to_string(port.com);
    // A number without a device is shown in the text only; --json leaves it out.
    if (port.source == ComSource::kNone) {
      if (!json) out += number + "  no device\n";
      continue;
    }
    out += json ? JsonLine(port.com, port.path, device, port.source)
                : TextLines(number, port.path, device, port.source);
  }
  // The label is padded to the width of "COM1" so that the paths line up.
  for (const SerialPortInfo& device : UnnumberedPorts(devices, ports)) {
    out += json ? JsonLine(0, device.path, &device, ComSource::kDetected)
                : TextLines("-   ", device.path, &device, ComSource::kDetected);
  }
  // The text may still be in stdio's buffer after fputs, so a full disk can show only at the
  // flush.
  if (std::fputs(out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fputs("tarnik-key ports: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace tarnik::cli
