/*
 * The PDF output of tarnik-key export: the printed document of one decoded
 * key image, the same that the window's "Экспорт в PDF" writes.  Built with
 * the print layer on Qt GUI where the program has Qt (pdf_output.cpp), else
 * a stand-in that says so (pdf_output_unavailable.cpp).
 *
 * The first call creates a QGuiApplication on the offscreen platform (unless
 * QT_QPA_PLATFORM names another one), which lives until the program ends;
 * call from the main thread.
 */
#pragma once

#include <string>

#include "decoder/report_table.h"

namespace tarnik::cli {

// True when this build can write PDF.
bool PdfAvailable();

// Writes Report N1 (report_one true) or Report N2 of the decoded tables as a
// PDF to path; source is the image file's path (its name is shown) and
// fingerprint the image's grouped SHA-256.  False with a message naming the
// file when it cannot be written (an existing file is then kept).
bool WritePdfReport(const ReportTable& report_one, const ReportTable& report_two, bool first,
                    const std::string& source, const std::string& fingerprint,
                    const std::string& path, std::string& error);

}  // namespace tarnik::cli
