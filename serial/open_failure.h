/*
 * Why a serial port did not open, from the errno value that TCommPort keeps
 * (OpenError) and the device it tried (DevicePath). The hosts make the
 * message from these: the window in Russian, tarnik-key in its own lines.
 *
 * Threads: any thread; nothing here holds state.
 */
#pragma once

#include <string>

enum class OpenFailure {
  kNone,        // it opened
  kNoDevice,    // nothing behind the number, or the node is not there
  kPermission,  // the user may not open the node (the dialout group)
  kBusy,        // another program has the port
  kNoHardware,  // the node answers EIO: a UART without a chip behind it
  kOther,       // any other errno value; the system's text says what
};

OpenFailure ClassifyOpenError(int error);

// Whether the group file (the format of /etc/group) lists user as a member
// of group. A user added to a group gets it only at the next login, so a
// user who is listed but refused must log in again.
bool GroupFileListsUser(const std::string& group_file, const std::string& group,
                        const std::string& user);

// The name of the user this process runs as ("" when the system has none).
std::string CurrentUserName();

// The group that gives access to serial ports on Debian and its kin, and
// the file that lists its members.
inline constexpr const char* kSerialPortGroup = "dialout";
inline constexpr const char* kSystemGroupFile = "/etc/group";
