#include "print/pdf_deflate_level.h"

#include <zlib.h>

#if defined(__ELF__)
#include <dlfcn.h>
#endif

namespace tarnik::print {

namespace {

// No scope: every call keeps its level.
constexpr int kNoScope = -100;

thread_local int scoped_level = kNoScope;

}  // namespace

PdfDeflateScope::PdfDeflateScope() : outer_(scoped_level) { scoped_level = kPdfDeflateLevel; }

PdfDeflateScope::~PdfDeflateScope() { scoped_level = outer_; }

int PdfDeflateLevelFor(int level) {
  // Only the default level is ours to choose: a caller that names a level
  // gets it, inside the scope too.
  return scoped_level != kNoScope && level == Z_DEFAULT_COMPRESSION ? scoped_level : level;
}

int DeflateInitByDeflateInit2(void* stream, int level, const char* version, int stream_size) {
  // zlib's deflateInit_ is exactly this call (window of 2^MAX_WBITS bytes,
  // its default memory level 8, the default strategy).
  return deflateInit2_(static_cast<z_streamp>(stream), level, Z_DEFLATED, MAX_WBITS, 8,
                       Z_DEFAULT_STRATEGY, version, stream_size);
}

}  // namespace tarnik::print

#if defined(__ELF__)

namespace {

using DeflateInit = int (*)(z_streamp, int, const char*, int);

// zlib's own deflateInit_: the next definition after this object's in the
// loader's order.  Nothing when none is found.
DeflateInit ZlibDeflateInit() {
  static const DeflateInit zlib = reinterpret_cast<DeflateInit>(::dlsym(RTLD_NEXT, "deflateInit_"));
  return zlib;
}

}  // namespace

// zlib's entry point (the deflateInit macro of zlib.h calls it), defined by
// the program so that the PDF writer's calls reach PdfDeflateLevelFor.
extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int stream_size) {
  const int chosen = tarnik::print::PdfDeflateLevelFor(level);
  const DeflateInit zlib = ZlibDeflateInit();
  if (zlib != nullptr) return zlib(stream, chosen, version, stream_size);
  return tarnik::print::DeflateInitByDeflateInit2(stream, chosen, version, stream_size);
}

namespace tarnik::print {

bool PdfDeflateLevelInEffect() {
  return ::dlsym(RTLD_DEFAULT, "deflateInit_") == reinterpret_cast<void*>(&deflateInit_);
}

}  // namespace tarnik::print

#else

namespace tarnik::print {

bool PdfDeflateLevelInEffect() { return false; }

}  // namespace tarnik::print

#endif
