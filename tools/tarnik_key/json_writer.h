/*
 * JsonWriter: JSON text appended to a string as it is made, for the outputs
 * that write one object per line by the hundred (archive history --json),
 * where building nlohmann's tree of each object, printing and freeing it
 * was a tenth of the run.
 *
 * The text is byte for byte what nlohmann::ordered_json's dump(-1, ' ',
 * false, error_handler_t::replace) prints for the same values: no blanks,
 * keys in the order written, integers in decimal, floating-point numbers and
 * any string that is not plain printable ASCII printed by nlohmann itself (its
 * shortest form of a double; its escapes, and U+FFFD for bytes that are not
 * UTF-8).  The caller writes a well-formed sequence (a key before each value
 * of an object); nothing checks it.
 *
 * One writer per string, one thread.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik::cli {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);
  JsonWriter& Text(std::string_view text);
  JsonWriter& Integer(std::int64_t value);
  JsonWriter& Number(double value);
  // null when there is no value.
  JsonWriter& Number(const std::optional<float>& value);
  JsonWriter& Null();

 private:
  // The comma before a value or key that is not the first of its object or array.
  void Separate();

  std::string& out_;
  // For each open object or array: whether it holds something yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

}  // namespace tarnik::cli
