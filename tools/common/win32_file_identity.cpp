#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "decoder/win32_system.h"
#include "tools/common/file_identity.h"

namespace tarnik::cli {

namespace {

// A device's name without the \\.\ prefix, in capitals: COM1.
std::string DeviceName(const std::string& path) {
  std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
  for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
  FileIdentity identity;
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR) {
    identity.character_device = true;
    return identity;
  }
  if (type == FILE_TYPE_PIPE) return identity;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
  identity.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) | information.nFileIndexLow;
  return identity;
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win32::WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // A device (NUL, COM1) has no attributes but opens.
    return IdentifyPath(path) ? PathKind::kOther : PathKind::kMissing;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::kOther;
  return PathKind::kRegular;
}

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  // No access asked for: the identity of a file that is open elsewhere, of
  // a folder (backup semantics) and of a device that would not open for
  // reading.
  HANDLE handle = CreateFileW(win32::WidePath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = IdentityOf(handle);
  CloseHandle(handle);
  if (identity && identity->character_device) identity->device = DeviceName(path);
  return identity;
}

std::optional<FileIdentity> IdentifyStream(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = IdentityOf(handle);
  // A device on a standard stream has no name to compare: it is none of the
  // named ones.
  if (identity && identity->character_device) identity->device = "standard stream";
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.character_device || b.character_device) {
    return a.character_device && b.character_device && a.device == b.device;
  }
  // A pipe has neither volume nor index.
  if (a.volume == 0 && a.index == 0) return false;
  return a.volume == b.volume && a.index == b.index;
}

std::optional<std::int64_t> ModificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  // 100 ns ticks since 1601.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32U) |
      data.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

bool IsPipe(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE;
}

int OpenStream(const std::string& path) {
  return _wopen(win32::WidePath(path).c_str(), _O_RDONLY | _O_BINARY);
}

void CloseStream(int fd) { _close(fd); }

}  // namespace tarnik::cli
