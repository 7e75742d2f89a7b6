/*
 * The PDF output of tarnik-key export: the printed document of one decoded
 * key image (Report N1, Report N2 or the summary), the same that the window's
 * "Экспорт в PDF" writes.  Built with
 * the print layer on Qt GUI where the program has Qt (pdf_output.cpp), else
 * a stand-in that says so (pdf_output_unavailable.cpp).
 *
 * A PdfOutput creates a QGuiApplication on the offscreen platform, whatever
 * QT_QPA_PLATFORM names (unless one exists), and ends it when it is
 * destroyed; make one for the whole export, on the main thread.
 */
#pragma once

#include <memory>
#include <string>

#include "decoder/key_summary.h"
#include "decoder/report_table.h"

namespace tarnik::cli {

class PdfOutput {
 public:
  PdfOutput();
  ~PdfOutput();
  PdfOutput(const PdfOutput&) = delete;
  PdfOutput& operator=(const PdfOutput&) = delete;

  // True when this build can write PDF.
  static bool Available();

  // Writes Report N1 (first true) or Report N2 of the decoded tables as a PDF
  // to path ("-": standard output); source is the image file's path (its name
  // is shown; "-" for standard input) and fingerprint the image's grouped
  // SHA-256.  False with a message naming
  // the file when it cannot be written (an existing file is then kept).
  bool Write(const ReportTable& report_one, const ReportTable& report_two, bool first,
             const std::string& source, const std::string& fingerprint, const std::string& path,
             std::string& error);
  // The same for the summary of the key, under Report N1's title block.
  bool WriteSummary(const KeySummary& summary, const ReportTable& report_one,
                    const std::string& source, const std::string& fingerprint,
                    const std::string& path, std::string& error);

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace tarnik::cli
