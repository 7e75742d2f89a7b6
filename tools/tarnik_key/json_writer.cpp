/*
 * Builds JSON text piece by piece in out_, without a document tree. The commas come from two
 * pieces of state: filled_, a stack with one flag per open object or array, and after_key_, set
 * between a name and its value. Begin and End calls must be paired by the caller, since nothing
 * here checks the nesting.
 */
#include "tools/tarnik_key/json_writer.h"

#include <nlohmann/json.hpp>

namespace tarnik::cli {

namespace {

// What nlohmann prints between quotes as it is: printable ASCII but the quote
// and the backslash.
bool Plain(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes above 0x7E, UTF-8 sequences among them, go to nlohmann, which replaces invalid ones.
    if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

std::string NlohmannText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Called before every name or value. In {"a":1,"b":2} the name a finds false and sets it to true,
// 1 follows a key and gets no comma, and b finds true and gets one.
void JsonWriter::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_.push_back(',');
  filled_.back() = true;
}

JsonWriter& JsonWriter::BeginObject() {
  Separate();
  out_.push_back('{');
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_.push_back('}');
  filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Separate();
  out_.push_back('[');
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_.push_back(']');
  filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  Text(name);
  out_.push_back(':');
  // Set only after Text, whose own Separate call would otherwise consume it and drop the comma
  // before the name.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::Text(std::string_view text) {
  Separate();
  if (Plain(text)) {
    out_.push_back('"');
    out_.append(text);
    out_.push_back('"');
  } else {
    out_ += NlohmannText(std::string(text));
  }
  return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
  Separate();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Number(double value) {
  Separate();
  // nlohmann writes NaN and infinities as null.
  out_ += NlohmannText(value);
  return *this;
}

JsonWriter& JsonWriter::Number(const std::optional<float>& value) {
  if (!value) return Null();
  // The single-precision value widened exactly, as ComparisonJson gives it.
  return Number(static_cast<double>(*value));
}

JsonWriter& JsonWriter::Null() {
  Separate();
  out_ += "null";
  return *this;
}

}  // namespace tarnik::cli
