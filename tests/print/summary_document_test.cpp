// The printed summary as PDF, read back with poppler-utils: an A4 landscape
// page with the reports' title block, the figures of the summary page, the
// fingerprint once, then the table of every overload; the sign-off, embedded
// fonts, edge keys, and a failed write that keeps the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPageLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/headless_view.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image.h"
#include "decoder/key_summary.h"
#include "decoder/update.h"
#include "print/pdf_writer.h"
#include "print/report_document.h"
#include "print/summary_painter.h"
#include "tests/print/print_test_support.h"
#include "tests/support/percent_blocks.h"

namespace tarnik::print {
namespace {

using print_test::Decoded;
using print_test::DecodeSample;
using print_test::Lines;
using print_test::PdfPages;
using print_test::PdfPageText;
using print_test::Squeezed;
using print_test::TempFolder;
using print_test::Words;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The summary as the window makes it: the crane as Report N1 row 1 shows it.
KeySummary SummaryOf(const Decoded& d) {
  return SummarizeKey(d.image, {std::string(d.one.GetValue(kRowCrane, kValueColumn)), ","});
}

ReportDocument Document(const Decoded& d, const std::string& source) {
  return ReportDocument(SummaryOf(d), d.one, source, KeyFingerprint(d.image));
}

// A built key: capacity 1000 and blocks with the given percentages (a
// negative value is a block without load data), decoded as a sample is.
void DecodeBuilt(const std::vector<int>& percents, Decoded& d) {
  d.image = test_support::BlocksWithPercentages(percents).Build();
  CreateReportTables(d.one, d.two, "2026-12-21");
  HeadlessView view;
  Update(d.image, d.one, d.two, view);
  ASSERT_TRUE(view.Message().empty()) << view.Message();
}

// The line of text that holds label, squeezed; empty when none does.
std::string LineWith(const std::string& text, const std::string& label) {
  for (const std::string& line : Lines(text)) {
    std::string words = Squeezed(line);
    if (Contains(words, label)) return words;
  }
  return {};
}

// Every figure of the summary page, each label followed by its value.
void ExpectFigures(const std::string& text, const KeySummary& s) {
  const auto expect = [&text](const std::string& label, const std::string& value) {
    EXPECT_TRUE(Contains(LineWith(text, label), label + " " + value))
        << label << " " << value << " in: " << LineWith(text, label);
  };
  expect("Рабочих циклов:", s.total_cycles_text);
  expect("Kp:", s.kp_text);
  expect("Время загрузки:", s.total_load_time_text);
  expect("Km:", s.km_text);
  expect("С данными о нагрузке:",
         std::to_string(s.load_events) + " из " + std::to_string(s.listed_blocks));
  for (std::size_t band = 0; band < kLoadBandCount; ++band) {
    expect(LoadBandLabel(band).toStdString() + ":", std::to_string(s.bands[band]));
  }
  expect("Перегрузки (более 100 %):", std::to_string(s.overloads));
  if (s.peak) {
    expect("Наибольшая загрузка:", std::to_string(s.peak->percent) + " %");
    expect("Первый блок с ней:",
           std::to_string(s.peak->block_number) + " (" + s.peak->date + " " + s.peak->time + ")");
  } else {
    expect("Наибольшая загрузка:", "нет");
  }
  expect("Ошибка датчика:", std::to_string(s.sensor_faults));
  expect("Управление (Упр):", std::to_string(s.control_events));
  expect("Блокировка (Блкр):", std::to_string(s.blocking_events));
  for (const char* chart : {"Циклы по классам нагрузки", "Время загрузки по классам, ч:мин",
                            "Загрузка по блокам, % номинальной грузоподъемности"}) {
    EXPECT_TRUE(Contains(Squeezed(text), chart)) << chart;
  }
}

TEST(PrintedSummary, OneLandscapePageWithTheTitleBlockTheFiguresAndTheFingerprint) {
  Decoded d;
  DecodeSample("sample_full.512", d);
  d.one.SetValue(kRowCrane, kValueColumn, "КС-3577 №12");
  const ReportDocument document = Document(d, "sample_full.512");
  EXPECT_EQ(document.Title().toStdString(), "Сводка");
  EXPECT_EQ(document.PageLayout().orientation(), QPageLayout::Landscape);
  // The summary page, then the pages of the overload table.
  const int pages = document.PageCount(document.PageLayout());
  EXPECT_GT(pages, 1);

  TempFolder folder;
  const std::string path = folder.File("summary.pdf");
  WritePdf(document, path);
  ASSERT_EQ(PdfPages(path), pages);
  const std::string size = print_test::PdfPageSize(path);
  // "842 x 595 pts (A4)": A4, wider than high.
  EXPECT_TRUE(Contains(size, "(A4)")) << size;
  const std::vector<std::string> sides = Words(size);
  ASSERT_GE(sides.size(), 3u) << size;
  EXPECT_GT(std::stod(sides[0]), std::stod(sides[2])) << size;

  const std::string text = PdfPageText(path, 1);
  EXPECT_TRUE(Contains(text, "Сводка"));
  EXPECT_TRUE(Contains(text, "Стр. 1 из " + std::to_string(pages)));
  EXPECT_TRUE(Contains(text, "Наименование крана, его номер: КС-3577 №12"));
  EXPECT_TRUE(
      Contains(text, "Идентификационный номер ограничителя: " + std::string(d.one.GetValue(6, 2))));
  EXPECT_TRUE(Contains(text, "Дата считывания информации: " + std::string(d.one.GetValue(4, 2))));
  EXPECT_TRUE(Contains(text, "Количество блоков информации: " + std::string(d.one.GetValue(7, 2))));
  EXPECT_TRUE(Contains(text, "Источник: sample_full.512"));
  // The fingerprint once, in the title block: the figures leave the
  // identity to it on paper.
  EXPECT_EQ(Occurrences(text, KeyFingerprint(d.image)), 1u);
  EXPECT_FALSE(Contains(text, "Отпечаток образа"));
  EXPECT_EQ(Occurrences(text, "КС-3577 №12"), 1u);

  const KeySummary s = SummaryOf(d);
  ASSERT_TRUE(s.peak.has_value());
  EXPECT_GT(s.overloads, 0u);
  ExpectFigures(text, s);
  // The bar charts' values: cycles per class.
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_TRUE(Contains(text, std::to_string(s.cycles[k]))) << "Q" << k + 1;
    EXPECT_TRUE(Contains(text, HoursMinutesText(s.load_minutes[k]).toStdString())) << "Q" << k + 1;
  }
}

// Keys whose summaries take other paths through the figures: no load data, no
// overload, a "---" block, and the sample with few blocks.
TEST(PrintedSummary, EveryKindOfKeyIsOnePageWithItsFigures) {
  struct Case {
    const char* name;
    std::vector<int> percents;  // built key; empty: the small sample
    const char* also;           // a text the page must show
  };
  const Case cases[] = {
      {"no load data", {-1, -1, -1}, "Нет блоков с данными о нагрузке"},
      {"no overload", {4, 5, 99, 100}, "100 %"},
      {"overloads with a tie", {50, 130, 101, 130}, "перегрузка"},
      {"no block at all", {}, "Нет блоков с данными о нагрузке"},
      {"small sample", {}, "Циклы по классам нагрузки"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d;
    if (std::string(c.name) == "small sample") {
      DecodeSample("sample_small.512", d);
    } else {
      DecodeBuilt(c.percents, d);
    }
    const std::string path = folder.File("s.pdf");
    WritePdf(Document(d, "k.512"), path);
    // A page for the overload table when there is an overload.
    const int pages = SummaryOf(d).overloads > 0 ? 2 : 1;
    ASSERT_EQ(PdfPages(path), pages);
    const std::string text = PdfPageText(path, 1);
    EXPECT_TRUE(Contains(text, "Стр. 1 из " + std::to_string(pages)));
    EXPECT_TRUE(Contains(text, KeyFingerprint(d.image)));
    EXPECT_TRUE(Contains(Squeezed(text), c.also)) << c.also;
    ExpectFigures(text, SummaryOf(d));
  }
}

// Every block above 100 % after the summary page, in block order, with the
// cells Report N2 shows for it; the sign-off on the last page.
TEST(PrintedSummary, OverloadTableListsEveryOverloadUnderTheTitleBlock) {
  Decoded d;
  DecodeSample("sample_full.512", d);
  const KeySummary s = SummaryOf(d);
  ASSERT_GT(s.overloads, 60u);  // more than one page holds
  TempFolder folder;
  const std::string path = folder.File("s.pdf");
  const ReportDocument document = Document(d, "sample_full.512");
  WritePdf(document, path);
  const int pages = PdfPages(path);
  ASSERT_GT(pages, 2);
  const std::vector<std::vector<std::string>> rows = print_test::PrintedOverloadRows(path);
  std::vector<std::vector<std::string>> expected;
  for (std::size_t row = 0; row < d.two.RecordCount(); ++row) {
    const std::string percent(d.two.GetValue(row, 4));
    if (percent == "---" || std::stoi(percent) <= 100) continue;
    expected.push_back({std::string(d.two.GetValue(row, 0)), std::string(d.two.GetValue(row, 1)),
                        std::string(d.two.GetValue(row, 2)), std::string(d.two.GetValue(row, 10)),
                        percent});
  }
  EXPECT_EQ(expected.size(), s.overloads);
  EXPECT_EQ(rows, expected);
  for (int page = 2; page <= pages; ++page) {
    const std::string text = PdfPageText(path, page);
    EXPECT_TRUE(Contains(text, "Стр. " + std::to_string(page) + " из " + std::to_string(pages)));
    EXPECT_TRUE(Contains(text, KeyFingerprint(d.image))) << page;
    EXPECT_TRUE(
        Contains(Squeezed(text), "Перегрузки (более 100 %): " + std::to_string(s.overloads)));
    EXPECT_EQ(Contains(text, "Инспектор:"), page == pages) << page;
  }
  // The sentence on the two figures under the summary page's charts.
  EXPECT_TRUE(Contains(Squeezed(PdfPageText(path, 1)), "«Циклов с загрузкой Q5» в Отчете N1"));
  EXPECT_FALSE(Contains(PdfPageText(path, 1), "Инспектор:"));
}

// Without an overload the sign-off goes on the summary page itself.
TEST(PrintedSummary, NoOverloadSignOffOnTheSummaryPage) {
  Decoded d;
  DecodeBuilt({4, 5, 99, 100}, d);
  TempFolder folder;
  const std::string path = folder.File("s.pdf");
  WritePdf(Document(d, "k.512"), path);
  ASSERT_EQ(PdfPages(path), 1);
  const std::string text = Squeezed(PdfPageText(path, 1));
  for (const char* part : {"Подпись (ФИО):", "Дата:", "Инспектор: должность Ф.И.О. подпись дата",
                           "«Перегрузки (более 100 %)»"}) {
    EXPECT_TRUE(Contains(text, part)) << part;
  }
}

// A key of 0xFF bytes but its signature: the longest date and time there are,
// and a block count above what the image holds.
TEST(PrintedSummary, AllFFKeyKeepsItsLongestValueWholeAndSaysWhatTheImageHolds) {
  Decoded d;
  KeyImage::Bytes bytes;
  bytes.fill(0xFF);
  bytes[1] = 0xAA;
  bytes[2] = 0x55;
  bytes[3] = 0x0B;
  d.image.ReplaceAll(bytes);
  CreateReportTables(d.one, d.two, "2026-12-21");
  HeadlessView view;
  Update(d.image, d.one, d.two, view);
  TempFolder folder;
  const std::string path = folder.File("s.pdf");
  WritePdf(Document(d, "ff.512"), path);
  const std::string text = PdfPageText(path, 1);
  EXPECT_TRUE(
      Contains(LineWith(text, "Первый блок с ней:"), "Первый блок с ней: 1 (255-255 255:255:255)"))
      << LineWith(text, "Первый блок с ней:");
  EXPECT_TRUE(Contains(Squeezed(text), "Количество блоков информации: 65535 (5030 в образе)"));
}

TEST(PrintedSummary, FontsAreEmbeddedWithTheirText) {
  Decoded d;
  DecodeSample("sample_full.512", d);
  TempFolder folder;
  const std::string path = folder.File("s.pdf");
  WritePdf(Document(d, "sample_full.512"), path);
  const std::vector<print_test::PdfFont> fonts = print_test::PdfFonts(path);
  ASSERT_FALSE(fonts.empty());
  for (const print_test::PdfFont& font : fonts) {
    EXPECT_TRUE(Contains(font.name, "DejaVu")) << font.name;
    EXPECT_TRUE(font.embedded) << "not embedded: " << font.name;
    EXPECT_TRUE(font.to_unicode) << "no ToUnicode: " << font.name;
  }
}

TEST(PrintedSummary, FailedWriteKeepsTheFileAndNamesItWithTheReason) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  const ReportDocument document = Document(d, "sample_small.512");
  TempFolder folder;
  const std::string read_only = folder.File("old.pdf");
  print_test::WriteFile(read_only, "old contents");
  ::chmod(read_only.c_str(), 0444);
  try {
    WritePdf(document, read_only);
    ADD_FAILURE() << "no error for " << read_only;
  } catch (const PdfError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Не удается записать файл «" + read_only + "»: " + std::strerror(EACCES));
  }
  EXPECT_EQ(print_test::ReadFile(read_only), "old contents");
}

// The document holds its own copy: a later change of the tables or of the
// summary it came from is not on paper.
TEST(PrintedSummary, DocumentKeepsItsCopy) {
  Decoded d;
  DecodeSample("sample_small.512", d);
  KeySummary s = SummaryOf(d);
  const std::string crane(d.one.GetValue(kRowCrane, kValueColumn));
  const ReportDocument document(s, d.one, "s.512", KeyFingerprint(d.image));
  d.one.SetValue(kRowCrane, kValueColumn, "другой");
  s.overloads = 77777;
  TempFolder folder;
  const std::string path = folder.File("s.pdf");
  WritePdf(document, path);
  const std::string text = PdfPageText(path, 1);
  EXPECT_FALSE(Contains(text, "другой"));
  EXPECT_FALSE(Contains(text, "77777"));
  EXPECT_TRUE(Contains(text, "Наименование крана, его номер: " + crane));
}

}  // namespace
}  // namespace tarnik::print
