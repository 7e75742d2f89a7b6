// The simulator's core: request parsing from split bytes and the replies of
// each fault mode.
#include <gtest/gtest.h>

#include <vector>

#include "tools/usi_sim/reader_unit.h"

namespace {

using tarnik::usi_sim::FaultModes;
using tarnik::usi_sim::ParseSplit;
using tarnik::usi_sim::ReaderUnit;
using tarnik::usi_sim::Request;
using tarnik::usi_sim::RequestKind;
using tarnik::usi_sim::RequestParser;

// Feeds the bytes one at a time into the caller's parser, so a half-received request carries over
// to the next call on the same parser. Only the kinds are returned; the bytes of each request are
// dropped.
std::vector<RequestKind> Parse(RequestParser& parser, const std::vector<std::uint8_t>& bytes) {
  std::vector<Request> out;
  for (std::uint8_t b : bytes) parser.Feed(b, out);
  std::vector<RequestKind> kinds;
  for (const Request& r : out) kinds.push_back(r.kind);
  return kinds;
}

// The eight bytes split as 00, then 01 00 00 80 00, then 02 and 02. The zeros inside the five-byte
// request must not be counted as presence requests.
TEST(RequestParser, RecognisesEachRequest) {
  RequestParser p;
  EXPECT_EQ(Parse(p, {0x00, 0x01, 0x00, 0x00, 0x80, 0x00, 0x02, 0x02}),
            (std::vector<RequestKind>{RequestKind::kPresence, RequestKind::kFirstPage,
                                      RequestKind::kNextPage, RequestKind::kNextPage}));
  EXPECT_FALSE(p.Partial());
}

TEST(RequestParser, JoinsAFirstPageRequestThatArrivesInParts) {
  RequestParser p;
  EXPECT_TRUE(Parse(p, {0x01, 0x00}).empty());
  EXPECT_TRUE(p.Partial());
  EXPECT_TRUE(Parse(p, {0x00}).empty());
  EXPECT_EQ(Parse(p, {0x80, 0x00}), (std::vector<RequestKind>{RequestKind::kFirstPage}));
  EXPECT_FALSE(p.Partial());
}

// After 01 00 the parser needs another 00. The 02 breaks the sequence, so the held bytes come out
// as one unknown request and 02 is then read on its own as a next-page request.
TEST(RequestParser, ABrokenFirstPageRequestIsUnknownAndTheNextByteCountsAfresh) {
  RequestParser p;
  EXPECT_EQ(Parse(p, {0x01, 0x00, 0x02}),
            (std::vector<RequestKind>{RequestKind::kUnknown, RequestKind::kNextPage}));
  EXPECT_EQ(Parse(p, {0x7F}), (std::vector<RequestKind>{RequestKind::kUnknown}));
  EXPECT_TRUE(Parse(p, {0x01}).empty());
  // Reset hands back the bytes still held as a request, and does so once: the second call finds
  // nothing.
  const auto dropped = p.Reset();
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(dropped->bytes, (std::vector<std::uint8_t>{0x01}));
  EXPECT_FALSE(p.Reset().has_value());
}

// Each byte holds its page number, cut to 8 bits, so page 256 looks like page 0 again. Bytes 1 and
// 2 are then overwritten with the signature that the tests look for on page 0.
ReaderUnit::Image Pages() {
  ReaderUnit::Image image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i / 128);
  image[1] = 0xAA;
  image[2] = 0x55;
  return image;
}

const Request kPresence{RequestKind::kPresence, {0x00}};
const Request kFirst{RequestKind::kFirstPage, {0x01, 0x00, 0x00, 0x80, 0x00}};
const Request kNext{RequestKind::kNextPage, {0x02}};

// Adds up all writes of a reply, since one page may be sent in several; a silent reply gives 0.
std::size_t Size(const tarnik::usi_sim::Reply& r) {
  std::size_t n = 0;
  for (const auto& w : r.writes) n += w.size();
  return n;
}

TEST(ReaderUnit, AnswersPresenceThenPagesInOrder) {
  ReaderUnit unit(Pages(), {});
  const auto presence = unit.Respond(kPresence);
  ASSERT_EQ(presence.writes.size(), 1u);
  EXPECT_EQ(presence.writes[0], (std::vector<std::uint8_t>{0x01}));
  const auto page0 = unit.Respond(kFirst);
  ASSERT_EQ(Size(page0), 128u);
  EXPECT_EQ(page0.writes[0][1], 0xAA);
  for (std::uint8_t k = 1; k <= 3; ++k) {
    const auto page = unit.Respond(kNext);
    ASSERT_EQ(Size(page), 128u);
    EXPECT_EQ(page.writes[0][0], k);
  }
  // A new first-page request starts again from page 0, then page 1.
  unit.Respond(kFirst);
  // Three further pages were sent before the restart, so a unit that kept its position would
  // answer with 4 here.
  EXPECT_EQ(unit.Respond(kNext).writes[0][5], 1);
}

TEST(ReaderUnit, StopsAfterTheLastPage) {
  ReaderUnit unit(Pages(), {});
  unit.Respond(kFirst);
  // Page 0 and 511 further pages of 128 bytes make the whole 65536-byte key; one more request gets
  // an empty reply, not page 0 again.
  for (int k = 1; k <= 511; ++k) ASSERT_EQ(Size(unit.Respond(kNext)), 128u) << k;
  EXPECT_TRUE(unit.Respond(kNext).writes.empty());
}

TEST(ReaderUnit, FaultModes) {
  struct Case {
    const char* name;
    FaultModes faults;
    std::size_t presence_bytes;
    std::vector<std::size_t> page_sizes;  // page 0, 1, 2 (0: silent)
  };
  // Page 0 counts towards silent_after_pages, so a value of 2 silences page 2. Extra bytes
  // lengthen every page checked here (128 + 3 = 131), while short_page cuts one byte from the
  // numbered page only.
  FaultModes no_key;
  no_key.no_key = true;
  FaultModes silent;
  silent.silent = true;
  FaultModes after_two;
  after_two.silent_after_pages = 2;
  FaultModes extra;
  extra.extra_bytes = 3;
  FaultModes short_one;
  short_one.short_page = 1;
  const Case cases[] = {
      {"plain", {}, 1, {128, 128, 128}},
      {"no key", no_key, 1, {128, 128, 128}},
      {"silent", silent, 0, {0, 0, 0}},
      {"silent after 2 pages", after_two, 1, {128, 128, 0}},
      {"extra bytes", extra, 1, {131, 131, 131}},
      {"short page 1", short_one, 1, {128, 127, 128}},
  };
  for (const Case& c : cases) {
    // A new unit for each case, so the page position and faults of one case don't reach the next.
    ReaderUnit unit(Pages(), c.faults);
    const auto presence = unit.Respond(kPresence);
    EXPECT_EQ(Size(presence), c.presence_bytes) << c.name;
    // A silent unit makes no write, so writes[0] may be read only when a presence byte is
    // expected.
    if (c.presence_bytes == 1) {
      EXPECT_EQ(presence.writes[0][0], c.faults.no_key ? 0x00 : 0x01) << c.name;
    }
    EXPECT_EQ(Size(unit.Respond(kFirst)), c.page_sizes[0]) << c.name;
    EXPECT_EQ(Size(unit.Respond(kNext)), c.page_sizes[1]) << c.name;
    EXPECT_EQ(Size(unit.Respond(kNext)), c.page_sizes[2]) << c.name;
  }
}

TEST(ReaderUnit, BadSignatureAndSplitPages) {
  FaultModes faults;
  faults.bad_signature = true;
  faults.split = ParseSplit("100,28");
  ReaderUnit unit(Pages(), faults);
  const auto page0 = unit.Respond(kFirst);
  ASSERT_EQ(page0.writes.size(), 2u);
  EXPECT_EQ(page0.writes[0].size(), 100u);
  EXPECT_EQ(page0.writes[1].size(), 28u);
  EXPECT_NE(page0.writes[0][1], 0xAA);
  EXPECT_NE(page0.writes[0][2], 0x55);
  // Only page 0 loses its signature.
  EXPECT_EQ(unit.Respond(kNext).writes[0][0], 1);
}

// Both parts must be above zero and add up to 128, with nothing before, between or after them but
// the comma: "64,63" fails on the sum, "64,64," on its tail.
TEST(ParseSplit, WantsTwoPositivePartsOfOnePage) {
  EXPECT_EQ(ParseSplit("64,64"), (std::array<std::size_t, 2>{64, 64}));
  EXPECT_EQ(ParseSplit("100,28"), (std::array<std::size_t, 2>{100, 28}));
  for (const char* bad : {"64", "64,63", "0,128", "128,0", "a,b", "64,64,", " 64,64", ""}) {
    EXPECT_FALSE(ParseSplit(bad).has_value()) << bad;
  }
}

}  // namespace
