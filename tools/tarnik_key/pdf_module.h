/*
 * The PDF module of tarnik-key: the one part of the program on Qt GUI (the
 * print layer's documents), built where the program has Qt.  On Linux it is
 * a private shared module, tarnik-key-pdf.so, installed in the package's own
 * library folder and loaded with dlopen only when a PDF is asked for, so
 * that every other command starts without loading Qt and its libraries
 * (about half of a short command's run time).  Elsewhere it is linked in.
 *
 * PdfOutput (pdf_output.h) is the program's side: LoadPdfModule finds the
 * module and makes its PdfModule, which owns the offscreen QGuiApplication
 * for as long as it lives.  Nothing crosses between the two but the calls
 * below: no exception leaves a PdfModule call (a failure comes back as a
 * PdfFailure), and the lines the user reads are made by the program.
 * A module is used on the main thread only, and never unloaded.
 */
#pragma once

#include <memory>
#include <string>

#include "decoder/file_error.h"
#include "tools/tarnik_key/pdf_output.h"

namespace tarnik::cli {

// A PDF that could not be written: the file and the system's error code
// (error_code 0 when no system call failed) and the writer's own line, as a
// WriteError holds them.
struct PdfFailure {
  FileError file;
  std::string what;
};

class PdfModule {
 public:
  virtual ~PdfModule() = default;
  // As PdfOutput's methods of the same names; false with the failure.
  virtual bool Write(const PrintedKey& key, PdfReport report, const std::string& path,
                     PdfFailure& failure) = 0;
  virtual bool WriteSummary(const KeySummary& summary, const PrintedKey& key,
                            const std::string& path, PdfFailure& failure) = 0;
  virtual bool WriteComparison(const ReadingComparison& comparison, const ComparedKey& older,
                               const ComparedKey& newer, const std::string& crane,
                               const std::string& path, PdfFailure& failure) = 0;
};

// The module's PdfModule, or nothing with why (the module's path and the
// loader's reason) when it cannot be found, loaded, or is of another
// version of the program.
std::unique_ptr<PdfModule> LoadPdfModule(std::string& why);

}  // namespace tarnik::cli

// The module's one entry point: a new PdfModule when version is the
// program's own (TARNIK_VERSION, the build both come from), else nothing.
// The caller owns the result.
extern "C" tarnik::cli::PdfModule* tarnik_key_pdf_module(const char* version);
