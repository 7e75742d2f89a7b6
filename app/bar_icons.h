/*
 * Pictures of the bar items, the tabs and the program: a theme icon where the
 * desktop has one, else a picture drawn here, so the program needs no image
 * files.  GUI thread only (QPixmap).
 */
#pragma once

#include <QIcon>

namespace tarnik::app {

enum class BarPicture {
  ReadKey,
  OpenFile,
  SaveFile,
  ExportText,
  ExportExcel,
  ExportHtml,
  Print,
  ExportPdf,
  Header,
  GridLines,
  ReportData,
  Abort,
  TabReportOne,
  TabReportTwo,
  Program
};

QIcon BarIcon(BarPicture picture);

}  // namespace tarnik::app
