// Excel 97-2003 workbook: BIFF8 records in the "Workbook" stream of a compound
// document file (version 3, 512-byte sectors), beside the document properties
// in the "\005SummaryInformation" property set stream.  The workbook holds
// what Excel, LibreOffice and xlrd expect: globals with code page, window,
// fonts, the number formats of the number columns, the 15 style formats and
// the cell formats, the Normal style, one sheet, the sheet's print titles (and
// autofilter range) as built-in names, and the shared string table; the sheet
// with its print setup (grid lines, page header and footer), column widths,
// autofilter, dimensions, one LABELSST or NUMBER per cell and its window
// settings with the caption row frozen.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decoder/key_fingerprint.h"
#include "decoder/report_tables.h"
#include "decoder/write_error.h"
#include "export/report_format.h"
#include "export/utf8.h"
#include "export/writers.h"

namespace tarnik::export_detail {

namespace {

using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

constexpr std::size_t kMaxRecordData = 8224;  // BIFF8 limit of one record's data
constexpr std::size_t kMaxSheetRows = 65536;
constexpr std::size_t kMaxSheetColumns = 256;
constexpr std::size_t kMaxCellUnits = 32767;
// Cell formats after the 15 style formats.
constexpr uint16_t kCellXf = 15;         // a text, left aligned
constexpr uint16_t kCaptionXf = 16;      // the caption row: bold, centred
constexpr uint16_t kCentredXf = 17;      // a text, centred (Report N2, as its grid shows it)
constexpr uint16_t kFirstNumberXf = 18;  // then one per number format, centred
constexpr uint16_t kBoldFont = 5;        // font index 4 does not exist in BIFF
constexpr uint16_t kFirstFormat = 164;   // the first number format of a workbook's own

namespace record {
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kCodepage = 0x0042;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kColInfo = 0x007D;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kWindow2 = 0x023E;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kSupBook = 0x01AE;
constexpr uint16_t kExternSheet = 0x0017;
constexpr uint16_t kName = 0x0018;
constexpr uint16_t kWsBool = 0x0081;
constexpr uint16_t kSetup = 0x00A1;
constexpr uint16_t kAutoFilterInfo = 0x009D;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kPane = 0x0041;
constexpr uint16_t kSelection = 0x001D;
constexpr uint16_t kPrintGridLines = 0x002B;
constexpr uint16_t kGridSet = 0x0082;
constexpr uint16_t kHeader = 0x0014;
constexpr uint16_t kFooter = 0x0015;
constexpr uint16_t kTopMargin = 0x0028;
}  // namespace record

constexpr double kTopMarginInches = 1.3;

// What a layout makes of the sheet.
struct SheetPlan {
  bool one_page = false;    // fit width and height to one page
  bool autofilter = false;  // on the caption row
  bool centred = false;     // every cell centred
  // Per column: 0 for texts, else the digits of its number format.
  std::vector<std::size_t> digits;
};

SheetPlan PlanOf(ReportLayout layout, std::size_t columns) {
  SheetPlan plan;
  plan.digits.assign(columns, 0);
  switch (layout) {
    case ReportLayout::kPlain:
      break;
    case ReportLayout::kReportOne:
      plan.one_page = true;
      break;
    case ReportLayout::kReportTwo:
      plan.autofilter = true;
      plan.centred = true;
      // Report N2's number columns ("Блок", "%") as its column facts say.
      for (std::size_t column = 0; column < std::min(columns, kReportTwoColumns); ++column)
        plan.digits[column] = kReportTwoColumnFacts[column].number_digits;
      break;
  }
  return plan;
}

class Bytes {
 public:
  explicit Bytes(std::string& out) : out_(out) {}
  std::size_t Size() const { return out_.size(); }
  void U8(uint32_t v) { out_ += static_cast<char>(v & 0xFFu); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFFu);
    U16(v >> 16);
  }
  void Zeros(std::size_t n) { out_.append(n, '\0'); }
  void PatchU16(std::size_t at, uint32_t v) {
    out_[at] = static_cast<char>(v & 0xFFu);
    out_[at + 1] = static_cast<char>((v >> 8) & 0xFFu);
  }
  void PatchU32(std::size_t at, uint32_t v) {
    PatchU16(at, v & 0xFFFFu);
    PatchU16(at + 2, v >> 16);
  }

 private:
  std::string& out_;
};

uint16_t U16(std::size_t v) { return static_cast<uint16_t>(v); }
uint32_t U32(std::size_t v) { return static_cast<uint32_t>(v); }

// A BIFF8 text: UTF-16 code units, stored one byte per character when every
// unit fits in a byte.
struct XlString {
  std::u16string units;
  bool wide = false;
};

XlString ToXlString(std::string_view utf8) {
  XlString s;
  for (char32_t cp : DecodeUtf8(utf8)) {
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      s.units += static_cast<char16_t>(0xD800 + (v >> 10));
      s.units += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      s.units += static_cast<char16_t>(cp);
    }
    if (cp > 0xFF) s.wide = true;
  }
  return s;
}

void PutUnits(Bytes& b, const XlString& s, std::size_t from, std::size_t count) {
  for (std::size_t k = from; k < from + count; ++k) {
    if (s.wide) {
      b.U16(s.units[k]);
    } else {
      b.U8(s.units[k]);
    }
  }
}

// A string with an 8-bit length (sheet and font names).
void PutShortString(Bytes& b, const XlString& s) {
  b.U8(U32(s.units.size()));
  b.U8(s.wide ? 1 : 0);
  PutUnits(b, s, 0, s.units.size());
}

void PutRecord(std::string& out, uint16_t id, const std::string& data) {
  Bytes b(out);
  b.U16(id);
  b.U16(U32(data.size()));
  out += data;
}

template <typename Fill>
void Record(std::string& out, uint16_t id, Fill fill) {
  std::string data;
  Bytes b(data);
  fill(b);
  PutRecord(out, id, data);
}

void PutBof(std::string& out, uint16_t kind) {
  Record(out, record::kBof, [&](Bytes& b) {
    b.U16(0x0600);  // BIFF8
    b.U16(kind);    // 0x0005 workbook globals, 0x0010 worksheet
    b.U16(0x0DBB);  // build
    b.U16(0x07CC);  // year
    b.U32(0);       // file history
    b.U32(0x06);    // lowest BIFF version that can read all records
  });
}

// Attributes a cell format has of its own rather than from the Normal style.
constexpr uint32_t kOwnNumberFormat = 0x04;
constexpr uint32_t kOwnFont = 0x08;
constexpr uint32_t kOwnAlignment = 0x10;
constexpr uint32_t kBottom = 0x20;
constexpr uint32_t kBottomCentred = 0x22;

struct XfSpec {
  bool style = false;
  uint16_t font = 0;
  uint16_t format = 0;  // General
  uint32_t alignment = kBottom;
  uint32_t own = 0;
};

void PutXf(std::string& out, const XfSpec& xf) {
  Record(out, record::kXf, [&](Bytes& b) {
    b.U16(xf.font);
    b.U16(xf.format);
    b.U16(xf.style ? 0xFFF5u : 0x0001u);  // locked; style formats have no parent
    b.U8(xf.alignment);
    b.U8(0);  // rotation
    b.U8(0);  // indent, shrink, reading order
    b.U8(xf.own);
    b.U32(0);       // borders
    b.U32(0);       // border colours
    b.U16(0x20C0);  // pattern colours: system foreground/background
  });
}

// A BIFF8 area reference to one sheet: ptgArea3d through EXTERNSHEET entry 0,
// absolute rows and columns.
void PutArea3d(Bytes& b, std::size_t first_row, std::size_t last_row, std::size_t first_column,
               std::size_t last_column) {
  b.U8(0x3B);
  b.U16(0);  // EXTERNSHEET entry
  b.U16(U32(first_row));
  b.U16(U32(last_row));
  b.U16(U32(first_column));
  b.U16(U32(last_column));
}
constexpr std::size_t kArea3dSize = 11;

// A built-in name of sheet 1 (code 0x07 Print_Titles, 0x0D _FilterDatabase)
// standing for an area.
void PutBuiltinName(std::string& out, uint8_t code, bool hidden, std::size_t first_row,
                    std::size_t last_row, std::size_t first_column, std::size_t last_column) {
  Record(out, record::kName, [&](Bytes& r) {
    r.U16(0x0020u | (hidden ? 0x0001u : 0u));  // built-in, hidden
    r.U8(0);                                   // no keyboard shortcut
    r.U8(1);                                   // name length: the one code
    r.U16(U32(kArea3dSize));                   // formula size
    r.U16(0);
    r.U16(1);  // local to sheet 1
    r.U32(0);  // no menu, description, help or status texts
    r.U8(0);   // compressed characters
    r.U8(code);
    PutArea3d(r, first_row, last_row, first_column, last_column);
  });
}

std::string NumberFormatText(std::size_t digits) { return std::string(digits, '0'); }

// The sheet name: at most 31 characters, none of []:*?/\ and no apostrophe at
// either end; "Отчет" when nothing is left.
XlString SheetName(const std::string& title) {
  std::u32string name;
  for (char32_t cp : DecodeUtf8(title)) {
    if (cp < 0x20 || std::u32string_view(U"[]:*?/\\").find(cp) != std::u32string_view::npos)
      continue;
    if (cp >= 0x10000) continue;  // keeps the length count simple
    name += cp;
  }
  while (!name.empty() && (name.front() == U'\'' || name.front() == U' ')) name.erase(0, 1);
  if (name.size() > 31) name.resize(31);
  while (!name.empty() && (name.back() == U'\'' || name.back() == U' ')) name.pop_back();
  std::string utf8;
  for (char32_t cp : name) AppendUtf8(utf8, cp);
  return ToXlString(utf8.empty() ? std::string("Отчет") : utf8);
}

// Writes the shared string table as one SST record and as many CONTINUE
// records as it needs.  A string header never straddles two records; the
// characters of a string may, and the continued part starts with its own
// option byte.  Also collects the EXTSST bucket positions.
class SstWriter {
 public:
  SstWriter(std::string& out, std::size_t bucket_size)
      : out_(out), bytes_(out), bucket_size_(bucket_size) {}

  void Write(const std::vector<XlString>& strings, std::size_t total) {
    Begin(record::kSst);
    bytes_.U32(U32(total));
    bytes_.U32(U32(strings.size()));
    used_ = 8;
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const XlString& s = strings[i];
      const std::size_t unit = s.wide ? 2 : 1;
      if (Room() < 3 + (s.units.empty() ? 0 : unit)) Continue();
      if (i % bucket_size_ == 0) buckets_.push_back({U32(out_.size()), U16(out_.size() - start_)});
      bytes_.U16(U32(s.units.size()));
      bytes_.U8(s.wide ? 1 : 0);
      used_ += 3;
      std::size_t done = 0;
      while (done < s.units.size()) {
        std::size_t fit = Room() / unit;
        if (fit == 0) {
          Continue();
          bytes_.U8(s.wide ? 1 : 0);
          used_ += 1;
          fit = Room() / unit;
        }
        const std::size_t n = std::min(fit, s.units.size() - done);
        PutUnits(bytes_, s, done, n);
        used_ += n * unit;
        done += n;
      }
    }
    End();
  }

  void WriteExtSst() const {
    Record(out_, record::kExtSst, [&](Bytes& b) {
      b.U16(U32(bucket_size_));
      for (const Bucket& bucket : buckets_) {
        b.U32(bucket.stream_pos);
        b.U16(bucket.record_offset);
        b.U16(0);
      }
    });
  }

 private:
  struct Bucket {
    uint32_t stream_pos;
    uint16_t record_offset;
  };

  std::size_t Room() const { return kMaxRecordData - used_; }
  void Begin(uint16_t id) {
    start_ = out_.size();
    bytes_.U16(id);
    bytes_.U16(0);
    used_ = 0;
  }
  void End() { bytes_.PatchU16(start_ + 2, U32(used_)); }
  void Continue() {
    End();
    Begin(record::kContinue);
  }

  std::string& out_;
  Bytes bytes_;
  std::size_t bucket_size_;
  std::size_t start_ = 0;
  std::size_t used_ = 0;
  std::vector<Bucket> buckets_;
};

// A table that no sheet holds is refused before anything is built.
void CheckSheetSize(std::size_t rows, std::size_t columns) {
  if (rows > kMaxSheetRows) {
    throw WriteError("строк в отчете: " + std::to_string(rows - 1) +
                     ", а лист книги Excel 97-2003 вмещает не больше " +
                     std::to_string(kMaxSheetRows - 1) + " под строкой заголовков");
  }
  if (columns > kMaxSheetColumns || columns == 0) {
    throw WriteError("столбцов в отчете: " + std::to_string(columns) +
                     ", а лист книги Excel 97-2003 вмещает от 1 до 256");
  }
}

// Every cell of the sheet, the caption row first: a text refers to the shared
// string table, where each text stands once; a number cell holds its value.
struct CellPlan {
  static constexpr uint32_t kNumberCell = 0xFFFFFFFF;

  std::size_t rows = 0;  // with the caption row
  std::size_t columns = 0;
  // The number formats in use (their digits), each once, and each number
  // column's cell format; the text cells' format.
  std::vector<std::size_t> formats;
  std::vector<uint16_t> number_xf;
  uint16_t text_xf = kCellXf;
  std::vector<XlString> strings;
  std::vector<uint32_t> cell_index;  // row by row: a string's index or kNumberCell
  std::vector<double> numbers;       // the number cells' values in cell order
  std::vector<std::size_t> widths;   // per column, in characters
  std::size_t text_cells = 0;

  // The cell format of a column's cells below the caption row.
  uint16_t ColumnXf(const SheetPlan& plan, std::size_t column) const {
    return plan.digits[column] != 0 ? number_xf[column] : text_xf;
  }
};

CellPlan PlanCells(const ReportTable& table, std::span<const char* const> captions,
                   const SheetPlan& plan) {
  CellPlan cells;
  const std::size_t columns = table.ColumnCount();
  const std::size_t rows = table.RecordCount() + 1;
  cells.rows = rows;
  cells.columns = columns;
  cells.number_xf.assign(columns, 0);
  for (std::size_t column = 0; column < columns; ++column) {
    if (plan.digits[column] == 0) continue;
    auto at = std::find(cells.formats.begin(), cells.formats.end(), plan.digits[column]);
    if (at == cells.formats.end())
      at = cells.formats.insert(cells.formats.end(), plan.digits[column]);
    cells.number_xf[column] =
        U16(kFirstNumberXf + static_cast<std::size_t>(at - cells.formats.begin()));
  }
  cells.text_xf = plan.centred ? kCentredXf : kCellXf;

  std::unordered_map<std::string_view, uint32_t> index_of;
  cells.cell_index.resize(rows * columns);
  cells.widths.assign(columns, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      const std::string_view text = row == 0 ? std::string_view(CaptionOf(captions, column))
                                             : std::string_view(table.GetValue(row - 1, column));
      if (row > 0 && plan.digits[column] != 0) {
        if (const std::optional<double> number = ShownNumber(text, plan.digits[column])) {
          cells.cell_index[row * columns + column] = CellPlan::kNumberCell;
          cells.numbers.push_back(*number);
          cells.widths[column] = std::max(cells.widths[column], text.size());
          continue;
        }
      }
      auto [it, added] = index_of.try_emplace(text, U32(cells.strings.size()));
      if (added) {
        cells.strings.push_back(ToXlString(text));
        if (cells.strings.back().units.size() > kMaxCellUnits) {
          throw WriteError("текст ячейки в строке " + std::to_string(row) + ", столбце " +
                           std::to_string(column + 1) +
                           " длиннее 32767 знаков, которые вмещает ячейка "
                           "книги Excel 97-2003");
        }
      }
      cells.cell_index[row * columns + column] = it->second;
      cells.widths[column] = std::max(cells.widths[column], cells.strings[it->second].units.size());
      ++cells.text_cells;
    }
  }
  return cells;
}

// The fonts, number formats, cell formats and the Normal style.
void PutFormatting(std::string& out, const CellPlan& cells, const SheetPlan& plan) {
  const XlString font_name = ToXlString("Arial");
  // Excel expects four fonts before a workbook's own; index 4 is never used,
  // so the fifth record, the bold one, is font 5.
  for (int font = 0; font < 5; ++font) {
    Record(out, record::kFont, [&](Bytes& r) {
      r.U16(200);  // 10 points
      // Bold is the weight; bit 0 of the attributes repeats it for readers of
      // older formats.
      r.U16(font == 4 ? 0x0001u : 0u);
      r.U16(0x7FFF);                   // window text colour
      r.U16(font == 4 ? 700u : 400u);  // bold or normal weight
      r.U16(0);                        // no super/subscript
      r.U8(0);                         // no underline
      r.U8(0);                         // family
      r.U8(0xCC);                      // Cyrillic character set
      r.U8(0);
      PutShortString(r, font_name);
    });
  }
  for (std::size_t k = 0; k < cells.formats.size(); ++k) {
    Record(out, record::kFormat, [&](Bytes& r) {
      const std::string text = NumberFormatText(cells.formats[k]);
      r.U16(U32(kFirstFormat + k));
      r.U16(U32(text.size()));
      r.U8(0);  // compressed characters
      for (char ch : text) r.U8(static_cast<unsigned char>(ch));
    });
  }
  for (int xf = 0; xf < 15; ++xf) PutXf(out, XfSpec{.style = true});
  PutXf(out, XfSpec{});
  PutXf(out,
        XfSpec{.font = kBoldFont, .alignment = kBottomCentred, .own = kOwnFont | kOwnAlignment});
  PutXf(out, XfSpec{.alignment = kBottomCentred, .own = kOwnAlignment});
  for (std::size_t k = 0; k < cells.formats.size(); ++k) {
    PutXf(out, XfSpec{.format = U16(kFirstFormat + k),
                      .alignment = plan.centred ? kBottomCentred : kBottom,
                      .own = kOwnNumberFormat | (plan.centred ? kOwnAlignment : 0u)});
  }
  Record(out, record::kStyle, [](Bytes& r) {
    r.U16(0x8000);  // built-in style on format 0
    r.U8(0);        // Normal
    r.U8(0xFF);
  });
}

// The workbook globals.  Returns where the sheet's stream position is to be
// patched in once the sheet starts.
std::size_t PutGlobals(std::string& out, const CellPlan& cells, const SheetPlan& plan,
                       const std::string& title) {
  PutBof(out, 0x0005);
  Record(out, record::kCodepage, [](Bytes& r) { r.U16(1200); });  // UTF-16
  Record(out, record::kWindow1, [](Bytes& r) {
    r.U16(0);       // x
    r.U16(0);       // y
    r.U16(0x3A5C);  // width
    r.U16(0x2310);  // height
    r.U16(0x0038);  // horizontal and vertical scroll bars, sheet tabs
    r.U16(0);       // active sheet
    r.U16(0);       // first visible tab
    r.U16(1);       // selected sheets
    r.U16(0x0258);  // tab bar width ratio
  });
  Record(out, record::kDateMode, [](Bytes& r) { r.U16(0); });
  PutFormatting(out, cells, plan);
  const std::size_t sheet_offset_at = out.size() + 4;
  Record(out, record::kBoundSheet, [&](Bytes& r) {
    r.U32(0);  // stream position of the sheet's BOF, patched later
    r.U8(0);   // visible
    r.U8(0);   // worksheet
    PutShortString(r, SheetName(title));
  });
  // The names refer to the sheet through this workbook's own SUPBOOK and its
  // one EXTERNSHEET entry.
  Record(out, record::kSupBook, [](Bytes& r) {
    r.U16(1);       // sheets
    r.U16(0x0401);  // this workbook
  });
  Record(out, record::kExternSheet, [](Bytes& r) {
    r.U16(1);
    r.U16(0);  // SUPBOOK
    r.U16(0);  // first sheet
    r.U16(0);  // last sheet
  });
  // The caption row repeated at the top of every printed page.
  PutBuiltinName(out, 0x07, false, 0, 0, 0, kMaxSheetColumns - 1);
  if (plan.autofilter) PutBuiltinName(out, 0x0D, true, 0, cells.rows - 1, 0, cells.columns - 1);
  const std::size_t bucket_size = std::max<std::size_t>(8, (cells.strings.size() + 127) / 128);
  SstWriter sst(out, bucket_size);
  sst.Write(cells.strings, cells.text_cells);
  sst.WriteExtSst();
  Record(out, record::kEof, [](Bytes&) {});
  return sheet_offset_at;
}

void PutDouble(Bytes& b, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  b.U32(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
  b.U32(static_cast<uint32_t>(bits >> 32));
}

// A header or footer text: a 16-bit length, then the characters.
void PutHeaderFooter(std::string& out, uint16_t id, const std::string& text) {
  const XlString s = ToXlString(text);
  Record(out, id, [&](Bytes& r) {
    r.U16(U32(s.units.size()));
    r.U8(s.wide ? 1 : 0);
    PutUnits(r, s, 0, s.units.size());
  });
}

// The sheet's print setup, column widths, autofilter and dimensions.
void PutSheetSetup(std::string& out, const CellPlan& cells, const SheetPlan& plan,
                   const PageHeaderFooter& margins) {
  Record(out, record::kWsBool, [](Bytes& r) {
    r.U16(0x05C1);  // the defaults (automatic page breaks, outline symbols) and
                    // fit to page
  });
  // The grid lines printed, so that a row of a long printed table can be
  // followed across the page; GRIDSET says the option was set on purpose.
  // Not the first record of the sheet: LibreOffice passes over that one in
  // its reading of the print settings.
  Record(out, record::kPrintGridLines, [](Bytes& r) { r.U16(1); });
  Record(out, record::kGridSet, [](Bytes& r) { r.U16(1); });
  PutHeaderFooter(out, record::kHeader, margins.header);
  PutHeaderFooter(out, record::kFooter, margins.footer);
  // Room above the table for the header's three lines: Excel draws a header
  // taller than the space between the header margin and the top margin over
  // the cells.
  Record(out, record::kTopMargin, [](Bytes& r) { PutDouble(r, kTopMarginInches); });
  Record(out, record::kSetup, [&](Bytes& r) {
    r.U16(9);                        // A4
    r.U16(100);                      // scale (not used when fitting)
    r.U16(1);                        // first page number
    r.U16(1);                        // one page wide
    r.U16(plan.one_page ? 1u : 0u);  // one page tall, or as many as it takes
    r.U16(0x0002);                   // portrait; paper, scale and orientation are set
    r.U16(600);                      // resolution
    r.U16(600);
    const double header_margin = 0.5;  // inches
    std::uint64_t bits = 0;
    std::memcpy(&bits, &header_margin, sizeof bits);
    for (int half = 0; half < 2; ++half) {  // header then footer margin
      r.U32(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
      r.U32(static_cast<uint32_t>(bits >> 32));
    }
    r.U16(1);  // copies
  });
  for (std::size_t column = 0; column < cells.columns; ++column) {
    // Report N1 must fit the printable width of A4 even where fitting to the
    // page is not honoured: narrower padding and no minimum beyond the caption.
    const std::size_t width = cells.widths[column];
    const std::size_t chars = plan.one_page ? std::clamp<std::size_t>(width + 1, 4, 100)
                                            : std::clamp<std::size_t>(width + 2, 8, 100);
    Record(out, record::kColInfo, [&](Bytes& r) {
      r.U16(U32(column));
      r.U16(U32(column));
      r.U16(U32(chars * 256));
      r.U16(cells.ColumnXf(plan, column));
      r.U16(0);
      r.U16(0);
    });
  }
  if (plan.autofilter) {
    Record(out, record::kAutoFilterInfo, [&](Bytes& r) { r.U16(U32(cells.columns)); });
  }
  Record(out, record::kDimensions, [&](Bytes& r) {
    r.U32(0);
    r.U32(U32(cells.rows));  // one past the last row
    r.U16(0);
    r.U16(U32(cells.columns));  // one past the last column
    r.U16(0);
  });
}

// One LABELSST or NUMBER record per cell, row by row.
void PutCells(std::string& out, const CellPlan& cells) {
  Bytes b(out);
  std::size_t next_number = 0;
  for (std::size_t row = 0; row < cells.rows; ++row) {
    for (std::size_t column = 0; column < cells.columns; ++column) {
      const uint32_t index = cells.cell_index[row * cells.columns + column];
      if (index == CellPlan::kNumberCell) {
        b.U16(record::kNumber);
        b.U16(14);
        b.U16(U32(row));
        b.U16(U32(column));
        b.U16(cells.number_xf[column]);
        std::uint64_t bits = 0;
        const double value = cells.numbers[next_number++];
        std::memcpy(&bits, &value, sizeof bits);
        b.U32(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
        b.U32(static_cast<uint32_t>(bits >> 32));
        continue;
      }
      b.U16(record::kLabelSst);
      b.U16(10);
      b.U16(U32(row));
      b.U16(U32(column));
      b.U16(row == 0 ? kCaptionXf : cells.text_xf);
      b.U32(index);
    }
  }
}

// The sheet's window: the caption row frozen above the rest, A2 selected.
void PutSheetWindow(std::string& out) {
  Record(out, record::kWindow2, [](Bytes& r) {
    // grid, headers, zeros, default header colour, outline, selected, page
    // view, and the panes frozen (without a split bar)
    r.U16(0x07BE);
    r.U16(0);   // top row
    r.U16(0);   // left column
    r.U16(64);  // header colour
    r.U16(0);
    r.U16(0);  // page break preview zoom: default
    r.U16(0);  // normal zoom: default
    r.U32(0);
  });
  // A horizontal split under row 1, the lower pane active.
  Record(out, record::kPane, [](Bytes& r) {
    r.U16(0);  // no vertical split
    r.U16(1);  // rows above the split
    r.U16(1);  // first row shown in the lower pane
    r.U16(0);  // first column shown in the right pane
    r.U8(2);   // active pane: lower left
    r.U8(0);
  });
  Record(out, record::kSelection, [](Bytes& r) {
    r.U8(2);   // the lower-left pane
    r.U16(1);  // active cell A2
    r.U16(0);
    r.U16(0);  // its reference in the list
    r.U16(1);  // one reference: A2
    r.U16(1);
    r.U16(1);
    r.U8(0);
    r.U8(0);
  });
}

std::string WorkbookStream(const ReportTable& table, std::span<const char* const> captions,
                           const std::string& title, ReportLayout layout,
                           const ReportIdentity& identity) {
  CheckSheetSize(table.RecordCount() + 1, table.ColumnCount());
  const SheetPlan plan = PlanOf(layout, table.ColumnCount());
  const CellPlan cells = PlanCells(table, captions, plan);

  std::string out;
  out.reserve(4096 + cells.rows * cells.columns * 14 + cells.strings.size() * 24);
  const std::size_t sheet_offset_at = PutGlobals(out, cells, plan, title);
  Bytes(out).PatchU32(sheet_offset_at, U32(out.size()));
  PutBof(out, 0x0010);
  PutSheetSetup(out, cells, plan, XlsHeaderFooter(title, identity));
  PutCells(out, cells);
  PutSheetWindow(out);
  Record(out, record::kEof, [](Bytes&) {});
  return out;
}

// The document properties: a property set stream (one section, the summary
// information's format id) with the code page, the title and, when known, the
// fingerprint as subject and keywords.  Code page 1200 makes every string
// UTF-16, so Cyrillic titles need no 8-bit code page.
std::string SummaryInformation(const std::string& title, const std::string& fingerprint) {
  constexpr uint16_t kCodePage = 1200;
  constexpr uint32_t kPidCodePage = 1, kPidTitle = 2, kPidSubject = 3, kPidKeywords = 5;
  constexpr uint16_t kVtI2 = 0x0002, kVtLpstr = 0x001E;
  struct Property {
    uint32_t id;
    std::string value;  // the typed value, padded to 4 bytes
  };
  std::vector<Property> properties;
  {
    std::string value;
    Bytes b(value);
    b.U16(kVtI2);
    b.U16(0);
    b.U16(kCodePage);
    b.U16(0);
    properties.push_back({kPidCodePage, value});
  }
  const auto add_text = [&](uint32_t id, const std::string& text) {
    std::string value;
    Bytes b(value);
    b.U16(kVtLpstr);
    b.U16(0);
    const XlString s = ToXlString(text);
    b.U32(U32((s.units.size() + 1) * 2));  // bytes with the terminating null
    for (char16_t unit : s.units) b.U16(unit);
    b.U16(0);
    while (value.size() % 4 != 0) b.U8(0);
    properties.push_back({id, value});
  };
  add_text(kPidTitle, title);
  if (!fingerprint.empty()) {
    add_text(kPidSubject, fingerprint);
    add_text(kPidKeywords, fingerprint);
  }

  std::string stream;
  Bytes b(stream);
  b.U16(0xFFFE);      // byte order
  b.U16(0);           // version
  b.U32(0x00020006);  // system: Windows 6.2, as the writers of such files give
  b.Zeros(16);        // class id
  b.U32(1);           // one section
  // FMTID_SummaryInformation {F29F85E0-4FF9-1068-AB91-08002B27B3D9}
  for (uint32_t byte : {0xE0u, 0x85u, 0x9Fu, 0xF2u, 0xF9u, 0x4Fu, 0x68u, 0x10u, 0xABu, 0x91u, 0x08u,
                        0x00u, 0x2Bu, 0x27u, 0xB3u, 0xD9u}) {
    b.U8(byte);
  }
  const std::size_t section = stream.size() + 4;
  b.U32(U32(section));
  std::size_t size = 8 + 8 * properties.size();
  for (const Property& p : properties) size += p.value.size();
  b.U32(U32(size));
  b.U32(U32(properties.size()));
  std::size_t offset = 8 + 8 * properties.size();
  for (const Property& p : properties) {
    b.U32(p.id);
    b.U32(U32(offset));
    offset += p.value.size();
  }
  for (const Property& p : properties) stream += p.value;
  return stream;
}

// Compound document file (version 3) holding the streams "Workbook" and
// "\005SummaryInformation".
constexpr std::size_t kSector = 512;
constexpr std::size_t kIdsPerSector = kSector / 4;
constexpr std::size_t kHeaderDifat = 109;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kMiniStreamCutoff = 4096;

void PutDirectoryEntry(Bytes& b, std::u16string_view name, uint8_t type, uint32_t right,
                       uint32_t child, uint32_t start, uint32_t size, bool black) {
  for (std::size_t k = 0; k < 32; ++k) b.U16(k < name.size() ? name[k] : 0);
  b.U16(name.empty() ? 0 : U32((name.size() + 1) * 2));
  b.U8(type);
  // An unused entry (type 0) is all zeros but for its three links.
  b.U8(type != 0 && black ? 1 : 0);
  b.U32(kNoStream);  // left sibling
  b.U32(right);      // right sibling
  b.U32(child);
  b.Zeros(16);  // class id
  b.U32(0);     // state bits
  b.Zeros(16);  // creation and modification times
  b.U32(start);
  b.U32(size);
  b.U32(0);  // high half of the size: zero in version 3
}

std::string CompoundFile(std::string stream, std::string summary) {
  // Streams shorter than the cutoff would belong in the mini stream; padding
  // them (readers stop at the workbook's last EOF record and read a property
  // set by the offsets and sizes it gives) avoids one.
  if (stream.size() < kMiniStreamCutoff) stream.resize(kMiniStreamCutoff, '\0');
  if (summary.size() < kMiniStreamCutoff) summary.resize(kMiniStreamCutoff, '\0');
  const std::size_t workbook_sectors = (stream.size() + kSector - 1) / kSector;
  const std::size_t summary_sectors = (summary.size() + kSector - 1) / kSector;
  const std::size_t stream_sectors = workbook_sectors + summary_sectors;
  const std::size_t dir_sectors = 1;
  std::size_t fat_sectors = 1;
  std::size_t difat_sectors = 0;
  for (;;) {
    const std::size_t total = stream_sectors + dir_sectors + fat_sectors + difat_sectors;
    const std::size_t need_fat = (total + kIdsPerSector - 1) / kIdsPerSector;
    const std::size_t need_difat =
        need_fat > kHeaderDifat
            ? (need_fat - kHeaderDifat + kIdsPerSector - 2) / (kIdsPerSector - 1)
            : 0;
    if (need_fat == fat_sectors && need_difat == difat_sectors) break;
    fat_sectors = need_fat;
    difat_sectors = need_difat;
  }
  const std::size_t dir_first = stream_sectors;
  const std::size_t fat_first = dir_first + dir_sectors;
  const std::size_t difat_first = fat_first + fat_sectors;
  const std::size_t total = difat_first + difat_sectors;

  std::vector<uint32_t> fat(fat_sectors * kIdsPerSector, kFreeSect);
  for (std::size_t s = 0; s < workbook_sectors; ++s)
    fat[s] = s + 1 < workbook_sectors ? U32(s + 1) : kEndOfChain;
  for (std::size_t s = workbook_sectors; s < stream_sectors; ++s)
    fat[s] = s + 1 < stream_sectors ? U32(s + 1) : kEndOfChain;
  fat[dir_first] = kEndOfChain;
  for (std::size_t s = 0; s < fat_sectors; ++s) fat[fat_first + s] = kFatSect;
  for (std::size_t s = 0; s < difat_sectors; ++s) fat[difat_first + s] = kDifSect;

  std::string file;
  file.reserve((total + 1) * kSector);
  Bytes b(file);
  // Header.
  for (uint32_t byte : {0xD0u, 0xCFu, 0x11u, 0xE0u, 0xA1u, 0xB1u, 0x1Au, 0xE1u}) b.U8(byte);
  b.Zeros(16);    // class id
  b.U16(0x003E);  // minor version
  b.U16(0x0003);  // major version 3
  b.U16(0xFFFE);  // little-endian
  b.U16(9);       // 512-byte sectors
  b.U16(6);       // 64-byte mini sectors
  b.Zeros(6);
  b.U32(0);  // directory sectors: always 0 in version 3
  b.U32(U32(fat_sectors));
  b.U32(U32(dir_first));
  b.U32(0);  // transactions
  b.U32(U32(kMiniStreamCutoff));
  b.U32(kEndOfChain);  // no mini FAT
  b.U32(0);
  b.U32(difat_sectors > 0 ? U32(difat_first) : kEndOfChain);
  b.U32(U32(difat_sectors));
  for (std::size_t k = 0; k < kHeaderDifat; ++k)
    b.U32(k < fat_sectors ? U32(fat_first + k) : kFreeSect);

  file += stream;
  file.resize(kSector + workbook_sectors * kSector, '\0');
  file += summary;
  file.resize(kSector + stream_sectors * kSector, '\0');

  // Directory: the root (no mini stream) over a tree of its two streams.
  // Names order by length first, so the workbook is the tree's (black) root
  // and the summary information its (red) right child.
  PutDirectoryEntry(b, u"Root Entry", 5, kNoStream, 1, kEndOfChain, 0, true);
  PutDirectoryEntry(b, u"Workbook", 2, 2, kNoStream, 0, U32(stream.size()), true);
  PutDirectoryEntry(b, u"\u0005SummaryInformation", 2, kNoStream, kNoStream, U32(workbook_sectors),
                    U32(summary.size()), false);
  PutDirectoryEntry(b, u"", 0, kNoStream, kNoStream, 0, 0, true);

  for (uint32_t id : fat) b.U32(id);

  // FAT sectors past the first 109 are listed in DIFAT sectors, 127 to a
  // sector followed by the next DIFAT sector's number.
  for (std::size_t s = 0; s < difat_sectors; ++s) {
    for (std::size_t k = 0; k < kIdsPerSector - 1; ++k) {
      const std::size_t fat_index = kHeaderDifat + s * (kIdsPerSector - 1) + k;
      b.U32(fat_index < fat_sectors ? U32(fat_first + fat_index) : kFreeSect);
    }
    b.U32(s + 1 < difat_sectors ? U32(difat_first + s + 1) : kEndOfChain);
  }
  return file;
}

}  // namespace

std::optional<double> ShownNumber(std::string_view text, std::size_t min_digits) {
  if (min_digits == 0 || text.empty() || text.size() > 15 || text.size() < min_digits)
    return std::nullopt;
  if (text.size() > min_digits && text.front() == '0') return std::nullopt;
  double value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

PageHeaderFooter XlsHeaderFooter(const std::string& title, const ReportIdentity& identity) {
  constexpr std::size_t kMaxUnits = 255;  // Excel's limit of a header or footer
  // An ampersand of a text is doubled: alone it starts a code.  A line break
  // or other control of a value becomes a blank: the lines are the header's.
  const auto text = [](const std::string& utf8) {
    std::u32string out;
    for (char32_t cp : DecodeUtf8(utf8)) {
      if (cp < 0x20 || cp == 0x7F) cp = U' ';
      out += cp;
      if (cp == U'&') out += U'&';
    }
    return out;
  };
  const auto field = [&](const IdentityField& f) {
    return text(f.label.empty() ? f.value : f.label + ": " + f.value);
  };
  const auto units = [](const std::u32string& s) {
    std::size_t n = 0;
    for (char32_t cp : s) n += cp >= 0x10000 ? 2 : 1;
    return n;
  };
  const auto utf8 = [](const std::u32string& s) {
    std::string out;
    for (char32_t cp : s) AppendUtf8(out, cp);
    return out;
  };
  // Every section has the whole width of the page, and a long one runs into
  // the next: so the report, the crane and the identification number are
  // lines of the left section, the page number alone on the right.
  const std::u32string right = U"&RСтр. &P из &N";
  std::u32string left = U"&L" + text(title);
  if (!identity.id_number.value.empty()) left += U"\n" + field(identity.id_number);
  std::u32string crane;
  if (!identity.crane.value.empty()) crane = U"\n" + field(identity.crane);
  // The whole name stands in the document's title (and in Report N1); the
  // header keeps what fits, cut between characters but never inside an "&&".
  const std::size_t fixed = units(left) + units(right);
  if (units(crane) + fixed > kMaxUnits) {
    while (crane.size() > 1 && units(crane) + fixed + 1 > kMaxUnits) {
      const bool pair =
          crane.size() >= 2 && crane[crane.size() - 1] == U'&' && crane[crane.size() - 2] == U'&';
      crane.resize(crane.size() - (pair ? 2 : 1));
    }
    crane += U'…';
  }
  PageHeaderFooter out;
  out.header = utf8(left + crane + right);
  if (!identity.fingerprint.empty()) {
    // In 8 points, so that the label and the 71 characters stay one line
    // beside the margins of an unscaled page.
    out.footer = utf8(U"&L&8" + text(std::string(kFingerprintLabel) + ": " +
                                     GroupFingerprint(identity.fingerprint)));
  }
  return out;
}

std::string RenderXls(const ReportTable& table, std::span<const char* const> captions,
                      const std::string& title, ReportLayout layout,
                      const ReportIdentity& identity) {
  return CompoundFile(WorkbookStream(table, captions, title, layout, identity),
                      SummaryInformation(DocumentTitle(title, identity), identity.fingerprint));
}

}  // namespace tarnik::export_detail
