/*
 * The PDF output of tarnik-key export: the printed document of one decoded
 * key image (Report N1, Report N2 or the summary), the same that the window's
 * "Экспорт в PDF" writes.  Where the program has Qt it is the print layer
 * in the PDF module (pdf_module.h), which the first PdfOutput loads, else a
 * stand-in that says so (pdf_output_unavailable.cpp).
 *
 * A PdfOutput creates a QGuiApplication on the offscreen platform, whatever
 * QT_QPA_PLATFORM names (unless one exists), and ends it when it is
 * destroyed; make one for the whole export, on the main thread.  When the
 * module cannot be loaded, each write fails with a line that says why.
 */
#pragma once

#include <memory>
#include <string>

#include "decoder/key_summary.h"
#include "decoder/reading_comparison.h"
#include "tools/tarnik_key/cli_common.h"

namespace tarnik::cli {

// A decoded key image to print: its tables, and where it came from.  The
// title block shows the source's file name ("-" is standard input) and the
// image's fingerprint.
struct PrintedKey {
  const DecodedReports& reports;
  std::string source;
};

enum class PdfReport { kOne, kTwo };

// One reading of a printed comparison.
struct ComparedKey {
  std::string time;    // as shown: "2026-03-01 10:00:00"
  std::string source;  // a file's path, or the reader unit's name
  std::string sha256;
};

class PdfOutput {
 public:
  PdfOutput();
  ~PdfOutput();
  PdfOutput(const PdfOutput&) = delete;
  PdfOutput& operator=(const PdfOutput&) = delete;

  // True when this build can write PDF.
  static bool Available();

  // Writes Report N1 or Report N2 of key as a PDF to path ("-": standard
  // output).  False with a message naming the file when it cannot be written
  // (an existing file is then kept).
  bool Write(const PrintedKey& key, PdfReport report, const std::string& path, std::string& error);
  // The same for the summary of the key, under Report N1's title block.
  bool WriteSummary(const KeySummary& summary, const PrintedKey& key, const std::string& path,
                    std::string& error);
  // The printed comparison of two readings of the archive (tarnik-key
  // archive diff): each reading's time as given, its source and fingerprint
  // in the title block, crane the name shown with the limiter's number.
  bool WriteComparison(const ReadingComparison& comparison, const ComparedKey& older,
                       const ComparedKey& newer, const std::string& crane, const std::string& path,
                       std::string& error);

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace tarnik::cli
