#include <string_view>

#include "decoder/key_fingerprint.h"
#include "export/utf8.h"
#include "export/writers.h"

namespace tarnik::export_detail {

namespace {

// Escapes the markup characters; CR and the other C0 controls except TAB and
// LF go as character references, so a parser gives back the very text.
void AppendEscaped(std::string& out, std::string_view text) {
  const std::string clean = SanitizeUtf8(text);
  for (char ch : clean) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte < 0x20 && ch != '\t' && ch != '\n') || byte == 0x7F) {
          out += "&#";
          out += std::to_string(byte);
          out += ';';
        } else {
          out += ch;
        }
      }
    }
  }
}

// One line of the identification block, "label: value" with the value
// wrapping under it; nothing for an empty value.
void AppendField(std::string& out, std::string_view label, std::string_view value) {
  if (value.empty()) return;
  out += "<p><span class=\"label\">";
  AppendEscaped(out, label);
  out += ":</span> <span class=\"value\">";
  AppendEscaped(out, value);
  out += "</span></p>\n";
}

// A cell with a run of letters too long to break at a blank (a name typed
// without any) may be broken anywhere, so that it cannot widen the table
// past the page; every other cell breaks at blanks only.
bool HasLongWord(std::string_view text) {
  constexpr std::size_t kLongWord = 40;
  std::size_t run = 0;
  for (char32_t cp : DecodeUtf8(text)) {
    run = cp == U' ' || cp == U'\t' || cp == U'\n' ? 0 : run + 1;
    if (run > kLongWord) return true;
  }
  return false;
}

// The report's name, then whose key it is: the crane, the identification
// number, the reading date, the block count and the fingerprint (grouped, as
// on paper).  Paragraphs, not a table, so that the page's one table stays
// the report's.
void AppendIdentification(std::string& out, const std::string& title,
                          const ReportIdentity& identity) {
  out += "<header class=\"identity\">\n<h1>";
  AppendEscaped(out, title);
  out += "</h1>\n";
  std::string fields;
  for (const IdentityField* field :
       {&identity.crane, &identity.id_number, &identity.reading_date, &identity.block_count}) {
    AppendField(fields, field->label, field->value);
  }
  AppendField(fields, kFingerprintLabel, GroupFingerprint(identity.fingerprint));
  out += fields;
  out += "</header>\n";
}

}  // namespace

std::string RenderHtml(const ReportTable& table, std::span<const char* const> captions,
                       const std::string& title, const ReportIdentity& identity) {
  const std::size_t columns = table.ColumnCount();
  const std::size_t rows = table.RecordCount();
  std::string out;
  out.reserve(2048 + (rows + 1) * columns * 24);
  out +=
      "<!DOCTYPE html>\n"
      "<html lang=\"ru\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>";
  AppendEscaped(out, title);
  out += "</title>\n";
  // The 64 digits as sha256sum prints them, so that a search for them finds
  // the page.
  if (!identity.fingerprint.empty()) {
    out += "<meta name=\"keywords\" content=\"";
    AppendEscaped(out, identity.fingerprint);
    out += "\">\n";
  }
  // A4 with the printed reports' margins (25 mm on the left, for a binder),
  // in 9 points on paper so that Report N2's eleven columns fit its width.
  // Cells keep their blanks but wrap at them (a word too long for any column
  // anywhere), so that a long crane name makes its row taller instead of the
  // page wider: a browser shrinks or cuts a page too wide for the paper.  The
  // caption row repeats on every printed page.
  out +=
      "<style>\n"
      "@page { size: A4; margin: 15mm 15mm 15mm 25mm; }\n"
      "body { font-family: sans-serif; }\n"
      "@media print { body { font-size: 9pt; } }\n"
      ".identity { margin: 0 0 1em; }\n"
      ".identity h1 { font-size: 1.3em; margin: 0 0 0.4em; }\n"
      ".identity p { margin: 0.15em 0; overflow-wrap: anywhere; }\n"
      ".identity .label { font-weight: bold; }\n"
      ".identity .value { white-space: pre-wrap; }\n"
      "table { border-collapse: collapse; }\n"
      "thead { display: table-header-group; }\n"
      "tr { break-inside: avoid; }\n"
      "th, td { border: 1px solid #808080; padding: 1px 6px; white-space: pre-wrap;"
      " overflow-wrap: break-word; vertical-align: top; }\n"
      "td.long { overflow-wrap: anywhere; }\n"
      "th { background: #e0e0e0; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n";
  AppendIdentification(out, title, identity);
  out +=
      "<table>\n"
      "<thead>\n<tr>";
  for (std::size_t column = 0; column < columns; ++column) {
    out += "<th>";
    AppendEscaped(out, CaptionOf(captions, column));
    out += "</th>";
  }
  out += "</tr>\n</thead>\n<tbody>\n";
  for (std::size_t row = 0; row < rows; ++row) {
    out += "<tr>";
    for (std::size_t column = 0; column < columns; ++column) {
      const std::string_view cell = table.GetValue(row, column);
      out += HasLongWord(cell) ? "<td class=\"long\">" : "<td>";
      AppendEscaped(out, cell);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</body>\n</html>\n";
  return out;
}

}  // namespace tarnik::export_detail
