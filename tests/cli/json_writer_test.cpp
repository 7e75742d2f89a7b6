// JsonWriter and WriteComparisonJson against nlohmann's dump of the same
// values: the text of archive history --json must stay byte for byte what it
// was when each line was an nlohmann object.
#include "tools/tarnik_key/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "decoder/key_image_file.h"
#include "decoder/reading_comparison.h"
#include "tools/tarnik_key/reading_comparison_output.h"

namespace tarnik::cli {
namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriter, WritesTheBytesThatNlohmannDumps) {
  const std::vector<std::string> texts = {
      "",
      "plain text ~",
      "quote \" and backslash \\",
      "control \x01\x1f\t\n\r\b\f and DEL \x7f",
      "Сорокин С.С. №12",
      std::string("not UTF-8: \xff\xfe, cut \xd0", 17),
  };
  // 0.1234567f is a float widened to double, so its shortest exact text has more digits than the
  // literal, while 0.125f is exact. 1e-7 and 1e21 are there for the exponent form.
  const std::vector<double> numbers = {0.0,  1.0,   0.5,     0.1234567f, 1e-7,
                                       1e21, -2.25, 1.0 / 3, 0.125f,     123456789.0};
  for (const std::string& text : texts) {
    std::string out;
    JsonWriter(out).Text(text);
    EXPECT_EQ(out, Dump(Json(text))) << text;
  }
  for (const double number : numbers) {
    std::string out;
    JsonWriter(out).Number(number);
    EXPECT_EQ(out, Dump(Json(number))) << number;
  }
  std::string out;
  JsonWriter w(out);
  // The nesting tests where commas go: after an empty object or array the next sibling still needs
  // one. The expected text is {"a":-5,"b":[-9223372036854775808,null,{},[],"x"],"c":null}, with
  // the empty optional written as null.
  w.BeginObject().Key("a").Integer(-5).Key("b").BeginArray();
  w.Integer(std::numeric_limits<std::int64_t>::min()).Null().BeginObject().EndObject();
  w.BeginArray()
      .EndArray()
      .Text("x")
      .EndArray()
      .Key("c")
      .Number(std::optional<float>{})
      .EndObject();
  Json j;
  j["a"] = -5;
  j["b"] = Json::array(
      {std::numeric_limits<std::int64_t>::min(), nullptr, Json::object(), Json::array(), "x"});
  j["c"] = nullptr;
  EXPECT_EQ(out, Dump(j));
}

KeyImage Sample(const char* name) {
  KeyImage image;
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A failed load
  // marks the test failed and the image is still returned.
  EXPECT_TRUE(LoadKeyImageFile(std::string(TARNIK_TEST_DATA) + "/" + name, image));
  return image;
}

// The sample with other counters and fewer blocks (changes written into a copy).
KeyImage Changed(const KeyImage& image, std::uint16_t blocks, int cycles_q1, int load_q1_hours) {
  KeyImageBuilder b;
  // The whole image is copied first; the setters below must come after it, or the copy would
  // overwrite their values.
  for (std::size_t k = 0; k < KeyImage::kSize; ++k) b.U8(k, image.ReadU8(k));
  b.BlockCount(blocks);
  b.CycleCounter(1, static_cast<std::uint16_t>(cycles_q1));
  b.LoadTimeCounter(1, static_cast<std::uint16_t>(load_q1_hours), 7);
  return b.Build();
}

TEST(WriteComparisonJson, WritesTheBytesOfComparisonJsonsDump) {
  const KeyImage full = Sample("sample_full.512");
  const KeyImage medium = Sample("sample_medium.512");
  const struct {
    const char* name;
    KeyImage older;
    KeyImage newer;
  } cases[] = {
      {"the same image", full, full},
      {"new blocks with overloads, Kp and Km", Changed(full, 200, 10, 3),
       Changed(full, 5030, 90, 40)},
      {"counters back, log rewritten", full, Changed(full, 10, 1, 0)},
      {"two limiters", full, medium},
  };
  // Each flag is raised by at least one case. Without them the byte comparison could pass on
  // samples that leave parts of the object empty.
  bool overloads = false, factors = false, decreased = false, two_ids = false;
  for (const auto& c : cases) {
    // allow_other_id is set for the last pair, whose two samples must have different ids for
    // two_ids to become true.
    const ReadingComparison r = CompareReadings(c.older, c.newer, {.allow_other_id = true});
    std::string out;
    JsonWriter json(out);
    WriteComparisonJson(json, r);
    EXPECT_EQ(out, Dump(ComparisonJson(r))) << c.name;
    overloads = overloads || (r.new_blocks && !r.new_blocks->overloads.empty());
    factors = factors || (r.interval_kp && r.interval_km);
    decreased = decreased || !r.decreased.empty();
    two_ids = two_ids || !r.SameId();
  }
  // The cases hold every kind of value of the object.
  EXPECT_TRUE(overloads && factors && decreased && two_ids);
}

}  // namespace
}  // namespace tarnik::cli
