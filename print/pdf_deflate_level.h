/*
 * The compression level of the PDFs this program writes.  Qt's PDF writer
 * deflates every content stream, font and map at zlib's default level (6)
 * and has no setting for it; at level 3 a full Report N2 costs about a fifth
 * fewer instructions for about a fifth more bytes (499 -> 606 kB).
 *
 * So the program defines zlib's deflateInit_ itself (pdf_deflate_level.cpp):
 * the dynamic loader binds every library's deflateInit_ to the program's
 * definition, which forwards each call to zlib's own and changes the level
 * only while the calling thread is inside a PdfDeflateScope.  Every other
 * caller (PNG writing, qCompress, the archive's images, another thread) gets
 * exactly the level it asked for.  Only an executable's definition comes
 * before zlib in the loader's order: a copy of this file linked into a
 * module is never used, so a program that loads the print layer as a module
 * opens the scope itself around the module's calls (tarnik-key's PdfOutput).
 * On systems other than ELF ones there is no such definition and the scope
 * changes nothing.
 * No Qt here: tarnik-key links it without the print layer.
 */
#pragma once

namespace tarnik::print {

// zlib's level for the streams of a PDF written inside a PdfDeflateScope.
inline constexpr int kPdfDeflateLevel = 3;

// While one lives, deflateInit_ calls of this thread get kPdfDeflateLevel.
// Scopes nest; each restores what was before it.
class PdfDeflateScope {
 public:
  PdfDeflateScope();
  ~PdfDeflateScope();
  PdfDeflateScope(const PdfDeflateScope&) = delete;
  PdfDeflateScope& operator=(const PdfDeflateScope&) = delete;

 private:
  int outer_;
};

// The level a deflateInit_ call of this thread that asks for level gets:
// kPdfDeflateLevel for zlib's default level (what Qt's writer asks for)
// inside a PdfDeflateScope, else level itself.
int PdfDeflateLevelFor(int level);

// What the program's deflateInit_ does when zlib's own cannot be found:
// zlib's deflateInit2_ with the parameters deflateInit_ stands for.  stream
// is a z_streamp; the arguments are deflateInit_'s.
int DeflateInitByDeflateInit2(void* stream, int level, const char* version, int stream_size);

// True when the loader binds this process's deflateInit_ to the definition
// above, that is when a PdfDeflateScope takes effect.
bool PdfDeflateLevelInEffect();

}  // namespace tarnik::print
