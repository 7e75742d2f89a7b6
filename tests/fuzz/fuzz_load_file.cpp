// Writes any input to a file, loads it as a key image and saves it again:
// the loaded image must be the input padded with 0xFF or cut to 65536 bytes,
// and the saved file must hold exactly those bytes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decoder/key_image.h"
#include "decoder/key_image_file.h"

namespace {

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/tarnik-fuzz-" + std::to_string(::getpid()) +
         "-" + name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in_path = TempPath("in.512");
  static const std::string out_path = TempPath("out.512");
  std::FILE* f = std::fopen(in_path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  tarnik::KeyImage image;
  if (!tarnik::LoadKeyImageFile(in_path, image)) __builtin_trap();
  for (std::size_t k = 0; k < tarnik::KeyImage::kSize; ++k) {
    const std::uint8_t expected = k < size ? data[k] : 0xFF;
    if (image.ReadU8(k) != expected) __builtin_trap();
  }
  if (!tarnik::SaveKeyImageFile(out_path, image)) __builtin_trap();
  tarnik::KeyImage again;
  if (!tarnik::LoadKeyImageFile(out_path, again) || !(again == image)) __builtin_trap();
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  return 0;
}
