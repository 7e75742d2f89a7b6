// The Windows files of the core and the tools at their edges, under Wine:
// bytes read as they are (no text mode), UTF-8 names with Cyrillic letters,
// both separators, paths longer than 260 characters, the safe save replacing,
// refusing and rewriting in place, and file identity by volume and index.
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"
#include "decoder/safe_output_file.h"
#include "tools/common/file_identity.h"

namespace tarnik {
namespace {

namespace fs = std::filesystem;

// The bytes go through std::u8string because std::filesystem takes char8_t text as UTF-8 on every
// system, whereas a plain std::string on Windows is read in the ANSI code page, which need not
// hold Cyrillic letters.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The way back from PathOf. A std::u8string does not convert to std::string, so its bytes are
// copied one by one, unchanged.
std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A folder of its own under the temporary folder, removed with its tree.
class Win32Files : public ::testing::Test {
 protected:
  // The process id and the test's name keep runs and tests apart. Clearing the folder first
  // matters because process ids come round again, and FilesInFolder must start from nothing.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tarnik-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // Windows refuses to delete a read-only file, so the attributes of every entry are reset before
  // the tree is removed.
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(folder_, ignored);
  }

  // The UTF-8 name of name in the folder.
  std::string In(const std::string& name) const { return Utf8Of(folder_ / PathOf(name)); }

  // Binary mode keeps a "\r\n" in content as it is. The stream closes on return, so the bytes are
  // written and the handle is free before the test goes on.
  static void Put(const std::string& path, const std::string& content) {
    std::ofstream out(PathOf(path), std::ios::binary);
    out << content;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts the direct entries, subfolders included, without going down into them.
  std::size_t FilesInFolder() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
};

// The same bytes on every call, so a test can compare a loaded image with a fresh one. The cast
// keeps the low eight bits: k = 37 gives 259, stored as 3.
KeyImage PatternImage() {
  KeyImage::Bytes bytes;
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7);
  // CR LF pairs and end-of-file marks: text mode would drop the CRs and stop at 0x1A.
  for (std::size_t at = 16; at + 3 < bytes.size(); at += 4096) {
    // The first three marks land at 16, 17 and 18, the next at 4112; the loop's bound keeps at + 2
    // inside the array.
    bytes[at] = '\r';
    bytes[at + 1] = '\n';
    bytes[at + 2] = 0x1A;
  }
  KeyImage image;
  image.ReplaceAll(bytes);
  return image;
}

TEST_F(Win32Files, AnImageWithCrLfAndEndOfFileBytesUnderACyrillicNameLoadsAsItIs) {
  const std::string path = In("ключ 0289.512");
  FileError error;
  ASSERT_TRUE(SaveKeyImageFile(path, PatternImage(), error)) << error.error_code;
  // A text-mode write would put a CR before each LF and make the file longer than the image.
  EXPECT_EQ(Get(path).size(), KeyImage::kSize);
  KeyImage loaded;
  std::uint64_t length = 0;
  ASSERT_TRUE(LoadKeyImageFile(path, loaded, error, length)) << error.error_code;
  EXPECT_EQ(length, KeyImage::kSize);
  EXPECT_EQ(loaded.AllBytes(), PatternImage().AllBytes());
}

TEST_F(Win32Files, BothSeparatorsAndLongPathsWork) {
  std::string deep = Utf8Of(folder_);
  while (deep.size() < 300) deep += "\\папка_с_длинным_именем";
  fs::create_directories(PathOf(deep));
  const std::string path = deep + "/образ.512";
  FileError error;
  ASSERT_TRUE(SaveKeyImageFile(path, PatternImage(), error)) << error.error_code;
  KeyImage loaded;
  // Saved with a forward slash before the name and loaded with a backslash: both spellings must
  // reach one file.
  ASSERT_TRUE(LoadKeyImageFile(deep + "\\образ.512", loaded, error)) << error.error_code;
  EXPECT_EQ(loaded.AllBytes(), PatternImage().AllBytes());
}

TEST_F(Win32Files, TheSafeSaveReplacesAFileAndLeavesNoTemporary) {
  const std::string path = In("report.txt");
  Put(path, "old content, longer than the new\r\n");
  SafeOutputFile file;
  FileError error;
  // The chain stops at the first step that fails, so the code printed belongs to that step.
  ASSERT_TRUE(file.Open(path, error) && file.Write("new\n", error) && file.Commit(error))
      << error.error_code;
  EXPECT_EQ(Get(path), "new\n");
  // Only report.txt may remain once Commit has succeeded.
  EXPECT_EQ(FilesInFolder(), 1U);
}

TEST_F(Win32Files, TheSafeSaveRefusesAReadOnlyFileAndAFolder) {
  const std::string path = In("read-only.txt");
  Put(path, "kept");
  ASSERT_TRUE(SetFileAttributesW(PathOf(path).c_str(), FILE_ATTRIBUTE_READONLY));
  SafeOutputFile file;
  FileError error;
  EXPECT_FALSE(file.Open(path, error));
  // The error is an errno value on Windows too, not a Win32 code.
  EXPECT_EQ(error.error_code, EACCES);
  EXPECT_EQ(error.operation, FileOperation::kCreate);
  EXPECT_EQ(Get(path), "kept");
  SafeOutputFile folder;
  EXPECT_FALSE(folder.Open(Utf8Of(folder_), error));
  EXPECT_EQ(error.error_code, EISDIR);
  // The one entry is read-only.txt, so neither refusal left anything beside it.
  EXPECT_EQ(FilesInFolder(), 1U);
}

TEST_F(Win32Files, AFileWithTwoNamesIsRewrittenInPlaceForBoth) {
  const std::string first = In("first.txt");
  const std::string second = In("second.txt");
  Put(first, "old");
  // CreateHardLinkW takes the new name first and the existing file second.
  ASSERT_TRUE(CreateHardLinkW(PathOf(second).c_str(), PathOf(first).c_str(), nullptr));
  SafeOutputFile file;
  FileError error;
  ASSERT_TRUE(file.Open(second, error) && file.Write("new", error) && file.Commit(error))
      << error.error_code;
  // Putting a new file in place of second.txt would leave "old" under this name, so reading "new"
  // through both shows that the shared file itself was written.
  EXPECT_EQ(Get(first), "new");
  EXPECT_EQ(Get(second), "new");
}

TEST_F(Win32Files, AFileIsTheSameByAnySpellingAndOnlyItself) {
  const std::string path = In("образ.512");
  Put(path, "x");
  Put(In("other.512"), "y");
  const auto plain = cli::IdentifyPath(path);
  fs::create_directories(folder_ / "sub");
  const auto through_sub = cli::IdentifyPath(Utf8Of(folder_) + "\\sub\\..\\образ.512");
  const auto other = cli::IdentifyPath(In("other.512"));
  // The optionals are dereferenced below, so an empty one has to end the test here.
  ASSERT_TRUE(plain && through_sub && other);
  EXPECT_TRUE(plain->regular);
  EXPECT_TRUE(cli::SameFile(*plain, *through_sub));
  // Both files are one byte long in the same folder, so neither size nor volume can tell them
  // apart.
  EXPECT_FALSE(cli::SameFile(*plain, *other));
  EXPECT_EQ(cli::KindOfPath(path), cli::PathKind::kRegular);
  EXPECT_EQ(cli::KindOfPath(Utf8Of(folder_)), cli::PathKind::kDirectory);
  EXPECT_EQ(cli::KindOfPath(In("missing")), cli::PathKind::kMissing);
}

}  // namespace
}  // namespace tarnik
