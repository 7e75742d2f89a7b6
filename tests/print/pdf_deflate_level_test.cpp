// The PDFs' compression level: the streams of a PDF the print layer renders
// are zlib's at kPdfDeflateLevel, while every other deflateInit_ call (outside
// the scope, with a level of its own, on another thread) gets the level it
// asked for, and the fallback without zlib's own deflateInit_ is that call.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>

#include "decoder/key_fingerprint.h"
#include "print/pdf_deflate_level.h"
#include "print/pdf_writer.h"
#include "print/report_document.h"
#include "tests/print/print_test_support.h"

namespace tarnik::print {
namespace {

using print_test::DeflatedAt;

// Text that zlib packs differently at each level from 1 to 9.
std::string Sample() {
  std::string text;
  unsigned state = 1;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245u + 12345u;
    text += "Норма Нет Было 00:00:00 "[state >> 16 & 15];
    text += static_cast<char>('a' + (state >> 24) % 7);
  }
  return text;
}

// data deflated through deflateInit_ (zlib.h's deflateInit), or through init.
std::string DeflatedThroughInit(const std::string& data, int level,
                                int (*init)(void*, int, const char*, int) = nullptr) {
  z_stream z{};
  const int status =
      init != nullptr ? init(&z, level, ZLIB_VERSION, sizeof z) : deflateInit(&z, level);
  EXPECT_EQ(status, Z_OK);
  return print_test::Deflated(z, data);
}

TEST(PdfDeflateLevel, StreamsOfARenderedPdfAreDeflatedAtThePdfLevel) {
  ASSERT_TRUE(PdfDeflateLevelInEffect());
  print_test::Decoded d;
  print_test::DecodeSample("sample_medium.512", d);
  const QByteArray pdf = RenderPdf(ReportDocument(PrintedReport::kTwo, d.one, d.two,
                                                  "sample_medium.512", KeyFingerprint(d.image)));
  const auto streams = print_test::PdfDeflatedStreams(pdf.toStdString());
  ASSERT_GT(streams.size(), 10u);  // pages, fonts, their maps
  int unlike_default = 0;
  for (const auto& stream : streams) {
    EXPECT_EQ(stream.stored, DeflatedAt(stream.plain, kPdfDeflateLevel));
    unlike_default += stream.stored != DeflatedAt(stream.plain, Z_DEFAULT_COMPRESSION);
  }
  EXPECT_GT(unlike_default, 0);  // the level is not zlib's default by chance
}

TEST(PdfDeflateLevel, OtherCallsKeepTheLevelTheyAskFor) {
  const std::string data = Sample();
  ASSERT_NE(DeflatedAt(data, kPdfDeflateLevel), DeflatedAt(data, Z_DEFAULT_COMPRESSION));
  struct Case {
    int asked;
    bool in_scope;
    int got;
  };
  const Case cases[] = {
      {Z_DEFAULT_COMPRESSION, false, Z_DEFAULT_COMPRESSION},
      {Z_DEFAULT_COMPRESSION, true, kPdfDeflateLevel},
      {1, false, 1},
      {1, true, 1},
      {9, true, 9},
      {Z_NO_COMPRESSION, true, Z_NO_COMPRESSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "level " << c.asked << (c.in_scope ? " in" : " outside") << " the scope");
    std::string got;
    if (c.in_scope) {
      const PdfDeflateScope scope;
      got = DeflatedThroughInit(data, c.asked);
    } else {
      got = DeflatedThroughInit(data, c.asked);
    }
    EXPECT_EQ(got, DeflatedAt(data, c.got));
  }
}

TEST(PdfDeflateLevel, AnotherThreadAndTheEndOfTheScopeKeepTheDefault) {
  const std::string data = Sample();
  std::string other_thread;
  std::string nested;
  {
    const PdfDeflateScope outer;
    std::thread([&] { other_thread = DeflatedThroughInit(data, Z_DEFAULT_COMPRESSION); }).join();
    { const PdfDeflateScope inner; }
    nested = DeflatedThroughInit(data, Z_DEFAULT_COMPRESSION);
  }
  EXPECT_EQ(other_thread, DeflatedAt(data, Z_DEFAULT_COMPRESSION));
  EXPECT_EQ(nested, DeflatedAt(data, kPdfDeflateLevel));  // the inner scope's end keeps the outer
  EXPECT_EQ(DeflatedThroughInit(data, Z_DEFAULT_COMPRESSION),
            DeflatedAt(data, Z_DEFAULT_COMPRESSION));
}

TEST(PdfDeflateLevel, WithoutZlibsOwnDeflateInitTheCallIsTheSame) {
  const std::string data = Sample();
  for (const int level : {Z_DEFAULT_COMPRESSION, 1, kPdfDeflateLevel, 9}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(DeflatedThroughInit(data, level, DeflateInitByDeflateInit2),
              DeflatedThroughInit(data, level));
  }
}

}  // namespace
}  // namespace tarnik::print
