/*
 * What COM1, COM2 ... mean on Linux, decided each time a port is opened.
 * For port n, in this order:
 *  1. the device in the environment variable TARNIK_COMn, when it is set;
 *  2. the device the user chose for n (the assignment file below), while it
 *     is present; it is kept by its /dev/serial/by-id/ name when it has one,
 *     so an adapter that comes back as ttyUSB1 is still found;
 *  3. otherwise the detected devices (serial/serial_port_list.h) that no
 *     number has taken yet fill the free numbers in their order: UARTs by
 *     number first, then USB and ACM devices by name. One adapter and no
 *     built-in port make COM1 the adapter.
 * A number with none of these has no device.
 *
 * The assignment file holds the user's choices, one "COMn=device" line each
 * (device: a by-id name, or the node for a device without one), in
 * $XDG_CONFIG_HOME/tarnik/ports (~/.config/tarnik/ports without it). The
 * window and tarnik-key read and write the same file.
 *
 * Threads: any thread; nothing here holds state between calls.
 * Errors: an assignment file that cannot be read is taken as no choices; a
 * save that fails returns the errno value and leaves the old file.
 */
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_port_list.h"

// The numbers the window offers; tarnik-key read --port reaches further.
inline constexpr int kComPortCount = 4;

enum class ComSource { kEnvironment, kChosen, kDetected, kNone };

struct ComPort {
  int com = 0;
  std::string path;  // what the port opens; "" for kNone
  ComSource source = ComSource::kNone;
  std::optional<SerialPortInfo> device;  // the listed device behind it, if any
};

// COM number -> the device chosen for it (by-id name or node).
using PortAssignments = std::map<int, std::string>;

// How the user's choice names a device: its by-id name, else its node.
std::string AssignmentKey(const SerialPortInfo& device);

// Ports 1 to count under the rules above. environment(n) gives TARNIK_COMn
// ("" when unset).
std::vector<ComPort> ResolveComPorts(int count, const std::vector<SerialPortInfo>& devices,
                                     const PortAssignments& chosen,
                                     const std::function<std::string(int)>& environment);

// The listed devices that no port of ports is behind.
std::vector<SerialPortInfo> UnnumberedPorts(const std::vector<SerialPortInfo>& devices,
                                            const std::vector<ComPort>& ports);

// $TARNIK_COMn, or "" when unset or empty.
std::string ComEnvironment(int n);

// The assignment file's path ("" when neither XDG_CONFIG_HOME nor HOME is set).
std::string PortAssignmentFile();
PortAssignments LoadPortAssignments(const std::string& file);
// Writes the file whole (a temporary file renamed over it), making its
// folder when needed; 0 or the errno value.
int SavePortAssignments(const std::string& file, const PortAssignments& assignments);

// Ports 1 to count of this machine now: its devices, the user's file, the
// environment.
std::vector<ComPort> SystemComPorts(int count);
// Port n of this machine now (the path TCommPort opens in the window and in
// tarnik-key read). Set by the environment, it names no listed device.
ComPort SystemComPort(int n);
