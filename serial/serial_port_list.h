/*
 * The serial devices of this machine, from the system's device database
 * (libudev over /sys/class/tty): USB serial adapters (ttyUSB*), USB ACM
 * devices (ttyACM*) and UARTs that have hardware behind them. The kernel
 * registers placeholder UARTs (ttyS1..ttyS31 of the 8250 driver on most PCs)
 * whether or not a chip is there; their sysfs attribute `type` is 0, and
 * they are left out. Listing reads sysfs and the udev database only: it
 * never opens a device node, so it is safe on any machine.
 *
 * SerialPortMonitor tells when a tty device is plugged in or out (a udev
 * monitor on the netlink socket).
 *
 * Threads: every function may be called from any thread; a monitor belongs
 * to the thread that uses it. Nothing is called back.
 * Errors: a machine whose device database cannot be read (no /sys, no udev
 * context) lists no devices; a monitor that cannot be made has Fd() -1.
 */
#pragma once

#include <string>
#include <vector>

enum class SerialPortKind { kUart, kUsb, kAcm };

struct SerialPortInfo {
  std::string name{};          // the kernel's name: "ttyUSB0"
  std::string path{};          // the device node: "/dev/ttyUSB0"
  std::string by_id{};         // its stable name under /dev/serial/by-id/, or ""
  std::string driver{};        // "cp210x", "cdc_acm", "serial8250", "serial" ...
  std::string manufacturer{};  // USB only, else ""
  std::string product{};       // USB only
  std::string serial{};        // USB only
  std::string usb_id{};        // USB only: vendor:product in hex, "10c4:ea60"
  SerialPortKind kind = SerialPortKind::kUart;

  friend bool operator==(const SerialPortInfo&, const SerialPortInfo&) = default;
};

// The devices in the order that fills COM numbers: UARTs by number first,
// then USB adapters and ACM devices by name (numbers in names compared as
// numbers, so ttyUSB2 comes before ttyUSB10).
std::vector<SerialPortInfo> ListSerialPorts();

// The order of ListSerialPorts.
bool SerialPortOrderLess(const SerialPortInfo& a, const SerialPortInfo& b);

// Whether path names a character device now. A USB adapter's node goes away
// when it is pulled out.
bool SerialDeviceNodePresent(const std::string& path);

class SerialPortMonitor {
 public:
  SerialPortMonitor();
  ~SerialPortMonitor();
  SerialPortMonitor(const SerialPortMonitor&) = delete;
  SerialPortMonitor& operator=(const SerialPortMonitor&) = delete;

  // A descriptor that becomes readable when a tty device came or went; -1
  // when the system gives no monitor.
  int Fd() const;
  // Reads what came in without waiting; true when a tty device was added or
  // removed since the last call.
  bool TakeChanges();

 private:
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
};
