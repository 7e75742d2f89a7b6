// The archive layer on both backends: one suite, run on an SQLite file and on
// a database of the private PostgreSQL server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/push.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image_file.h"
#include "decoder/key_summary.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/file_text.h"

namespace tarnik::archive {
namespace {

using test_support::ArchiveImage;
using test_support::Backend;
using test_support::ScratchArchive;

// Checks one set of expectations for the archive layer against SQLite and PostgreSQL by
// parameterising a fixture over the backend; a separate test of page sizes runs on SQLite alone.
// Tests build readings from sample files or generated key images, store them through Add, and
// compare what Get, History, VisitHistory, ListLimiters, Card and Push give back. A ScratchArchive
// provides the empty archive, and its Statement goes past the layer to look at raw columns or to
// damage them. An archive object has to be gone before its ScratchArchive, which removes the
// storage beneath it, so tests declare the scratch first.
NewReading Reading(const KeyImage& image, std::int64_t at, std::string crane = {},
                   std::string source = "k.512") {
  return {image,         std::move(crane), "Сорокин С.С.", ReadingTime{at, 10800},
          "tester@host", std::move(source)};
}

// Copies at most raw.size() bytes of the file. Because raw starts zeroed, a shorter file gives an
// image padded with zeros, and a longer one is cut.
KeyImage SampleImage(const char* name) {
  const std::string bytes = test_support::ReadWholeFile(std::string(TARNIK_TEST_DATA) + "/" + name);
  KeyImage::Bytes raw{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
  KeyImage image;
  image.ReplaceAll(raw);
  return image;
}

// GoogleTest builds a new fixture object for each test, so scratch_ is a new archive every time.
// Objects from Open live in the test body and are destroyed before the scratch_ member drops the
// database or folder.
class ArchiveLayerTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Records a failure and returns null instead of stopping the test: GoogleTest's ASSERT macros
  // work just in functions returning void. A caller therefore has to check the pointer with
  // ASSERT_TRUE before using it.
  std::unique_ptr<Archive> Open() {
    auto opened = OpenArchive(scratch_.Location());
    if (!opened) {
      ADD_FAILURE() << "cannot open " << scratch_.Location() << ": " << opened.Error().detail;
      return nullptr;
    }
    return std::move(opened.Value());
  }
  // A failed Add is recorded here, so callers may ignore the result. They then get an empty
  // vector, which also fails a comparison with expected outcomes.
  std::vector<AddOutcome> Add(Archive& archive, const std::vector<NewReading>& readings) {
    auto outcomes = archive.Add(readings);
    EXPECT_TRUE(outcomes.Ok()) << (outcomes ? "" : outcomes.Error().detail);
    return outcomes ? outcomes.Value() : std::vector<AddOutcome>{};
  }
  ScratchArchive scratch_{GetParam()};
};

TEST_P(ArchiveLayerTest, AddStoresTheReadingAndGetGivesItBackWhole) {
  auto archive = Open();
  ASSERT_TRUE(archive);
  const KeyImage full = SampleImage("sample_full.512");
  const NewReading reading = Reading(full, 1772348400, "КС-45717 №12", "/keys/a.512");
  EXPECT_EQ(Add(*archive, {reading}), std::vector<AddOutcome>{AddOutcome::kAdded});

  const std::string sha = KeyFingerprintHex(full);
  // Eight digits is the shortest prefix asked for here with success; the upper-case form shows
  // that Get does not depend on the case of the digits.
  std::string upper_prefix = sha.substr(0, 8);
  std::transform(upper_prefix.begin(), upper_prefix.end(), upper_prefix.begin(), ::toupper);
  const KeySummary summary = SummarizeKey(full, {});
  for (const std::string& asked : {sha, sha.substr(0, 8), upper_prefix}) {
    auto got = archive->Get(asked);
    ASSERT_TRUE(got.Ok()) << asked;
    const ReadingInfo& info = got.Value().info;
    EXPECT_TRUE(got.Value().image == full);
    EXPECT_EQ(info.sha256, sha);
    EXPECT_EQ(info.id, summary.id);
    EXPECT_EQ(info.crane, "КС-45717 №12");
    EXPECT_EQ(info.signature, "Сорокин С.С.");
    EXPECT_EQ(info.read_at, (ReadingTime{1772348400, 10800}));
    EXPECT_EQ(info.added_by, "tester@host");
    EXPECT_EQ(info.source, "/keys/a.512");
    EXPECT_EQ(info.blocks, summary.block_count);
    EXPECT_EQ(info.overloads, summary.overloads);
    // The expected total is summed from the summary's separate counters, so the test follows the
    // sample file and needs no number of its own.
    std::uint32_t cycles = 0;
    for (const auto c : summary.cycles) cycles += c;
    EXPECT_EQ(info.cycles_total, cycles);
  }
  // A second object (another program) sees it too.
  auto other = Open();
  ASSERT_TRUE(other);
  // The first archive object is still open at this point, so the reading must be visible to a
  // second connection without the first one being closed.
  EXPECT_EQ(other->Fingerprints().Value(), std::vector<std::string>{sha});
}

TEST_P(ArchiveLayerTest, ASparseKeyIsStoredCompressedAndAFullOneAsItIs) {
  auto archive = Open();
  ASSERT_TRUE(archive);
  const KeyImage full = SampleImage("sample_full.512");
  const KeyImage sparse = SampleImage("sample_small.512");
  Add(*archive, {Reading(full, 1), Reading(sparse, 2)});
  // Both functions count the bytes of a binary column, each under the name used for its backend.
  const std::string length = GetParam() == Backend::kSqlite ? "length" : "octet_length";
  // Gives the encoding and the stored size as one text: "0 65536" means encoding 0 with the whole
  // image of 65536 bytes.
  auto stored = [&](const KeyImage& image) {
    const std::string where = " FROM readings WHERE sha256 = '" + KeyFingerprintHex(image) + "'";
    return scratch_.Statement("SELECT image_encoding || ' ' || " + length + "(image)" + where);
  };
  EXPECT_EQ(stored(full), "0 65536");
  const std::string sparse_form = stored(sparse);
  // Fatal, because the next line parses whatever follows the first two characters as a number, and
  // std::stoul throws when there is none.
  ASSERT_EQ(sparse_form.substr(0, 2), "1 ");
  // The limit is 32768 bytes: the compressed form has to take less than half of the image's size.
  EXPECT_LT(std::stoul(sparse_form.substr(2)), 65536u / 2);
  for (const KeyImage& image : {full, sparse}) {
    auto got = archive->Get(KeyFingerprintHex(image));
    ASSERT_TRUE(got.Ok());
    EXPECT_TRUE(got.Value().image == image);
  }
}

// Each inner vector of batches is one Add call, and outcomes has the same shape, so outcomes[b][i]
// belongs to the image batches[b][i].
struct DuplicateCase {
  const char* name;
  std::vector<std::vector<int>> batches;  // indexes into the images: 0 and 1 are one image
  std::vector<std::vector<AddOutcome>> outcomes;
};

TEST_P(ArchiveLayerTest, TheSameImageTwiceIsOneReading) {
  const DuplicateCase cases[] = {
      {"twice in one call", {{0, 1}}, {{AddOutcome::kAdded, AddOutcome::kAlreadyHeld}}},
      {"in two calls", {{0}, {1}}, {{AddOutcome::kAdded}, {AddOutcome::kAlreadyHeld}}},
      {"among others",
       {{0, 2}, {3, 1}},
       {{AddOutcome::kAdded, AddOutcome::kAdded}, {AddOutcome::kAdded, AddOutcome::kAlreadyHeld}}},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new archive for each case, hiding the fixture's: images stored by one case would otherwise
    // be reported as already held in the next.
    ScratchArchive scratch(GetParam());
    auto opened = OpenArchive(scratch.Location());
    ASSERT_TRUE(opened.Ok());
    Archive& archive = *opened.Value();
    // 0 and 1: one image, typed and timed differently; 2 and 3: others.
    const std::vector<NewReading> readings = {
        Reading(ArchiveImage(5, 1), 100, "first"), Reading(ArchiveImage(5, 1), 200, "second"),
        Reading(ArchiveImage(5, 2), 300), Reading(ArchiveImage(6, 1), 400)};
    // Sums the expected kAdded outcomes over the calls. For "among others" that is 2 from the
    // first call and 1 from the second, so three fingerprints must be held at the end.
    std::size_t distinct = 0;
    for (std::size_t b = 0; b < c.batches.size(); ++b) {
      std::vector<NewReading> batch;
      for (const int k : c.batches[b]) batch.push_back(readings[static_cast<std::size_t>(k)]);
      EXPECT_EQ(Add(archive, batch), c.outcomes[b]);
      distinct += static_cast<std::size_t>(
          std::count(c.outcomes[b].begin(), c.outcomes[b].end(), AddOutcome::kAdded));
    }
    EXPECT_EQ(archive.Fingerprints().Value().size(), distinct);
    // The reading kept is the first one added.
    auto kept = archive.Get(KeyFingerprintHex(ArchiveImage(5, 1)));
    ASSERT_TRUE(kept.Ok());
    // In each case index 0 is added before index 1, so the crane "first" and the time 100 must
    // survive; the second reading's texts do not overwrite them.
    EXPECT_EQ(kept.Value().info.crane, "first");
    EXPECT_EQ(kept.Value().info.read_at.utc_seconds, 100);
  }
}

TEST_P(ArchiveLayerTest, GetRefusesWhatItCannotName) {
  auto archive = Open();
  ASSERT_TRUE(archive);
  const KeyImage a = test_support::PrefixTwinA();
  const KeyImage b = test_support::PrefixTwinB();
  // Confirms that the two images still collide in their first eight digits. If a change to the
  // image builder altered the digests, the ambiguous case below would no longer test ambiguity.
  ASSERT_EQ(KeyFingerprintHex(a).substr(0, 8), test_support::kTwinPrefix);
  ASSERT_EQ(KeyFingerprintHex(b).substr(0, 8), test_support::kTwinPrefix);
  Add(*archive, {Reading(a, 1), Reading(b, 2)});
  // The bad fingerprints cover three rules: eight characters that are not hex, 7 digits as too
  // short, and 65 as longer than a SHA-256 digest's 64. "00000000" is well formed but names
  // nothing, so it gets a different code.
  struct {
    std::string asked;
    ArchiveErrorCode code;
  } const cases[] = {
      {"xyzxyzxy", ArchiveErrorCode::kBadFingerprint},
      {"27a96bd", ArchiveErrorCode::kBadFingerprint},  // 7 digits
      {std::string(65, 'a'), ArchiveErrorCode::kBadFingerprint},
      {"00000000", ArchiveErrorCode::kNotFound},
      {test_support::kTwinPrefix, ArchiveErrorCode::kAmbiguous},
  };
  for (const auto& c : cases) {
    auto got = archive->Get(c.asked);
    ASSERT_FALSE(got.Ok()) << c.asked;
    EXPECT_EQ(got.Error().code, c.code) << c.asked;
  }
  // One digit more than the shared ones names each.
  for (const KeyImage& image : {a, b}) {
    const std::string sha = KeyFingerprintHex(image);
    auto got = archive->Get(sha.substr(0, 9));
    ASSERT_TRUE(got.Ok());
    EXPECT_EQ(got.Value().info.sha256, sha);
  }
}

TEST_P(ArchiveLayerTest, HistoryIsTheLimitersReadingsOldestFirst) {
  auto archive = Open();
  ASSERT_TRUE(archive);
  // Added out of order; two at one time are ordered by fingerprint.
  const std::vector<NewReading> readings = {
      Reading(ArchiveImage(9, 30), 3000), Reading(ArchiveImage(9, 10), 1000),
      Reading(ArchiveImage(8, 99), 500),  Reading(ArchiveImage(9, 21), 2000),
      Reading(ArchiveImage(9, 20), 2000),
  };
  Add(*archive, readings);
  // The order of two digests cannot be told from the counters 20 and 21, so the expected order of
  // the readings at time 2000 is found by sorting.
  std::vector<std::string> same_time = {KeyFingerprintHex(ArchiveImage(9, 20)),
                                        KeyFingerprintHex(ArchiveImage(9, 21))};
  std::sort(same_time.begin(), same_time.end());
  // Four of the five readings are expected. The one of limiter 8 has the earliest time, 500, and
  // would come first if the history were not filtered by limiter.
  const std::vector<std::string> expected = {KeyFingerprintHex(ArchiveImage(9, 10)), same_time[0],
                                             same_time[1], KeyFingerprintHex(ArchiveImage(9, 30))};
  // The order must be the same whether or not images are loaded; the image itself is compared with
  // its fingerprint just when it was asked for.
  for (const bool with_images : {false, true}) {
    auto history = archive->History(9, with_images);
    ASSERT_TRUE(history.Ok());
    std::vector<std::string> got;
    for (const StoredReading& r : history.Value()) {
      got.push_back(r.info.sha256);
      if (with_images) {
        EXPECT_EQ(KeyFingerprintHex(r.image), r.info.sha256);
      }
    }
    EXPECT_EQ(got, expected);
  }
  // A limiter without readings gives an empty list, not an error.
  EXPECT_TRUE(archive->History(10, true).Value().empty());
  // The same, one at a time; false stops the visit.
  std::vector<std::string> visited;
  ASSERT_TRUE(archive
                  ->VisitHistory(9,
                                 [&](const StoredReading& r) {
                                   EXPECT_EQ(KeyFingerprintHex(r.image), r.info.sha256);
                                   visited.push_back(r.info.sha256);
                                   // The size is taken after the push, so the first two calls
                                   // return true and the third returns false: three readings are
                                   // visited and the newest of the four is not. A visit stopped
                                   // this way still counts as Ok.
                                   return visited.size() < 3;
                                 })
                  .Ok());
  EXPECT_EQ(visited, std::vector<std::string>(expected.begin(), expected.begin() + 3));
  // The reading visited before is there as it was during the next visit.
  const StoredReading* before = nullptr;
  std::size_t pairs = 0;
  ASSERT_TRUE(archive
                  ->VisitHistory(9,
                                 [&](const StoredReading& r) {
                                   if (before != nullptr) {
                                     // The pointer is used after the call that supplied it has
                                     // returned. This holds just as long as the layer keeps the
                                     // previous reading in a separate object while it fills the
                                     // current one; a single reused object would fail here.
                                     EXPECT_NE(before, &r);
                                     // On the second visit pairs is 0 and before points to
                                     // expected[0]; on the fourth it is 2 and before points to
                                     // expected[2]. That makes three pairs for four readings.
                                     EXPECT_EQ(before->info.sha256, expected[pairs]);
                                     EXPECT_EQ(KeyFingerprintHex(before->image), expected[pairs]);
                                     ++pairs;
                                   }
                                   before = &r;
                                   return true;
                                 })
                  .Ok());
  EXPECT_EQ(pairs, expected.size() - 1);
}

TEST_P(ArchiveLayerTest, ListGivesEachLimiterItsCountAndLatestReading) {
  auto archive = Open();
  ASSERT_TRUE(archive);
  const KeyImage full = SampleImage("sample_full.512");
  // A later reading of the same limiter with fewer blocks, so fewer overloads.
  KeyImageBuilder cut_builder;
  // Starts the builder from the sample's own bytes, so that the cut image keeps the sample's
  // limiter number and goes into the same line of the list.
  for (std::size_t k = 0; k < KeyImage::kSize; ++k) cut_builder.U8(k, full.ReadU8(k));
  const KeyImage cut = cut_builder.BlockCount(10).Build();
  const std::uint32_t full_overloads = SummarizeKey(full, {}).overloads;
  const std::uint32_t cut_overloads = SummarizeKey(cut, {}).overloads;
  // If both images had the same number of overloads, the check of last_overloads could not tell
  // which reading it was taken from.
  ASSERT_NE(full_overloads, cut_overloads);
  const std::uint16_t id = SummarizeKey(full, {}).id;
  // The later reading, at 5000, is stored before the one at 4000, so a list that took the last
  // stored reading as the latest would show "old name" and the wrong overloads.
  Add(*archive, {Reading(cut, 5000, "new name"), Reading(full, 4000, "old name"),
                 Reading(ArchiveImage(3, 1), 100)});
  auto lines = archive->ListLimiters();
  ASSERT_TRUE(lines.Ok());
  ASSERT_EQ(lines.Value().size(), 2u);
  // Limiter 3 was added last but is expected first, so the lines do not follow the order of
  // adding.
  EXPECT_EQ(lines.Value()[0].card.id, 3);
  EXPECT_EQ(lines.Value()[0].readings, 1u);
  const LimiterLine& line = lines.Value()[1];
  EXPECT_EQ(line.card.id, id);
  EXPECT_EQ(line.card.crane, "new name");
  EXPECT_EQ(line.readings, 2u);
  EXPECT_EQ(line.last_read_at, (ReadingTime{5000, 10800}));
  EXPECT_EQ(line.last_overloads, cut_overloads);
}

struct CardCase {
  const char* name;
  std::vector<std::pair<std::int64_t, std::string>> readings;  // time and crane typed, in order
  std::string crane;                                           // the card's afterwards
};

// The time of reading decides, not the order of adding, and an empty crane does not count as
// typed. With "A" at time 1 and nothing at time 2, the card still says "A".
TEST_P(ArchiveLayerTest, TheCardsCraneIsTheLatestTyped) {
  const CardCase cases[] = {
      {"newer added later", {{1, "A"}, {2, "B"}}, "B"},
      {"older added later", {{2, "B"}, {1, "A"}}, "B"},
      {"none typed later", {{1, "A"}, {2, ""}}, "A"},
      {"none typed at all", {{1, ""}}, ""},
      {"one call, newer first", {{2, "B"}, {1, "A"}, {3, ""}}, "B"},
  };
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchArchive scratch(GetParam());
    auto opened = OpenArchive(scratch.Location());
    ASSERT_TRUE(opened.Ok());
    std::uint16_t q = 1;
    for (const auto& [at, crane] : c.readings) {
      // The counter q makes each image different. With one image throughout, the second Add would
      // find the reading already held and its crane would not be stored.
      Add(*opened.Value(), {Reading(ArchiveImage(4, q++), at, crane)});
    }
    auto card = opened.Value()->Card(4);
    ASSERT_TRUE(card.Ok());
    EXPECT_EQ(card.Value().crane, c.crane);
  }
}

TEST_P(ArchiveLayerTest, AnEditedCardKeepsItsRegistrationAndNotes) {
  auto archive = Open();
  ASSERT_TRUE(archive);
  // A limiter has no card until one is saved or a reading of it is added.
  EXPECT_EQ(archive->Card(7).Error().code, ArchiveErrorCode::kNotFound);
  // The notes hold a line break and Cyrillic text, both of which must come back unchanged.
  const LimiterCard edited{7, "КС-3577", "Р-12345", "стрела заменена\nв 2025"};
  ASSERT_TRUE(archive->SaveCard(edited).Ok());
  EXPECT_EQ(archive->Card(7).Value(), edited);
  Add(*archive, {Reading(ArchiveImage(7, 1), 10, "КС-3577 №2")});
  const LimiterCard after = archive->Card(7).Value();
  EXPECT_EQ(after.crane, "КС-3577 №2");
  EXPECT_EQ(after.registration, edited.registration);
  EXPECT_EQ(after.notes, edited.notes);
  // Exactly one card: adding the reading changed the crane of the saved card and did not create a
  // second one for limiter 7.
  EXPECT_EQ(archive->Cards().Value(), std::vector<LimiterCard>{after});
}

TEST_P(ArchiveLayerTest, TextsTypedAfterTheReadingWasStoredReachItAndTheCard) {
  auto archive = Open();
  ASSERT_TRUE(archive);
  const KeyImage older = ArchiveImage(5, 1);
  const KeyImage newer = ArchiveImage(5, 2);
  // The newer reading has no crane yet, so the card's crane can come just from the older one until
  // SetTyped fills in the newer.
  Add(*archive, {Reading(older, 10, "А"), Reading(newer, 20)});
  ASSERT_TRUE(archive->SetTyped(KeyFingerprintHex(newer), "КС-45717 №3", "Иванов И.И.").Ok());
  const ReadingInfo info = archive->Get(KeyFingerprintHex(newer)).Value().info;
  EXPECT_EQ(info.crane, "КС-45717 №3");
  EXPECT_EQ(info.signature, "Иванов И.И.");
  EXPECT_EQ(archive->Card(5).Value().crane, "КС-45717 №3");
  // The older reading's crane, typed later, does not take the card back.
  ASSERT_TRUE(archive->SetTyped(KeyFingerprintHex(older), "Б", "").Ok());
  EXPECT_EQ(archive->Get(KeyFingerprintHex(older)).Value().info.crane, "Б");
  EXPECT_EQ(archive->Card(5).Value().crane, "КС-45717 №3");
  // An emptied crane leaves the card as it is.
  ASSERT_TRUE(archive->SetTyped(KeyFingerprintHex(newer), "", "").Ok());
  EXPECT_EQ(archive->Get(KeyFingerprintHex(newer)).Value().info.crane, "");
  EXPECT_EQ(archive->Card(5).Value().crane, "КС-45717 №3");

  const std::string absent = KeyFingerprintHex(ArchiveImage(5, 3));
  // The limiter and its card exist, but this image was never added. SetTyped must refuse it and
  // leave the card as it was, not apply the text to the limiter.
  auto refused = archive->SetTyped(absent, "В", "");
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Error().code, ArchiveErrorCode::kNotFound);
  EXPECT_EQ(archive->Card(5).Value().crane, "КС-45717 №3");
}

TEST_P(ArchiveLayerTest, AStoredImageThatDoesNotMatchItsFingerprintIsRefused) {
  const bool sqlite = GetParam() == Backend::kSqlite;
  std::vector<std::string> damages = {
      // Another image's bytes, stored as they are.
      sqlite ? "UPDATE readings SET image_encoding = 0, image = zeroblob(65536)"
             : "UPDATE readings SET image_encoding = 0, image = decode(repeat('00', 65536), 'hex')",
      // The compressed stream cut short.
      sqlite ? "UPDATE readings SET image = substr(image, 1, 40)"
             : "UPDATE readings SET image = substring(image from 1 for 40)",
  };
  // SQLite's columns take any type: a number where the image belongs.
  if (sqlite) damages.push_back("UPDATE readings SET image = 7");
  for (const std::string& damage : damages) {
    SCOPED_TRACE(damage);
    // Each damage gets its own archive with one reading, because the UPDATE statements have no
    // WHERE clause and would otherwise work on a row that is already damaged.
    ScratchArchive scratch(GetParam());
    auto opened = OpenArchive(scratch.Location());
    ASSERT_TRUE(opened.Ok());
    const KeyImage image = ArchiveImage(2, 77);
    Add(*opened.Value(), {Reading(image, 1)});
    scratch.Statement(damage);
    auto got = opened.Value()->Get(KeyFingerprintHex(image));
    ASSERT_FALSE(got.Ok());
    EXPECT_EQ(got.Error().code, ArchiveErrorCode::kCorrupt);
    // The detail carries the fingerprint alone, so a caller can name the damaged reading.
    EXPECT_EQ(got.Error().detail, KeyFingerprintHex(image));
    // Images are asked for here, so the history has to read the damaged column; one bad image
    // makes the whole call fail instead of leaving a gap in the list.
    auto history = opened.Value()->History(2, true);
    ASSERT_FALSE(history.Ok());
    EXPECT_EQ(history.Error().code, ArchiveErrorCode::kCorrupt);
    // The visitor returns true throughout, so the failure must come from the layer and not from a
    // stopped visit.
    auto visit = opened.Value()->VisitHistory(2, [](const StoredReading&) { return true; });
    ASSERT_FALSE(visit.Ok());
    EXPECT_EQ(visit.Error().code, ArchiveErrorCode::kCorrupt);
  }
}

TEST_P(ArchiveLayerTest, AnArchiveOfANewerVersionIsRefusedAndLeftAsItIs) {
  {
    // The inner block closes this archive before the version is changed and the file is read, so
    // the bytes compared later are not affected by a connection that is still open.
    auto archive = Open();
    ASSERT_TRUE(archive);
    Add(*archive, {Reading(ArchiveImage(2, 1), 1)});
  }
  const bool sqlite = GetParam() == Backend::kSqlite;
  // The schema version is kept in the database header on SQLite and in a table of its own on
  // PostgreSQL.
  scratch_.Statement(sqlite ? "PRAGMA user_version = 2" : "UPDATE tarnik_schema SET version = 2");
  // Taken after the version was changed, so that the comparison below covers nothing but what
  // OpenArchive does to the file.
  const std::string before = sqlite ? test_support::ReadWholeFile(scratch_.Location()) : "";
  auto opened = OpenArchive(scratch_.Location());
  ASSERT_FALSE(opened.Ok());
  EXPECT_EQ(opened.Error().code, ArchiveErrorCode::kNewerSchema);
  EXPECT_EQ(opened.Error().schema_version, 2);
  if (sqlite) {
    // Compared before the count at the end, because Statement opens the file itself.
    EXPECT_EQ(test_support::ReadWholeFile(scratch_.Location()), before);
  } else {
    EXPECT_EQ(scratch_.Statement("SELECT version FROM tarnik_schema"), "2");
  }
  EXPECT_EQ(scratch_.Statement("SELECT COUNT(*) FROM readings"), "1");
}

TEST_P(ArchiveLayerTest, ADatabaseOfAnotherProgramIsNoArchive) {
  const bool sqlite = GetParam() == Backend::kSqlite;
  // The table has the name of one the archive uses, so finding a readings table must not be enough
  // for a database to be taken as an archive.
  scratch_.Statement("CREATE TABLE readings (x INTEGER)");
  const std::string before = sqlite ? test_support::ReadWholeFile(scratch_.Location()) : "";
  auto opened = OpenArchive(scratch_.Location());
  ASSERT_FALSE(opened.Ok());
  EXPECT_EQ(opened.Error().code, ArchiveErrorCode::kNotAnArchive);
  if (sqlite) {
    EXPECT_EQ(test_support::ReadWholeFile(scratch_.Location()), before);
  } else {
    // to_regclass gives NULL for a relation that does not exist, and "t" is PostgreSQL's text for
    // true: the refused open must not have created its version table.
    EXPECT_EQ(scratch_.Statement("SELECT to_regclass('tarnik_schema') IS NULL"), "t");
  }
}

TEST_P(ArchiveLayerTest, PushCopiesWhatTheTargetLacksAndKeepsWhatItHolds) {
  // The source is an SQLite archive in both runs; the parameter chooses the target alone.
  ScratchArchive laptop(Backend::kSqlite);
  auto from = OpenArchive(laptop.Location());
  auto to = Open();
  ASSERT_TRUE(from.Ok());
  ASSERT_TRUE(to);
  const std::vector<NewReading> readings = {Reading(ArchiveImage(1, 1), 10, "a", "/k/1.512"),
                                            Reading(ArchiveImage(1, 2), 20, "b"),
                                            Reading(ArchiveImage(2, 1), 30, "", "reader unit")};
  Add(*from.Value(), readings);
  Add(*to, {readings[1]});
  // Each side's card has a field that is empty on the other: the registration here, the notes on
  // the target. The merge can then be seen in both directions.
  ASSERT_TRUE(from.Value()->SaveCard({1, "b", "Р-1", ""}).Ok());
  ASSERT_TRUE(to->SaveCard({1, "b", "", "в ремонте"}).Ok());

  auto counts = Push(*from.Value(), *to);
  ASSERT_TRUE(counts.Ok()) << counts.Error().detail;
  // Of the three readings the target already holds readings[1], which leaves two to copy and one
  // to count as held.
  EXPECT_EQ(counts.Value().copied, 2u);
  EXPECT_EQ(counts.Value().already_held, 1u);
  EXPECT_EQ(to->Fingerprints().Value(), from.Value()->Fingerprints().Value());
  for (const NewReading& r : readings) {
    auto a = from.Value()->Get(KeyFingerprintHex(r.image));
    auto b = to->Get(KeyFingerprintHex(r.image));
    ASSERT_TRUE(a.Ok() && b.Ok());
    EXPECT_EQ(b.Value().info.read_at, a.Value().info.read_at);
    EXPECT_EQ(b.Value().info.source, a.Value().info.source);
    EXPECT_EQ(b.Value().info.added_by, a.Value().info.added_by);
    EXPECT_EQ(b.Value().info.crane, a.Value().info.crane);
  }
  // The target's notes stay; the registration it lacked comes.
  EXPECT_EQ(to->Card(1).Value(), (LimiterCard{1, "b", "Р-1", "в ремонте"}));
  // A second push finds nothing to do: the three readings are held, and the merged card is not
  // counted as changed again.
  auto again = Push(*from.Value(), *to);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.Value().copied, 0u);
  EXPECT_EQ(again.Value().already_held, 3u);
  EXPECT_EQ(again.Value().cards, 0u);
}

// tarnik-key's first version stored a reading from the reader unit as
// "reader unit", the window as kReaderUnitSource: both come back as the one
// value, and a push stores that value.
TEST_P(ArchiveLayerTest, AReadingStoredWithTheEarlierReaderUnitSourceComesBackAsTheOneValue) {
  auto archive = Open();
  ASSERT_TRUE(archive);
  const KeyImage earlier = ArchiveImage(4, 1);
  const KeyImage later = ArchiveImage(4, 2);
  Add(*archive, {Reading(earlier, 10, "", kReaderUnitSource),
                 Reading(later, 20, "", kReaderUnitSource), Reading(ArchiveImage(4, 3), 30)});
  scratch_.Statement("UPDATE readings SET source = 'reader unit' WHERE sha256 = '" +
                     KeyFingerprintHex(earlier) + "'");
  // Shows that the update reached one row, and that kReaderUnitSource is a different text: if it
  // were the same, the second reading would be counted too.
  ASSERT_EQ(scratch_.Statement("SELECT COUNT(*) FROM readings WHERE source = 'reader unit'"), "1");

  auto history = archive->History(4, false);
  ASSERT_TRUE(history.Ok());
  ASSERT_EQ(history.Value().size(), 3u);
  EXPECT_EQ(history.Value()[0].info.source, kReaderUnitSource);
  EXPECT_EQ(history.Value()[1].info.source, kReaderUnitSource);
  // An ordinary source is passed through as it is; just the earlier reader unit text is replaced.
  EXPECT_EQ(history.Value()[2].info.source, "k.512");
  auto got = archive->Get(KeyFingerprintHex(earlier));
  ASSERT_TRUE(got.Ok());
  EXPECT_EQ(got.Value().info.source, kReaderUnitSource);
  std::vector<std::string> visited;
  ASSERT_TRUE(archive
                  ->VisitHistory(4,
                                 [&visited](const StoredReading& r) {
                                   visited.push_back(r.info.source);
                                   return true;
                                 })
                  .Ok());
  EXPECT_EQ(visited, (std::vector<std::string>{kReaderUnitSource, kReaderUnitSource, "k.512"}));

  ScratchArchive office(GetParam());
  auto target = OpenArchive(office.Location());
  ASSERT_TRUE(target.Ok());
  ASSERT_TRUE(Push(*archive, *target.Value()).Ok());
  // Looks at the target's raw column, because reading through the layer would give
  // kReaderUnitSource even if the earlier text had been copied.
  EXPECT_EQ(office.Statement("SELECT COUNT(*) FROM readings WHERE source = 'reader unit'"), "0");
  EXPECT_EQ(office.Statement("SELECT source FROM readings WHERE sha256 = '" +
                             KeyFingerprintHex(earlier) + "'"),
            kReaderUnitSource);
}

TEST_P(ArchiveLayerTest, PushStoppedAfterABatchKeepsThatBatchAndGoesOnWhenRunAgain) {
  ScratchArchive laptop(Backend::kSqlite);
  auto from = OpenArchive(laptop.Location());
  auto to = Open();
  ASSERT_TRUE(from.Ok());
  ASSERT_TRUE(to);
  std::vector<NewReading> readings;
  // Two full batches and 50 more, shared among limiters 1 to 3: q = 1 goes to limiter 2, q = 2 to
  // limiter 3 and q = 3 to limiter 1.
  for (std::uint16_t q = 1; q <= 2 * kPushBatch + 50; ++q)
    readings.push_back(Reading(ArchiveImage(static_cast<std::uint16_t>(q % 3 + 1), q), q));
  Add(*from.Value(), readings);
  Add(*to, {readings[0]});

  std::vector<std::size_t> seen;
  auto stopped = Push(*from.Value(), *to, [&seen](const PushCounts& so_far) {
    // The callback gets the running count after a batch, and returning false ends the push there.
    // That is a normal result with stopped set, not an error.
    seen.push_back(so_far.copied);
    return false;
  });
  ASSERT_TRUE(stopped.Ok()) << stopped.Error().detail;
  EXPECT_TRUE(stopped.Value().stopped);
  EXPECT_EQ(stopped.Value().total, readings.size());
  EXPECT_EQ(stopped.Value().copied, kPushBatch);
  EXPECT_EQ(stopped.Value().already_held, 1u);
  EXPECT_EQ(seen, std::vector<std::size_t>{kPushBatch});
  // The stopped push has kept its one batch, next to the reading the target held from the start.
  EXPECT_EQ(to->Fingerprints().Value().size(), kPushBatch + 1);

  // Run again to the end: the rest, nothing twice.
  seen.clear();
  auto rest = Push(*from.Value(), *to, [&seen](const PushCounts& so_far) {
    seen.push_back(so_far.copied);
    return true;
  });
  ASSERT_TRUE(rest.Ok());
  EXPECT_FALSE(rest.Value().stopped);
  // With B for kPushBatch, 2B + 50 readings less the B + 1 already held leaves B + 49. The
  // callback therefore reports B after the first batch and B + 49 at the end, counted from the
  // start of this run.
  EXPECT_EQ(rest.Value().copied, readings.size() - kPushBatch - 1);
  EXPECT_EQ(rest.Value().already_held, kPushBatch + 1);
  EXPECT_EQ(seen, (std::vector<std::size_t>{kPushBatch, readings.size() - kPushBatch - 1}));
  EXPECT_EQ(to->Fingerprints().Value(), from.Value()->Fingerprints().Value());
}

// A new SQLite archive has pages of 16 KiB; one made with SQLite's 4 KiB
// pages (as the program's first versions made them) keeps its pages and is
// read and written as before.
TEST(SqliteArchivePages, ANewArchiveHasLargePagesAndOneWithSmallPagesKeepsWorking) {
  ScratchArchive scratch(Backend::kSqlite);
  const KeyImage full = SampleImage("sample_full.512");
  const std::uint16_t id = SummarizeKey(full, {}).id;
  // Made with the sample's own limiter number, so that one history at the end contains both
  // images.
  const KeyImage sparse = ArchiveImage(id, 1);
  {
    auto opened = OpenArchive(scratch.Location());
    ASSERT_TRUE(opened.Ok());
    ASSERT_TRUE(opened.Value()->Add({Reading(full, 100), Reading(sparse, 200)}).Ok());
  }
  EXPECT_EQ(scratch.Statement("PRAGMA page_size"), "16384");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.Location().c_str(), &db), SQLITE_OK);
    // SQLite cannot change the page size while in WAL mode, so the journal is switched to DELETE
    // first. The new size takes effect when VACUUM rebuilds the file, and WAL is set again
    // afterwards.
    const int rc = sqlite3_exec(db,
                                "PRAGMA journal_mode = DELETE; PRAGMA page_size = 4096; VACUUM; "
                                "PRAGMA journal_mode = WAL",
                                nullptr, nullptr, nullptr);
    // Closed before rc is checked, since a failed ASSERT returns from the test and would leave the
    // connection open.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
  }
  ASSERT_EQ(scratch.Statement("PRAGMA page_size"), "4096");

  // Another full key of the limiter: its first cycle counter one more.
  KeyImage::Bytes bytes = full.AllBytes();
  // One changed byte gives another fingerprint, so the archive must take this image as a new
  // reading.
  ++bytes[110];
  KeyImage later;
  later.ReplaceAll(bytes);
  {
    auto opened = OpenArchive(scratch.Location());
    ASSERT_TRUE(opened.Ok());
    Archive& archive = *opened.Value();
    EXPECT_TRUE(archive.Get(KeyFingerprintHex(full)).Value().image == full);
    EXPECT_TRUE(archive.Get(KeyFingerprintHex(sparse)).Value().image == sparse);
    auto added = archive.Add({Reading(later, 300)});
    ASSERT_TRUE(added.Ok());
    EXPECT_EQ(added.Value(), std::vector<AddOutcome>{AddOutcome::kAdded});
  }
  // Opened once more, so that the history is read from the stored file after the archive that
  // wrote the third reading has been closed.
  auto opened = OpenArchive(scratch.Location());
  ASSERT_TRUE(opened.Ok());
  std::vector<KeyImage> seen;
  ASSERT_TRUE(opened.Value()
                  ->VisitHistory(id,
                                 [&](const StoredReading& r) {
                                   seen.push_back(r.image);
                                   return true;
                                 })
                  .Ok());
  EXPECT_EQ(seen, (std::vector<KeyImage>{full, sparse, later}));
  // Neither opening the archive nor adding to it may rebuild the file with the larger pages.
  EXPECT_EQ(scratch.Statement("PRAGMA page_size"), "4096");
  EXPECT_EQ(scratch.Statement("PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ArchiveLayerTest, ::testing::Values(Backend::kSqlite),
                         test_support::BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, ArchiveLayerTest, ::testing::Values(Backend::kPostgres),
                         test_support::BackendName);

}  // namespace
}  // namespace tarnik::archive
