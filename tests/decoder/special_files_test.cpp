// Key image files and the safe writer at their edges: what is not a regular
// file is refused without blocking, long names, links, read-only folders, and
// a writer killed half-way leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/safe_output_file.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace tarnik {
namespace {

namespace fs = std::filesystem;
using tarnik::test_support::ReadWholeFile;
using test_support::TempFolder;

// Runs body in a child process that may take at most seconds; its exit
// status, or 128 + the signal that ended it (SIGALRM when it blocked).
int InChild(const std::function<int()>& body, unsigned seconds = 5) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(seconds);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

KeyImage Marked(std::uint8_t mark) { return KeyImageBuilder().Valid().U8(200, mark).Build(); }

// Whatever is not a regular file is refused at once, the target untouched:
// nothing waits for a writer of a FIFO or for a silent terminal.
TEST(SpecialFiles, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
  TempFolder dir("tarnik-special");
  const std::string fifo = dir.File("fifo.512");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string held_fifo = dir.File("held.512");
  ASSERT_EQ(::mkfifo(held_fifo.c_str(), 0600), 0);
  const int terminal_master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal_master, 0);
  ASSERT_EQ(::grantpt(terminal_master), 0);
  ASSERT_EQ(::unlockpt(terminal_master), 0);
  fs::create_directory(dir.File("folder.512"));
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"FIFO without a writer", fifo},          {"FIFO with a silent writer", held_fifo},
      {"terminal", ::ptsname(terminal_master)}, {"folder", dir.File("folder.512")},
      {"character device", "/dev/zero"},
  };
  for (const auto& c : cases) {
    const int status = InChild([&c, &held_fifo] {
      // The silent writer: this process holds the FIFO open for writing.
      if (c.path == held_fifo) {
        const int reader = ::open(held_fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (::open(held_fifo.c_str(), O_WRONLY) < 0 || reader < 0) return 3;
      }
      KeyImage image = Marked(7);
      FileError error;
      if (LoadKeyImageFile(c.path, image, error)) return 1;
      if (!(image == Marked(7)) || error.path != c.path || error.error_code == 0) return 2;
      return 0;
    });
    EXPECT_EQ(status, 0) << c.name << (status == 128 + SIGALRM ? ": blocked" : "");
  }
  ::close(terminal_master);
  KeyImage image;
  const std::string regular = dir.File("key.512");
  ASSERT_TRUE(SaveKeyImageFile(regular, Marked(9)));
  EXPECT_TRUE(LoadKeyImageFile(regular, image));
  EXPECT_TRUE(image == Marked(9));
}

std::size_t Entries(const std::string& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

ino_t Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Saving onto a FIFO that has no reader fails at once instead of waiting for
// one; with a reader the image goes into the FIFO.
TEST(SpecialFiles, SavingOntoAFifoNeverWaitsForAReader) {
  TempFolder dir("tarnik-fifo-save");
  const std::string fifo = dir.File("out.512");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int without_reader = InChild([&fifo] {
    FileError error;
    if (SaveKeyImageFile(fifo, Marked(3), error)) return 1;
    return error.error_code == ENXIO ? 0 : 2;
  });
  EXPECT_EQ(without_reader, 0) << (without_reader == 128 + SIGALRM ? "blocked" : "");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::alarm(5);
    ::_exit(SaveKeyImageFile(fifo, Marked(3)) ? 0 : 1);
  }
  // Read while the writer writes: the FIFO may hold less than an image.
  std::string got;
  char buffer[4096];
  for (int waits = 0; waits < 10000;) {
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    } else if ((n == 0 && !got.empty()) || (n < 0 && errno != EAGAIN)) {
      break;  // the writer has closed it, or the read failed
    } else {
      ::usleep(1000);
      ++waits;
    }
  }
  int status = 0;
  ::waitpid(writer, &status, 0);
  ::close(reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got.size(), 65536U);
  EXPECT_EQ(static_cast<std::uint8_t>(got[200]), 3);
}

// The safe writer's edges, each with what the target and its folder hold after.
TEST(SafeOutputFileEdges, NamesLinksAndReadOnlyFolders) {
  TempFolder dir("tarnik-edges");
  const std::string old_image = ReadWholeFile("/dev/null") + std::string(65536, 'o');
  std::string cyrillic;
  for (int k = 0; k < 120; ++k) cyrillic += "ж";  // 240 bytes
  enum class Setup {
    kNone,
    kExisting,
    kHardLink,
    kDanglingRelative,
    kDanglingAbsolute,
    kDanglingIntoMissingFolder
  };
  const struct {
    const char* name;
    std::string file;  // the name written to, in its own folder
    Setup setup;
    bool saved;
  } cases[] = {
      {"255-byte name", std::string(251, 'k') + ".512", Setup::kNone, true},
      {"255-byte name over a file", std::string(251, 'k') + ".512", Setup::kExisting, true},
      {"120 Cyrillic letters", cyrillic + ".512", Setup::kNone, true},
      {"hard-linked target", "key.512", Setup::kHardLink, true},
      {"dangling relative link", "key.512", Setup::kDanglingRelative, true},
      {"dangling absolute link", "key.512", Setup::kDanglingAbsolute, true},
      {"dangling link into a missing folder", "key.512", Setup::kDanglingIntoMissingFolder, false},
  };
  int folder_number = 0;
  for (const auto& c : cases) {
    const std::string folder = dir.File(std::to_string(++folder_number));
    fs::create_directory(folder);
    const std::string path = folder + "/" + c.file;
    const std::string other = folder + "/other.512";
    std::size_t expected_entries = 1;
    switch (c.setup) {
      case Setup::kNone:
        break;
      case Setup::kExisting:
        std::ofstream(path, std::ios::binary) << old_image;
        break;
      case Setup::kHardLink:
        std::ofstream(other, std::ios::binary) << old_image;
        fs::create_hard_link(other, path);
        expected_entries = 2;
        break;
      case Setup::kDanglingRelative:
        fs::create_symlink("other.512", path);
        expected_entries = 2;
        break;
      case Setup::kDanglingAbsolute:
        fs::create_symlink(other, path);
        expected_entries = 2;
        break;
      case Setup::kDanglingIntoMissingFolder:
        fs::create_symlink(folder + "/missing/other.512", path);
        break;
    }
    const ino_t inode_before = Inode(path);
    FileError error;
    EXPECT_EQ(SaveKeyImageFile(path, Marked(5), error), c.saved)
        << c.name << ": " << FileErrorText(error);
    const std::string written = ReadWholeFile(path);
    if (c.saved) {
      EXPECT_EQ(written.size(), 65536U) << c.name;
      if (written.size() == 65536U) {
        EXPECT_EQ(static_cast<std::uint8_t>(written[200]), 5) << c.name;
      }
    } else {
      EXPECT_EQ(error.path, path) << c.name;
      EXPECT_NE(error.error_code, 0) << c.name;
    }
    switch (c.setup) {
      case Setup::kHardLink:
        // Written in place: both names see the new image, one inode.
        EXPECT_EQ(Inode(path), inode_before) << c.name;
        EXPECT_EQ(ReadWholeFile(other), written) << c.name;
        break;
      case Setup::kDanglingRelative:
      case Setup::kDanglingAbsolute:
        // The link stays and its target is created, as cp does.
        EXPECT_TRUE(fs::is_symlink(path)) << c.name;
        EXPECT_TRUE(fs::is_regular_file(other)) << c.name;
        break;
      case Setup::kDanglingIntoMissingFolder:
        EXPECT_TRUE(fs::is_symlink(path)) << c.name;
        EXPECT_FALSE(fs::exists(folder + "/missing")) << c.name;
        break;
      default:
        break;
    }
    EXPECT_EQ(Entries(folder), expected_entries) << c.name;
  }
}

// A writable file in a folder that this user may not write: no temporary
// can be made beside it, so the file is written in place, once the whole
// content is there.  Root is not stopped by a folder's permissions, so the
// saving runs as nobody when the test runs as root.
TEST(SafeOutputFileEdges, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
  TempFolder dir("tarnik-readonly");
  const std::string folder = dir.File("ro");
  fs::create_directory(folder);
  const std::string path = folder + "/key.512";
  std::ofstream(path, std::ios::binary) << std::string(65536, 'o');
  const passwd* nobody = ::getpwnam("nobody");
  const bool as_root = ::geteuid() == 0;
  ASSERT_TRUE(!as_root || nobody != nullptr);
  if (as_root) {
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  fs::permissions(folder,
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
  const ino_t inode_before = Inode(path);
  const int status = InChild([&] {
    if (as_root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) return 3;
    // The folder refuses a new file: the in-place path is the only one.
    const std::string probe = folder + "/probe";
    if (::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600) >= 0) return 4;
    SafeOutputFile file;
    FileError error;
    const std::string half(32768, 'n');
    if (!file.Open(path, error) || !file.Write(half, error)) return 1;
    // Nothing reaches the file before the commit.
    if (ReadWholeFile(path) != std::string(65536, 'o')) return 5;
    if (!file.Write(half, error) || !file.Commit(error)) return 2;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile(path), std::string(65536, 'n'));
  EXPECT_EQ(Inode(path), inode_before);
  EXPECT_EQ(Entries(folder), 1U);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

// A disk that is full when a file is rewritten in place (a file with a
// second name, a writable file in a folder that takes no new file): the old
// content stays under every name.  A limit on the file size stands in for the
// full disk: the file cannot grow past 4096 bytes, so 65536 bytes do not fit.
TEST(SafeOutputFileEdges, FullDiskDuringAnInPlaceRewriteKeepsTheOldContent) {
  const passwd* nobody = ::getpwnam("nobody");
  const bool as_root = ::geteuid() == 0;
  ASSERT_TRUE(!as_root || nobody != nullptr);
  const struct {
    const char* name;
    bool hard_link;  // else: the folder takes no new file
  } cases[] = {
      {"a file with a second name", true},
      {"a writable file in a read-only folder", false},
  };
  for (const auto& c : cases) {
    TempFolder dir("tarnik-full");
    const std::string folder = dir.File("keys");
    fs::create_directory(folder);
    const std::string path = folder + "/key.512";
    const std::string old(1000, 'o');
    std::ofstream(path, std::ios::binary) << old;
    if (c.hard_link) {
      ASSERT_EQ(::link(path.c_str(), dir.File("other-name.512").c_str()), 0);
    } else {
      // Root is not stopped by a folder's permissions: the writer runs as nobody.
      if (as_root) {
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      }
      fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec,
                      fs::perm_options::replace);
      fs::permissions(folder,
                      fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_exec,
                      fs::perm_options::replace);
    }
    FileError error;
    const int status = InChild([&] {
      if (!c.hard_link && as_root &&
          (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
        return 3;
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit small{4096, 4096};
      if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 4;
      SafeOutputFile file;
      if (!file.Open(path, error)) return 5;
      if (!file.Write(std::string(65536, 'n'), error)) return 6;
      return file.Commit(error) ? 0 : (error.error_code == EFBIG ? 1 : 2);
    });
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(ReadWholeFile(path), old) << c.name;
    if (c.hard_link) {
      EXPECT_EQ(ReadWholeFile(dir.File("other-name.512")), old) << c.name;
    }
    EXPECT_EQ(Entries(folder), 1U) << c.name;
  }
}

// A writer killed before its commit (no handler can run for SIGKILL) leaves
// the old file and no temporary file.
TEST(SafeOutputFileEdges, AWriterKilledHalfWayLeavesNothingBehind) {
  TempFolder dir("tarnik-killed");
  const std::string path = dir.File("report.txt");
  std::ofstream(path) << "old";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    SafeOutputFile file;
    FileError error;
    if (file.Open(path, error) && file.Write(std::string(100000, 'x'), error)) {
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    }
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_EQ(Entries(dir.Path()), 1U);
}

}  // namespace
}  // namespace tarnik
