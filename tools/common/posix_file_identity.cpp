/*
 * Answers questions about paths and open descriptors from stat and fstat. IdentifyPath and
 * IdentifyStream both go through IdentityOf, so SameFile can compare a named file with an open
 * stream. stat follows symbolic links, so a link has its target's identity.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/file_identity.h"

namespace tarnik::cli {

namespace {

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.regular = S_ISREG(info.st_mode);
  identity.character_device = S_ISCHR(info.st_mode);
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.index = static_cast<std::uint64_t>(info.st_ino);
  if (identity.character_device) identity.device = std::to_string(info.st_rdev);
  return identity;
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISREG(info.st_mode)) return PathKind::kRegular;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> IdentifyStream(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  // Two device nodes with different inodes can stand for one device, so the device number decides;
  // other pairs compare by file system and inode.
  if (a.character_device && b.character_device) return a.device == b.device;
  return a.volume == b.volume && a.index == b.index;
}

std::optional<std::int64_t> ModificationTime(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtime);
}

bool IsPipe(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

int OpenStream(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer and stays set for later reads;
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

void CloseStream(int fd) { ::close(fd); }

}  // namespace tarnik::cli
