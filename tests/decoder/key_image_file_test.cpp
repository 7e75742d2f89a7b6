#include "decoder/key_image_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tarnik {
namespace {

namespace fs = std::filesystem;

class KeyImageFile : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  static void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Pattern whose bytes include 0x0D, 0x0A, 0x1A and 0x00.
  static std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t k = 0; k < size; ++k)
      bytes[k] = static_cast<std::uint8_t>((k * 7 + k / 256) & 0xFF);
    return bytes;
  }
  std::size_t FileCount() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  tarnik::test_support::TempFolder folder_{"tarnik-file-test"};
  fs::path dir_ = folder_.Path();
};

TEST_F(KeyImageFile, LoadsSizesAsTheWindowDoes) {
  const struct {
    std::size_t size;
  } cases[] = {{0}, {1}, {100}, {65535}, {65536}, {65537}, {70000}};
  for (const auto& c : cases) {
    const auto bytes = Pattern(c.size);
    // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on "k" + std::string.
    std::string name = std::to_string(c.size);
    name += ".512";
    const std::string path = PathOf(name);
    WriteBytes(path, bytes);
    KeyImage image;
    ASSERT_TRUE(LoadKeyImageFile(path, image)) << c.size;
    for (std::size_t k = 0; k < KeyImage::kSize; ++k) {
      const std::uint8_t expected = k < c.size ? bytes[k] : 0xFF;
      ASSERT_EQ(image.ReadU8(k), expected) << "size " << c.size << " offset " << k;
    }
  }
}

TEST_F(KeyImageFile, RoundTripKeepsEveryByte) {
  std::vector<std::uint8_t> bytes = Pattern(KeyImage::kSize);
  // Line ends, the DOS end-of-file mark and NUL: raw bytes, no translation.
  const std::uint8_t specials[] = {0x0D, 0x0A, 0x1A, 0x00, 0x0D, 0x0A};
  for (std::size_t k = 0; k < sizeof specials; ++k) {
    bytes[k] = specials[k];
    bytes[40000 + k] = specials[k];
    bytes[65530 + k] = specials[k];
  }
  const std::string in = PathOf("in.512");
  const std::string out = PathOf("out.512");
  WriteBytes(in, bytes);
  KeyImage image;
  ASSERT_TRUE(LoadKeyImageFile(in, image));
  ASSERT_TRUE(SaveKeyImageFile(out, image));
  EXPECT_EQ(ReadBytes(out), bytes);
  EXPECT_EQ(FileCount(), 2U);  // no temporary file left
}

TEST_F(KeyImageFile, LoadFailureLeavesTheTargetUntouched) {
  const KeyImage before = KeyImageBuilder().Valid().U16(102, 77).Build();
  fs::create_directory(PathOf("folder.512"));
  for (const std::string& path : {PathOf("missing.512"), PathOf("folder.512"), std::string()}) {
    KeyImage image = before;
    EXPECT_FALSE(LoadKeyImageFile(path, image)) << path;
    EXPECT_EQ(image, before) << path;
  }
}

TEST_F(KeyImageFile, SaveReplacesAnExistingFile) {
  const std::string path = PathOf("Ключ-.512");
  WriteBytes(path, Pattern(123));
  const KeyImage image = KeyImageBuilder().Fill(0x5A).Valid().Build();
  ASSERT_TRUE(SaveKeyImageFile(path, image));
  const auto written = ReadBytes(path);
  ASSERT_EQ(written.size(), KeyImage::kSize);
  EXPECT_EQ(std::vector<std::uint8_t>(image.AllBytes().begin(), image.AllBytes().end()), written);
  EXPECT_EQ(FileCount(), 1U);
}

// Replacing a file keeps what truncating it would keep: its permissions.  A
// file without any write permission is read-only and is not replaced, even
// for a user (root) whom the permissions would not stop.
TEST_F(KeyImageFile, ReplacedFileKeepsItsPermissionsAndReadOnlyOneStays) {
  struct Case {
    const char* name;
    fs::perms perms;
    bool saved;
  };
  const Case cases[] = {
      {"owner only.512", fs::perms::owner_read | fs::perms::owner_write, true},
      {"group writes.512", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_write,
       true},
      {"read-only.512", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
       false},
  };
  const KeyImage image = KeyImageBuilder().Fill(0x3C).Valid().Build();
  const std::vector<std::uint8_t> image_bytes(image.AllBytes().begin(), image.AllBytes().end());
  for (const Case& c : cases) {
    const std::string path = PathOf(c.name);
    WriteBytes(path, Pattern(7));
    fs::permissions(path, c.perms, fs::perm_options::replace);
    EXPECT_EQ(SaveKeyImageFile(path, image), c.saved) << c.name;
    EXPECT_EQ(fs::status(path).permissions(), c.perms) << c.name;
    EXPECT_EQ(ReadBytes(path), c.saved ? image_bytes : Pattern(7)) << c.name;
  }
  EXPECT_EQ(FileCount(), 3U);
}

// A replaced file keeps its owner and group, as a truncated one would: a
// save by root over a user's file leaves it the user's.  Without root the
// file belongs to this user already, and stays so.
TEST_F(KeyImageFile, ReplacedFileKeepsItsOwner) {
  const std::string path = PathOf("owned.512");
  WriteBytes(path, Pattern(11));
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
  ASSERT_TRUE(SaveKeyImageFile(path, KeyImageBuilder().Fill(0x21).Build()));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, owner);
  EXPECT_EQ(after.st_gid, group);
  EXPECT_EQ(ReadBytes(path).size(), KeyImage::kSize);
}

// A save names the file to write, whatever stands at that path: through a
// symbolic link the linked file gets the image and the link stays; a named
// pipe gets the bytes written into it instead of being replaced by a file.
TEST_F(KeyImageFile, SaveThroughALinkOrIntoAPipeKeepsThem) {
  const KeyImage image = KeyImageBuilder().Fill(0x6B).Valid().Build();
  const std::vector<std::uint8_t> image_bytes(image.AllBytes().begin(), image.AllBytes().end());
  const std::string link = PathOf("link.512");
  const std::string real = PathOf("real.512");
  WriteBytes(real, Pattern(9));
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  fs::create_symlink("real.512", link);
  ASSERT_TRUE(SaveKeyImageFile(link, image));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), image_bytes);
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FileCount(), 2U);

  // A pipe holds less than an image: a reader takes the bytes while the save runs.
  const std::string pipe = PathOf("pipe.512");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::vector<std::uint8_t> got;
  std::atomic<bool> saved_done{false};
  std::thread drain([&] {
    std::uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) {
        got.insert(got.end(), buffer, buffer + n);
      } else if (saved_done && n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  const bool saved = SaveKeyImageFile(pipe, image);
  saved_done = true;
  drain.join();
  ::close(reader);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(got, image_bytes);
  EXPECT_EQ(FileCount(), 3U);
}

// Tests run as root, so unwritable places are made of paths, not of modes.
TEST_F(KeyImageFile, FailedSaveLeavesTheOldFileAndNoTemporary) {
  const KeyImage image = KeyImageBuilder().Fill(0x11).Build();
  // A target that is a folder holding a file: the rename over it fails.
  fs::create_directory(PathOf("taken.512"));
  WriteBytes(PathOf("taken.512/inner"), Pattern(10));
  EXPECT_FALSE(SaveKeyImageFile(PathOf("taken.512"), image));
  EXPECT_TRUE(fs::is_directory(PathOf("taken.512")));
  EXPECT_EQ(ReadBytes(PathOf("taken.512/inner")), Pattern(10));
  EXPECT_EQ(FileCount(), 1U);
  // A folder that does not exist.
  EXPECT_FALSE(SaveKeyImageFile(PathOf("no-such-folder/key.512"), image));
  EXPECT_FALSE(fs::exists(PathOf("no-such-folder")));
  // A path under a regular file.
  WriteBytes(PathOf("plain"), Pattern(5));
  EXPECT_FALSE(SaveKeyImageFile(PathOf("plain/key.512"), image));
  EXPECT_EQ(ReadBytes(PathOf("plain")), Pattern(5));
  EXPECT_EQ(FileCount(), 2U);
}

// A failure says which file, the system's code and what failed; the
// command-line line is made from those three.
TEST_F(KeyImageFile, FailureReportsThePathTheCodeAndTheOperation) {
  const KeyImage image = KeyImageBuilder().Fill(0x11).Build();
  fs::create_directory(PathOf("folder.512"));
  WriteBytes(PathOf("plain"), Pattern(5));
  WriteBytes(PathOf("read-only.512"), Pattern(5));
  fs::permissions(PathOf("read-only.512"), fs::perms::owner_read, fs::perm_options::replace);
  struct Case {
    const char* name;
    std::string path;
    bool save;  // else load
    int code;
    FileOperation operation;
  };
  std::vector<Case> cases = {
      {"save into a missing folder", PathOf("none/key.512"), true, ENOENT, FileOperation::kCreate},
      {"save over a folder", PathOf("folder.512"), true, EISDIR, FileOperation::kCreate},
      {"save under a file", PathOf("plain/key.512"), true, ENOTDIR, FileOperation::kCreate},
      {"save over a read-only file", PathOf("read-only.512"), true, EACCES, FileOperation::kCreate},
      {"save with too long a name", PathOf(std::string(300, 'k')), true, ENAMETOOLONG,
       FileOperation::kCreate},
      {"load a missing file", PathOf("missing.512"), false, ENOENT, FileOperation::kRead},
      {"load a folder", PathOf("folder.512"), false, EISDIR, FileOperation::kRead},
  };
  // A device that takes no byte: the failure is the write's, not the open's.
  if (fs::exists("/dev/full"))
    cases.push_back({"save into a full device", "/dev/full", true, ENOSPC, FileOperation::kWrite});
  for (const Case& c : cases) {
    FileError error;
    KeyImage loaded;
    const bool ok =
        c.save ? SaveKeyImageFile(c.path, image, error) : LoadKeyImageFile(c.path, loaded, error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(error.path, c.path) << c.name;
    EXPECT_EQ(error.error_code, c.code) << c.name << ": " << SystemReason(error.error_code);
    EXPECT_EQ(error.operation, c.operation) << c.name;
  }
  EXPECT_EQ(FileCount(), 3U);
}

TEST(FileErrorText, IsTheCommandLineLineOfEachOperation) {
  const struct {
    FileError error;
    std::string text;
  } cases[] = {
      {{"/k/a.512", ENOENT, FileOperation::kRead},
       "/k/a.512: cannot open the file for reading (" + std::string(std::strerror(ENOENT)) + ")"},
      {{"a.txt", EACCES, FileOperation::kCreate},
       "a.txt: cannot create the file (" + std::string(std::strerror(EACCES)) + ")"},
      {{"/dev/full", ENOSPC, FileOperation::kWrite},
       "/dev/full: cannot write the file (" + std::string(std::strerror(ENOSPC)) + ")"},
      {{"x", 0, FileOperation::kWrite}, "x: cannot write the file (unknown error)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileErrorText(c.error), c.text);
}

}  // namespace
}  // namespace tarnik
