/*
 * Turns udev's tty records into a sorted list of ports and reports when tty devices come or go.
 * ListSerialPorts enumerates the subsystem and hands each device to PortOf, which rejects ttys
 * that are not ports and gathers link, driver and USB details through ByIdOf and DriverOf;
 * SerialPortOrderLess then sorts the result. Strings are copied out of libudev before a device is
 * released, so the list outlives its udev context. The monitor holds a context of its own and
 * reports only that something changed, so learning what changed takes a new listing.
 */
#include "serial/serial_port_list.h"

#include <libudev.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>

namespace {

constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";

// libudev answers null for an absent attribute or property, and a std::string must not be built
// from null.
std::string Text(const char* value) { return value != nullptr ? value : ""; }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The kernel's name split into its letters and its trailing number.
std::tuple<std::string_view, unsigned long, std::size_t> NameKey(std::string_view name) {
  // "ttyUSB10" becomes {"ttyUSB", 10, 8}. The length separates equal numbers, so "ttyS1" sorts
  // before "ttyS01". The view points into name, which must outlive the key.
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  unsigned long number = 0;
  for (std::size_t i = digits; i < name.size(); ++i) {
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return {name.substr(0, digits), number, name.size()};
}

// The driver of the port: the first ancestor of the tty that has one. The
// serial-base devices that newer kernels put between a UART and its tty
// ("port", "ctrl") are not the UART's driver.
std::string DriverOf(udev_device* tty) {
  // Parents are borrowed from the tty and are released with it, so they get no unref here.
  for (udev_device* d = udev_device_get_parent(tty); d != nullptr; d = udev_device_get_parent(d)) {
    if (Text(udev_device_get_subsystem(d)) == "serial-base") continue;
    std::string driver = Text(udev_device_get_driver(d));
    if (driver.empty()) driver = Text(udev_device_get_property_value(d, "DRIVER"));
    if (!driver.empty()) return driver;
  }
  return {};
}

std::string ByIdOf(udev_device* tty) {
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(tty)) {
    const std::string link = Text(udev_list_entry_get_name(entry));
    if (StartsWith(link, kByIdFolder)) return link;
  }
  // A database that keeps the links only as the DEVLINKS property.
  const std::string links = Text(udev_device_get_property_value(tty, "DEVLINKS"));
  std::size_t start = 0;
  while (start < links.size()) {
    std::size_t end = links.find(' ', start);
    // The last link has no space after it; taking the full size as its end moves start past the
    // end and stops the loop.
    if (end == std::string::npos) end = links.size();
    const std::string link = links.substr(start, end - start);
    if (StartsWith(link, kByIdFolder)) return link;
    start = end + 1;
  }
  return {};
}

// The port of one tty device, or false for a tty that is not one (virtual
// consoles, pseudo-terminals, placeholder UARTs).
bool PortOf(udev_device* tty, SerialPortInfo& port) {
  port.name = Text(udev_device_get_sysname(tty));
  port.path = Text(udev_device_get_devnode(tty));
  // On false, port may already be partly filled, so callers must discard it.
  if (port.name.empty() || port.path.empty()) return false;
  if (StartsWith(port.name, "ttyUSB")) {
    port.kind = SerialPortKind::kUsb;
  } else if (StartsWith(port.name, "ttyACM")) {
    port.kind = SerialPortKind::kAcm;
  } else {
    // A UART of the kernel's serial core has a `type`; 0 is PORT_UNKNOWN,
    // a port with no chip behind it.
    const char* type = udev_device_get_sysattr_value(tty, "type");
    if (type == nullptr || std::strcmp(type, "0") == 0 || *type == '\0') return false;
    port.kind = SerialPortKind::kUart;
  }
  port.by_id = ByIdOf(tty);
  port.driver = DriverOf(tty);
  if (port.kind != SerialPortKind::kUart) {
    if (udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
      port.manufacturer = Text(udev_device_get_sysattr_value(usb, "manufacturer"));
      port.product = Text(udev_device_get_sysattr_value(usb, "product"));
      port.serial = Text(udev_device_get_sysattr_value(usb, "serial"));
      const std::string vendor = Text(udev_device_get_sysattr_value(usb, "idVendor"));
      const std::string product = Text(udev_device_get_sysattr_value(usb, "idProduct"));
      // Needs both halves, so usb_id is either complete or empty.
      if (!vendor.empty() && !product.empty()) port.usb_id = vendor + ":" + product;
    }
  }
  return true;
}

}  // namespace

bool SerialPortOrderLess(const SerialPortInfo& a, const SerialPortInfo& b) {
  const bool a_uart = a.kind == SerialPortKind::kUart;
  const bool b_uart = b.kind == SerialPortKind::kUart;
  if (a_uart != b_uart) return a_uart;
  // USB and ACM are not told apart by kind: "ttyACM" precedes "ttyUSB" by its letters.
  return std::tuple(NameKey(a.name), a.name) < std::tuple(NameKey(b.name), b.name);
}

std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports;
  udev* context = udev_new();
  if (context == nullptr) return ports;
  if (udev_enumerate* scan = udev_enumerate_new(context)) {
    udev_enumerate_add_match_subsystem(scan, "tty");
    udev_enumerate_scan_devices(scan);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) {
      udev_device* tty = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
      // A device can vanish between the scan and this lookup.
      if (tty == nullptr) continue;
      if (SerialPortInfo port; PortOf(tty, port)) ports.push_back(std::move(port));
      udev_device_unref(tty);
    }
    // The list entries belong to scan, so it is released only after the loop.
    udev_enumerate_unref(scan);
  }
  udev_unref(context);
  std::sort(ports.begin(), ports.end(), SerialPortOrderLess);
  return ports;
}

bool SerialDeviceNodePresent(const std::string& path) {
  struct stat node {};
  // stat follows symbolic links, so a by-id link works as well as the node itself.
  return !path.empty() && ::stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
}

SerialPortMonitor::SerialPortMonitor() : udev_(udev_new()) {
  if (udev_ == nullptr) return;
  // The "udev" source delivers events after udev has processed its rules, unlike the raw "kernel"
  // source.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr) return;
  // The filter goes in before receiving starts, so no other subsystem's events get queued. If
  // either step fails, monitor_ returns to null, which Fd and TakeChanges test.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
}

SerialPortMonitor::~SerialPortMonitor() {
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
}

int SerialPortMonitor::Fd() const {
  return monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1;
}

bool SerialPortMonitor::TakeChanges() {
  if (monitor_ == nullptr) return false;
  bool changed = false;
  // The monitor's socket is non-blocking: receive_device returns null once
  // nothing more waits.
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const std::string action = Text(udev_device_get_action(device));
    // Other actions, such as "change", are read and dropped; left unread they would keep the
    // descriptor readable.
    if (action == "add" || action == "remove") changed = true;
    udev_device_unref(device);
  }
  return changed;
}
