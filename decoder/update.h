/*
 * The decoding sequence: Update turns a KeyImage into Report N1 and Report N2
 * and switches the window's report area and commands through a DecoderView.
 *
 * Runs on the calling (GUI) thread.  Report N1 is written in one batch without
 * handing control to the view; Report N2 calls ProcessPendingMessages once per
 * event block and stops when dxBarButton_BrPrc has been disabled (abort).
 * Both tables' batches are closed on every way out, an exception included.
 */
#pragma once

#include <string>

#include "decoder/decoder_view.h"
#include "decoder/key_image.h"
#include "decoder/report_table.h"

namespace tarnik {

// The notice shown when the image fails the signature test.
inline constexpr const char* kMessageBadImage = "Файл не верный !";
// The process text of the status bar while Report N2 is built.
inline constexpr const char* kProcessReportTwo = " Формирование отчета 2: ";

struct DecodeOptions {
  // Decimal separator of the user's regional settings, for rows 14, 15 and 25.
  std::string decimal_separator = ",";
};

// The whole decoding: signature test, Report N1, then Report N2 (BuildEventReport).
void Update(const KeyImage& image, ReportTable& report_one, ReportTable& report_two,
            DecoderView& view, const DecodeOptions& options = {});

// The Report N2 stage on its own (the last stage of Update).
void BuildEventReport(const KeyImage& image, ReportTable& report_two, DecoderView& view);

}  // namespace tarnik
