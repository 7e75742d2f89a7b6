/*
 * TempFolder: a fresh private folder under the system's temporary folder
 * (TMPDIR when it is set, else /tmp), made by mkdtemp and removed with
 * everything in it on destruction (std::filesystem::remove_all, no shell).
 *
 * The constructor throws std::runtime_error when the folder cannot be made.
 * A value owned by one test on one thread; not copyable.
 */
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tarnik::test_support {

class TempFolder {
 public:
  // prefix begins the folder's name, so that a folder left by a killed test
  // shows which tests made it.
  explicit TempFolder(const std::string& prefix = "tarnik-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // A test may have made the folder read-only; its owner may always undo that.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

}  // namespace tarnik::test_support
