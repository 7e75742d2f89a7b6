// Device descriptions for the umockdev testbeds of the port list tests, in the
// format umockdev-record writes (one paragraph a device, from the tty up to
// the USB device). Each names its sysfs path (kSys...) so that a test can
// remove it again.
#pragma once

#include <initializer_list>
#include <string>

namespace port_testbed {

// A CP2102 adapter on the cp210x driver.
inline constexpr const char* kCp210xSys =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
inline constexpr const char* kCp210x =
    R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0
N: ttyUSB0
E: DEVNAME=/dev/ttyUSB0
E: MAJOR=188
E: MINOR=0
E: SUBSYSTEM=tty
E: DEVLINKS=/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0 /dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0
A: dev=188:0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0
E: DRIVER=cp210x
E: SUBSYSTEM=usb-serial
A: port_number=0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0
E: DEVTYPE=usb_interface
E: DRIVER=cp210x
E: SUBSYSTEM=usb
A: bInterfaceClass=ff
A: bInterfaceNumber=00

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
A: idProduct=ea60
A: idVendor=10c4
A: manufacturer=Silicon Labs
A: product=CP2102 USB to UART Bridge Controller
A: serial=0001
)";

// The same adapter plugged into another socket, where it came back as ttyUSB1.
inline constexpr const char* kCp210xReplugged =
    R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB1/tty/ttyUSB1
N: ttyUSB1
E: DEVNAME=/dev/ttyUSB1
E: MAJOR=188
E: MINOR=1
E: SUBSYSTEM=tty
E: DEVLINKS=/dev/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0 /dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0
A: dev=188:1

P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB1
E: DRIVER=cp210x
E: SUBSYSTEM=usb-serial
A: port_number=0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0
E: DEVTYPE=usb_interface
E: DRIVER=cp210x
E: SUBSYSTEM=usb

P: /devices/pci0000:00/0000:00:14.0/usb1/1-4
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
A: idProduct=ea60
A: idVendor=10c4
A: manufacturer=Silicon Labs
A: product=CP2102 USB to UART Bridge Controller
A: serial=0001
)";

// A USB ACM device (an Arduino Uno) on cdc_acm: the tty hangs off the interface.
inline constexpr const char* kCdcAcmSys =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0";
inline constexpr const char* kCdcAcm =
    R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0
N: ttyACM0
E: DEVNAME=/dev/ttyACM0
E: MAJOR=166
E: MINOR=0
E: SUBSYSTEM=tty
E: DEVLINKS=/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_85736323838351F0E1C1-if00 /dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0
A: dev=166:0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0
E: DEVTYPE=usb_interface
E: DRIVER=cdc_acm
E: SUBSYSTEM=usb
A: bInterfaceClass=02

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
A: idProduct=0043
A: idVendor=2341
A: manufacturer=Arduino (www.arduino.cc)
A: product=Arduino Uno
A: serial=85736323838351F0E1C1
)";

// A motherboard UART with a 16550A behind it (type 4), found by PnP.
inline constexpr const char* kUart = R"(P: /devices/pnp0/00:04/tty/ttyS0
N: ttyS0
E: DEVNAME=/dev/ttyS0
E: MAJOR=4
E: MINOR=64
E: SUBSYSTEM=tty
A: dev=4:64
A: type=4
A: port=0x3F8
A: irq=4

P: /devices/pnp0/00:04
E: DRIVER=serial
E: SUBSYSTEM=pnp
A: id=PNP0501
)";

// Placeholder UARTs of the 8250 driver (no chip: type 0), with their
// platform device.
inline std::string Placeholders(std::initializer_list<int> numbers) {
  std::string text;
  for (const int n : numbers) {
    const std::string name = "ttyS" + std::to_string(n);
    const std::string minor = std::to_string(64 + n);
    text += "P: /devices/platform/serial8250/tty/" + name + "\nN: " + name + "\nE: DEVNAME=/dev/" +
            name + "\nE: MAJOR=4\nE: MINOR=" + minor + "\nE: SUBSYSTEM=tty\nA: dev=4:" + minor +
            "\nA: type=0\nA: port=0x0\n\n";
  }
  return text + "P: /devices/platform/serial8250\nE: DRIVER=serial8250\nE: SUBSYSTEM=platform\n";
}

// A virtual console: a tty, but no serial port.
inline constexpr const char* kConsole = R"(P: /devices/virtual/tty/tty1
N: tty1
E: DEVNAME=/dev/tty1
E: MAJOR=4
E: MINOR=1
E: SUBSYSTEM=tty
A: dev=4:1
)";

// The machine of the tests: cp210x ttyUSB0, cdc-acm ttyACM0, a real ttyS0,
// placeholders ttyS1 to ttyS3, a console.
inline std::string Machine() {
  return std::string(kCp210x) + "\n" + kCdcAcm + "\n" + kUart + "\n" + Placeholders({1, 2, 3}) +
         "\n" + kConsole;
}

}  // namespace port_testbed
