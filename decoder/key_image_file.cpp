/*
 * Fills in the shorter forms of loading, which pass a local error or length to a fuller overload
 * and drop it, and saves an image as raw bytes through SafeOutputFile.
 */
#include "decoder/key_image_file.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "decoder/safe_output_file.h"

namespace tarnik {

bool LoadKeyImageFile(const std::string& path, KeyImage& target) {
  FileError ignored;
  return LoadKeyImageFile(path, target, ignored);
}

bool LoadKeyImageFile(const std::string& path, KeyImage& target, FileError& error) {
  std::uint64_t length = 0;
  return LoadKeyImageFile(path, target, error, length);
}

bool LoadKeyImageStream(int fd, const std::string& name, std::chrono::milliseconds silence,
                        KeyImage& target, FileError& error) {
  std::uint64_t length = 0;
  // The one limit serves as both waits, for the first byte and between bytes.
  return LoadKeyImageStream(fd, name, {silence, silence}, target, error, length);
}

bool SaveKeyImageFile(const std::string& path, const KeyImage& source) {
  FileError ignored;
  return SaveKeyImageFile(path, source, ignored);
}

bool SaveKeyImageFile(const std::string& path, const KeyImage& source, FileError& error) {
  const auto& bytes = source.AllBytes();
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  SafeOutputFile file;
  // The && chain stops at the first failing stage, so Commit runs only after a complete Write.
  return file.Open(path, error) && file.Write(content, error) && file.Commit(error);
}

}  // namespace tarnik
