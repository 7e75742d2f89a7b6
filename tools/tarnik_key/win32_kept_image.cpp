// A read key image kept in a new file of its own, on Windows: made with
// CREATE_NEW under a random name, beside the target or in the temporary
// folder (GetTempPathW), flushed before it counts as kept.
#include <windows.h>

#include <cstdint>
#include <string>

#include "decoder/win32_system.h"
#include "tools/tarnik_key/kept_image.h"

namespace tarnik::cli {

namespace {

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // The multiplication spreads the counter's changes over the high bits, and the process number
  // keeps two processes apart that read the same count. This makes names unlikely to clash, not
  // unique; CREATE_NEW in KeepImage settles that.
  std::uint64_t mix =
      static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ULL ^ GetCurrentProcessId();
  std::string letters;
  for (int k = 0; k < 6; ++k) {
    letters += kLetters[mix % (sizeof kLetters - 1)];
    mix /= sizeof kLetters - 1;
  }
  return letters;
}

}  // namespace

// Tries the target's folder first, then the temporary one, and returns the path of the file it
// kept, or an empty string when neither place took the whole content.
std::string KeepImage(const std::string& target, std::string_view content, const std::string&) {
  const std::size_t separator = target.find_last_of("/\\");
  const std::string folder =
      separator == std::string::npos ? "." : target.substr(0, std::max<std::size_t>(separator, 1));
  std::string stem = separator == std::string::npos ? target : target.substr(separator + 1);
  // Only the last extension goes: "a.b.512" gives "a.b". A leading dot is kept, so ".512" does not
  // become an empty stem.
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
    stem.resize(dot);
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD temp_length = GetTempPathW(MAX_PATH + 1, temp);
  std::string temp_folder =
      temp_length > 0 ? win32::Narrow(std::wstring_view(temp, temp_length)) : ".";
  // GetTempPathW ends its path with a backslash, and the path below adds its own.
  if (!temp_folder.empty() && (temp_folder.back() == '\\' || temp_folder.back() == '/'))
    temp_folder.pop_back();
  for (const std::string& place : {folder, temp_folder}) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::string path = place + "\\" + (stem.empty() ? std::string("key") : stem) +
                               "-kept-" + RandomLetters() + ".512";
      const std::wstring wide = win32::WidePath(path);
      HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        // Only a name already taken is worth another try with new letters; any other error would
        // meet the next name too, so the loop moves on to the next folder.
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        break;
      }
      DWORD put = 0;
      const bool ok =
          WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &put, nullptr) &&
          put == content.size() && FlushFileBuffers(file);
      // The file was opened without sharing, so it must be closed before DeleteFileW can remove an
      // incomplete copy.
      CloseHandle(file);
      if (ok) return path;
      DeleteFileW(wide.c_str());
      break;
    }
  }
  return {};
}

}  // namespace tarnik::cli
