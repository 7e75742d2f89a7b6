/*
 * Decodes sample keys for the print tests and takes finished PDFs apart again. Page counts, text
 * and fonts come from Poppler, which runs one command-line tool and returns its standard output
 * for the other functions to parse. The stream helpers use zlib directly: PdfDeflatedStreams
 * yields each stream both stored and inflated, and DeflatedAt packs plain data again so that a
 * test can compare the bytes. Most problems are recorded as gtest failures and the helper carries
 * on, so a caller may still get empty or partial results.
 */
#include "tests/print/print_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "decoder/headless_view.h"
#include "decoder/key_image_file.h"
#include "decoder/update.h"
#include "tests/support/run_program.h"

namespace tarnik::print_test {

std::string SamplePath(const std::string& name) {
  return std::string(TARNIK_TEST_DATA) + "/" + name;
}

// The tables must exist before Update fills them from the image. A failed ASSERT leaves only this
// function, not the calling test, which goes on with whatever decoded holds by then.
void DecodeSample(const std::string& name, Decoded& decoded, const std::string& date) {
  CreateReportTables(decoded.one, decoded.two, date);
  ASSERT_TRUE(LoadKeyImageFile(SamplePath(name), decoded.image)) << name;
  HeadlessView view;
  Update(decoded.image, decoded.one, decoded.two, view);
  // The headless view keeps the message instead of showing it, so any text here means that Update
  // had something to report.
  ASSERT_TRUE(view.Message().empty()) << view.Message();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string Poppler(const std::string& tool, const std::vector<std::string>& args) {
  TempFolder capture;
  const test_support::ProgramRun run =
      test_support::RunProgram("/usr/bin/" + tool, args, capture.Path());
  EXPECT_EQ(run.status, 0) << tool << ": " << run.err;
  return run.out;
}

namespace {

std::string InfoField(const std::string& path, const std::string& field) {
  std::istringstream in(Poppler("pdfinfo", {path}));
  for (std::string line; std::getline(in, line);) {
    // Matches at the start of the line only, and the colon keeps similar names apart: "Pages"
    // finds "Pages: 12" and gives "12", but does not match "Page size: ...".
    if (line.rfind(field + ":", 0) == 0) return Trimmed(line.substr(field.size() + 1));
  }
  return {};
}

}  // namespace

// A missing field comes back as an empty string, which atoi turns into 0 pages.
int PdfPages(const std::string& path) { return std::atoi(InfoField(path, "Pages").c_str()); }

std::string PdfPageSize(const std::string& path) { return InfoField(path, "Page size"); }

std::string PdfPageText(const std::string& path, int page) {
  const std::string k = std::to_string(page);
  return Poppler("pdftotext", {"-layout", "-enc", "UTF-8", "-f", k, "-l", k, path, "-"});
}

std::string PdfText(const std::string& path) {
  return Poppler("pdftotext", {"-layout", "-enc", "UTF-8", path, "-"});
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string PdfInfo(const std::string& path, bool meta) {
  return meta ? Poppler("pdfinfo", {"-meta", path}) : Poppler("pdfinfo", {path});
}

std::vector<std::vector<std::string>> PrintedOverloadRows(const std::string& path) {
  const std::vector<std::string> captions = {"Блок", "Дата", "Время", "Реле", "%"};
  std::vector<std::vector<std::string>> rows;
  for (int page = 2; page <= PdfPages(path); ++page) {
    bool table = false;
    for (const std::string& line : Lines(PdfPageText(path, page))) {
      const std::vector<std::string> words = Words(line);
      // The caption row has five words itself, so it must be tested before the word count;
      // otherwise a caption repeated within a table would be taken for a data row.
      if (words == captions) {
        table = true;
      } else if (table && words.size() == captions.size()) {
        rows.push_back(words);
      } else if (table) {
        // A line with any other number of words closes the table, and later five-word lines are
        // ignored until the captions appear again. The flag also starts out false on each page.
        table = false;
      }
    }
  }
  return rows;
}

std::vector<PdfFont> PdfFonts(const std::string& path) {
  const std::vector<std::string> lines = Lines(Poppler("pdffonts", {path}));
  std::vector<PdfFont> fonts;
  // Two heading lines, then: name type encoding emb sub uni object ID, where
  // the type may be two words.
  for (std::size_t k = 2; k < lines.size(); ++k) {
    const std::vector<std::string> words = Words(lines[k]);
    if (words.empty()) continue;
    if (words.size() < 7) throw std::runtime_error("pdffonts row: " + lines[k]);
    // Counted from the end because the type may be one word or two, while the object ID is always
    // two. In "F CID TrueType Identity-H yes yes yes 5 0" there are nine words, so emb is word 4
    // and uni is word 6, counting from 0.
    fonts.push_back({words[0], words[words.size() - 5] == "yes", words[words.size() - 3] == "yes"});
  }
  return fonts;
}

std::string Trimmed(const std::string& text) {
  // The form feed is in the set because pdftotext puts one at the end of each page.
  const std::size_t first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n\f");
  return text.substr(first, last - first + 1);
}

std::string Squeezed(const std::string& text) {
  std::string out;
  for (const std::string& word : Words(text)) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::vector<DeflatedStream> PdfDeflatedStreams(const std::string& pdf) {
  std::vector<DeflatedStream> streams;
  for (std::size_t filter = pdf.find("/FlateDecode"); filter != std::string::npos;
       filter = pdf.find("/FlateDecode", filter + 1)) {
    const std::size_t keyword = pdf.find("stream\n", filter);
    if (keyword == std::string::npos) break;
    const std::size_t start = keyword + 7;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
      ADD_FAILURE() << "inflateInit";
      break;
    }
    // The stream ends where zlib's data ends: its trailer says so.
    std::string plain;
    char out[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + start));
    // The stream's length is not known yet, so inflate is offered the rest of the file; it stops
    // at the stream's own end, and total_in then tells how many bytes belonged to it.
    z.avail_in = static_cast<uInt>(pdf.size() - start);
    int status = Z_OK;
    // Each pass empties up to 65536 bytes into plain. Truncated or damaged data makes inflate
    // return something other than Z_OK, so the loop ends there too.
    while (status == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      status = inflate(&z, Z_NO_FLUSH);
      plain.append(out, sizeof out - z.avail_out);
    }
    const std::size_t stored = z.total_in;
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
      ADD_FAILURE() << "a stream at byte " << start << " does not inflate: " << status;
      continue;
    }
    streams.push_back({pdf.substr(start, stored), std::move(plain)});
  }
  return streams;
}

std::string DeflatedAt(const std::string& data, int level) {
  z_stream z{};
  // 8 is zlib's default memory level. The window size, memory level and strategy all affect the
  // packed bytes, so changing one would break the byte-for-byte comparisons.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  return Deflated(z, data);
}

std::string Deflated(z_stream& z, const std::string& data) {
  // deflateBound gives the worst-case size for z's settings, so z must be initialised first. With
  // that much room a single deflate call finishes the stream, and the string is then cut to the
  // bytes really written.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace tarnik::print_test
