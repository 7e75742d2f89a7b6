/*
 * Pictures of the bar items, the tabs and the program: a theme icon where the
 * desktop has one, else a picture drawn here, so the program needs no image
 * files.  GUI thread only (QPixmap).
 */
#pragma once

#include <QIcon>

namespace tarnik::app {

enum class BarPicture {
  kReadKey,
  kOpenFile,
  kSaveFile,
  kExportText,
  kExportExcel,
  kExportHtml,
  kPrint,
  kExportPdf,
  kHeader,
  kGridLines,
  kReportData,
  kAbort,
  kTabReportOne,
  kTabReportTwo,
  kProgram
};

QIcon BarIcon(BarPicture picture);

}  // namespace tarnik::app
