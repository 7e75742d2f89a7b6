// LoadPdfModule on Linux: tarnik-key-pdf.so from the package's library
// folder, found from the program's own place (bin/ and the folder keep their
// relative places in the build and in every installation prefix).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/tarnik_key/pdf_module.h"

namespace tarnik::cli {

namespace {

// The module's path relative to the program's folder (from CMake).
constexpr const char* kModuleFromProgram = TARNIK_PDF_MODULE_FROM_PROGRAM;

// The folder of the running program (the link /proc/self/exe resolved), or
// nothing with why.
std::string ProgramFolder(std::string& why) {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    why = std::string("the program's own path is not known (/proc/self/exe: ") +
          (length < 0 ? std::strerror(errno) : "too long") + ")";
    return {};
  }
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::unique_ptr<PdfModule> LoadPdfModule(std::string& why) {
  const std::string folder = ProgramFolder(why);
  if (folder.empty()) return nullptr;
  const std::string path = folder + kModuleFromProgram;
  // RTLD_LOCAL: the module's libraries serve it only; it is never closed,
  // since Qt keeps threads and exit handlers of its own.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    why = "its module cannot be loaded (" + std::string(reason != nullptr ? reason : path) + ")";
    return nullptr;
  }
  using Entry = PdfModule* (*)(const char*);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tarnik_key_pdf_module"));
  PdfModule* module = entry != nullptr ? entry(TARNIK_VERSION) : nullptr;
  if (module == nullptr) {
    why = "its module " + path + " is not the one of tarnik-key " TARNIK_VERSION;
    return nullptr;
  }
  return std::unique_ptr<PdfModule>(module);
}

}  // namespace tarnik::cli
