/*
 * What a path or an open descriptor is, and whether two name the same file,
 * one file per system (posix_file_identity.cpp, win32_file_identity.cpp),
 * picked by CMake.  POSIX compares device and inode; under mingw st_ino is
 * always 0, so Windows compares the volume serial number and file index of
 * GetFileInformationByHandle.  A character device (a serial port) is the
 * same device by its device number, or on Windows by its device name.
 *
 * No state; any thread.  Paths are UTF-8.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnik::cli {

enum class PathKind { kMissing, kRegular, kDirectory, kOther };

// What stands at path, through symbolic links; kMissing also when it cannot
// be looked at.
PathKind KindOfPath(const std::string& path);

struct FileIdentity {
  bool regular = false;
  bool character_device = false;
  std::uint64_t volume = 0;  // device (POSIX) or volume serial number (Windows)
  std::uint64_t index = 0;   // inode or file index
  std::string device;        // a character device: its number or name
};

std::optional<FileIdentity> IdentifyPath(const std::string& path);
std::optional<FileIdentity> IdentifyStream(int fd);

bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The time path was last written, in seconds since 1970 (UTC).
std::optional<std::int64_t> ModificationTime(const std::string& path);

// Whether fd is a pipe or FIFO.
bool IsPipe(int fd);

// Opens path for reading as a stream (a FIFO, a device): the open does not
// wait for a writer.  The descriptor, or -1 with errno set.
int OpenStream(const std::string& path);
void CloseStream(int fd);

}  // namespace tarnik::cli
