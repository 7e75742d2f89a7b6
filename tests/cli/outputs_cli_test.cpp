// What tarnik-key writes for the sample images, byte for byte: the SHA-256 of
// every text output of decode, export and summary, taken when each output was
// last known good.  Faster formatting or writing must leave every digest as it
// is; a changed output is a changed report, and fails here.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using tarnik::test_support::ReadWholeFile;

std::string Sha256Hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    return "(SHA-256 failed)";
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int k = 0; k < length; ++k) {
    text += kHex[digest[k] >> 4];
    text += kHex[digest[k] & 0x0F];
  }
  return text;
}

struct OutputCase {
  std::vector<std::string> args;  // after the fixed --date and --separator
  const char* sha256;             // of standard output, or of out.file when the args name it
};

// The images are copied into the test's folder and named without a folder,
// so that the paths the outputs show are the same on every machine.
const OutputCase kCases[] = {
    {{"decode", "--fingerprint", "sample_small.512"},
     "bcc070891e576863f401192cc08c92a17681520d63c109744a90949573741767"},
    {{"decode", "--fingerprint", "sample_medium.512"},
     "eb8d0ecada7982e7899602ffc948b757acbcf4fef2d4bee17ed9a78acb5aabfe"},
    {{"decode", "--fingerprint", "sample_full.512"},
     "1bd709052966507ed79cdddf6abbbeef205a428037c589d9bba01b1816d62caf"},
    {{"decode", "sample_full.512", "sample_medium.512", "sample_small.512"},
     "b8e5b12834653024894c37b512c4634774e15baf9d3fb52a8b3667490fd0edd1"},
    {{"export", "--report", "n1", "--format", "txt", "-o", "out.file", "sample_small.512"},
     "0b98fa692f0f83745b03cd63097fe592f2ccbba01910e2681bcfb137eddc6223"},
    {{"export", "--report", "n1", "--format", "txt", "-o", "out.file", "sample_medium.512"},
     "52c074c45427ed78f0290d4696ea857f1dfbbe72547987c8666adb6b04b04b3a"},
    {{"export", "--report", "n1", "--format", "txt", "-o", "out.file", "sample_full.512"},
     "8e02610de81f62798359f8864940d2a4791dd72b279339babfb6cdce71e09699"},
    {{"export", "--report", "n2", "--format", "txt", "-o", "out.file", "sample_small.512"},
     "0faea5208b9c9ce7339552e2946eb08f99fd7e69515c90f96e763bbe941648b3"},
    {{"export", "--report", "n2", "--format", "txt", "-o", "out.file", "sample_medium.512"},
     "27dd34f0c6cccf25f2aec03a9aa203eb59302ce909672dc48aa149ec2718408a"},
    {{"export", "--report", "n2", "--format", "txt", "-o", "out.file", "sample_full.512"},
     "e67f49ceedd71da58ce150e464699e06aa09f549dd2d9659fe4711d17834a551"},
    {{"export", "--report", "n2", "--format", "csv", "-o", "out.file", "sample_small.512"},
     "d9d11fbaa864dc726f9077ee44432b899d04b8a43557a4c2654be19762ec33f0"},
    {{"export", "--report", "n2", "--format", "csv", "-o", "out.file", "sample_medium.512"},
     "a64d7a47e04467134e7d2b2a6a65ce8729fb1ad169c144ea1d982cd1c79c75e6"},
    {{"export", "--report", "n2", "--format", "csv", "-o", "out.file", "sample_full.512"},
     "a9be92ce3102d1b57c6d232d11e239161c62d4bd1fadd46ecb87c0b024fd2c95"},
    {{"export", "--report", "n2", "--format", "json", "-o", "out.file", "sample_small.512"},
     "2a6f538897fbfbe721e80fa687d285d5a2efab2e7f2978fdbb19bf1a2d63eb27"},
    {{"export", "--report", "n2", "--format", "json", "-o", "out.file", "sample_medium.512"},
     "046c640bd3913d8e296d22e38ba8b2b62cd7a300363c4120b9554c76d7cb5625"},
    {{"export", "--report", "n2", "--format", "json", "-o", "out.file", "sample_full.512"},
     "8b7c5c29ac510307299042d541841402bf436ef9267280918984e98b2841f710"},
    {{"summary", "sample_small.512"},
     "4c5b86367bdb14187cd96b85e8ba689a10ef433a40cd2ba29d49d7ad0dc8de7f"},
    {{"summary", "sample_medium.512"},
     "50dc8c78e050ea8accdb786b38d5638905a3f3876b256f87a23dc54d836d5a9b"},
    {{"summary", "sample_full.512"},
     "2198a8ab4304451cc16fdc87847031d1031079b72fcee192abc189a3e01a4353"},
    {{"summary", "--json", "sample_small.512"},
     "e802a23e2e5a5e18d7a5843a7b30419b760ab339af3d6b2d277a4589412a0b0b"},
    {{"summary", "--json", "sample_medium.512"},
     "daac19c00543f7b70e192c73082d69bfbf8dfc878d4739f0ca7aedf24081f699"},
    {{"summary", "--json", "sample_full.512"},
     "72a4a69c4df6daf9c61ac28d82288386ec1a126aa3b7dc4dd79b5806f5491453"},
};

TEST(Outputs, EveryTextOutputOfTheSampleImagesIsUnchanged) {
  const tarnik::test_support::TempFolder folder("tarnik-outputs-test");
  const fs::path dir = folder.Path();
  for (const char* sample : {"sample_small.512", "sample_medium.512", "sample_full.512"}) {
    fs::copy_file(fs::path(TARNIK_TEST_DATA) / sample, dir / sample);
  }
  for (const OutputCase& c : kCases) {
    std::vector<std::string> args = c.args;
    // The options that would otherwise come from the clock and the locale.
    args.insert(args.begin() + 1, {"--date", "2024-03-05", "--separator", ","});
    fs::remove(dir / "out.file");
    std::string shown;
    for (const std::string& arg : args) shown += " " + arg;
    // Run in the folder of the images, with their bare names.
    args.insert(args.begin(), {"-c", "cd \"$0\" && exec \"$@\"", dir.string(), TARNIK_KEY});
    const auto run = tarnik::test_support::RunProgram("/bin/sh", args, dir.string());
    ASSERT_EQ(run.status, 0) << shown << ": " << run.err;
    const bool to_file = fs::exists(dir / "out.file");
    EXPECT_EQ(Sha256Hex(to_file ? ReadWholeFile((dir / "out.file").string()) : run.out), c.sha256)
        << "tarnik-key" << shown;
  }
}

}  // namespace
