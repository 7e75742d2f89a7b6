/*
 * Renders a ReadingComparison in three forms: a JSON tree, JSON streamed to a writer, and aligned
 * text for a person. Both JSON forms use the same keys in the same order and give counters only as
 * changes, while the text also shows the older and newer values. The text form sends its rows
 * through Lines, which pads labels and wraps values, and looks counters up in the comparison's
 * list of decreases to add a note on the cause. The comparison is only read, and nothing is kept
 * between calls.
 */
#include "tools/tarnik_key/reading_comparison_output.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "decoder/key_fingerprint.h"
#include "decoder/value_format.h"
#include "tools/tarnik_key/cli_common.h"

namespace tarnik::cli {

namespace {

constexpr std::size_t kClasses = key_layout::kLoadClassCount;

// Adds k to the first enumerator, so the cycle values of Counter must be consecutive and in class
// order: k = 2 has to name the third class. Nothing checks k, which must stay below kClasses.
Counter CycleCounter(std::size_t k) {
  return static_cast<Counter>(static_cast<std::size_t>(Counter::kCyclesQ1) + k);
}
// Needs the same consecutive order, starting from kLoadQ1.
Counter LoadCounter(std::size_t k) {
  return static_cast<Counter>(static_cast<std::size_t>(Counter::kLoadQ1) + k);
}

template <typename Json>
Json Optional(const std::optional<float>& value) {
  // The nullptr converts to a JSON null, so the key stays in the object when there is no value.
  if (!value) return nullptr;
  // The single-precision value widened exactly: read back as a float it is the
  // same number.
  return static_cast<double>(*value);
}

void AppendNumber(std::string& out, std::int64_t value) {
  // The longest 64-bit value, the minimum, takes 20 characters with its sign, so to_chars cannot
  // run out of room and its error code is not looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// h:mm of a count of minutes.
void AppendHoursMinutes(std::string& out, std::uint32_t minutes) {
  // Hours do not wrap at 24: 1505 minutes gives 25:05.
  AppendNumber(out, minutes / 60);
  out.push_back(':');
  if (minutes % 60 < 10) out.push_back('0');
  AppendNumber(out, minutes % 60);
}

// "older -> newer (change)", times as h:mm and the change in minutes; a
// growth is signed.  (Made for every counter of every reading of a history:
// one string, no temporaries.)
std::string ChangeText(const CounterChange& c, bool minutes) {
  std::string text;
  text.reserve(40);
  const auto figure = [&text, minutes](std::uint32_t value) {
    if (minutes) {
      AppendHoursMinutes(text, value);
    } else {
      AppendNumber(text, value);
    }
  };
  figure(c.older);
  text += " -> ";
  figure(c.newer);
  text += " (";
  // A fall brings its own minus from AppendNumber and no change stays a plain 0, so only growth
  // needs a sign here. 1505 to 1570 minutes reads "25:05 -> 26:10 (+65 min)".
  if (c.Change() > 0) text.push_back('+');
  AppendNumber(text, c.Change());
  text += minutes ? " min)" : ")";
  return text;
}

constexpr const char* kCycleLabels[kClasses] = {"cycles Q1", "cycles Q2", "cycles Q3", "cycles Q4",
                                                "cycles Q5"};
constexpr const char* kLoadLabels[kClasses] = {"load time Q1", "load time Q2", "load time Q3",
                                               "load time Q4", "load time Q5"};

// Returns null when the counter is not among the decreases. The pointer refers into r.decreased,
// so it must not outlive the comparison.
const DecreasedCounter* FindDecrease(const ReadingComparison& r, Counter counter) {
  for (const DecreasedCounter& d : r.decreased) {
    if (d.counter == counter) return &d;
  }
  return nullptr;
}

// What a decrease means, after the counter's line.
std::string DecreaseNote(const DecreasedCounter& d, bool in_minutes) {
  // Only a roll-over leaves the switch, because its note alone carries a figure. A new cause
  // without a case here would also be worded as a roll-over.
  switch (d.cause) {
    case DecreaseCause::kAnotherKey:
      return "decreased: another limiter's key";
    case DecreaseCause::kReset:
      return "decreased: the key was reset (its log was rewritten)";
    case DecreaseCause::kReversedOrder:
      return "decreased: the readings are in the wrong order";
    case DecreaseCause::kRollOver:
      break;
  }
  const std::string once =
      "+" + std::to_string(d.change_if_rolled_over) + (in_minutes ? " min" : "");
  // Going from 255:50 to 0:20 is 30 minutes of running if the hours passed 256 once. Further turns
  // cannot be told from the two values, hence the "if once".
  if (d.counter == Counter::kMotorHours) {
    return "decreased: the hours roll over at 256 h (" + once + " if once)";
  }
  return "decreased: rolled over, the log continues (" + once + " if once)";
}

// Characters, not bytes: names and paths may be Cyrillic.
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  // Each comparison adds 0 or 1: UTF-8 continuation bytes add nothing, so a two-byte Cyrillic
  // letter counts once.
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

// Builds up the text row by row, each row being indent, label column and value. One Add may write
// several rows.
class Lines {
 public:
  Lines(std::size_t width, std::size_t indent) : width_(width), indent_(indent) {}

  // The label in its column of 24, then the value; with a width, a value that
  // does not fit goes on under itself, broken at the last blank before a
  // parenthesis that fits, else at the last blank that fits (a word longer
  // than the room stays whole).
  void Add(std::string_view label, std::string_view value) {
    // Room 0 turns wrapping off, both for width 0 and for a width that indent and label already
    // use up. The comparison comes first because the unsigned subtraction would wrap. Width 80
    // with indent 2 leaves 54.
    const std::size_t room =
        width_ > indent_ + kLabelColumns ? width_ - indent_ - kLabelColumns : 0;
    while (room != 0 && Columns(value) > room) {
      std::size_t cut = std::string_view::npos;
      std::size_t before_parenthesis = std::string_view::npos;
      // The loop still looks at the character after exactly room columns, so a word that just
      // fills the row is not moved down.
      for (std::size_t at = 0, columns = 0; at < value.size() && columns <= room; ++at) {
        if (value[at] == ' ') cut = at;
        if (value[at] == ' ' && at + 1 < value.size() && value[at + 1] == '(') {
          before_parenthesis = at;
        }
        columns += (static_cast<unsigned char>(value[at]) & 0xC0) != 0x80;
      }
      // Keeps a bracketed change in one piece. With room 20, "25:05 -> 26:10 (+65 min)" has its
      // last fitting blank before "min)", but is cut before "(+65 min)".
      if (before_parenthesis != std::string_view::npos && before_parenthesis != 0) {
        cut = before_parenthesis;
      }
      // Without a usable blank the rest is written whole by the call below the loop, including
      // words that follow the long one. A cut at 0 would only write an empty row.
      if (cut == std::string_view::npos || cut == 0) break;
      Line(label, value.substr(0, cut));
      const std::size_t next = value.find_first_not_of(' ', cut);
      value = next == std::string_view::npos ? std::string_view() : value.substr(next);
      // An empty label is still padded to the full column, which puts the continuation under the
      // start of the value.
      label = {};
    }
    Line(label, value);
  }
  // True for any width given, however large, and not just for a small one.
  bool Narrow() const { return width_ != 0; }
  // Moves the text out, so this has to be the last call on the object.
  std::string Take() { return std::move(text_); }

 private:
  static constexpr std::size_t kLabelColumns = 24;

  // The label padded to its column (a longer one as it is), then the value.
  void Line(std::string_view label, std::string_view value) {
    text_.append(indent_, ' ').append(label);
    // Padding counts bytes, which match columns only for ASCII labels, as those passed in this
    // code are. "identification number" has 21 and gets 3 blanks.
    if (label.size() < kLabelColumns) text_.append(kLabelColumns - label.size(), ' ');
    text_.append(value).push_back('\n');
  }

  // 0 means no limit.
  std::size_t width_;
  std::size_t indent_;
  std::string text_;
};

}  // namespace

// The ordered type keeps keys as inserted, so the order of the assignments is the order of the
// output. A key added, renamed or moved here needs the same change in WriteComparisonJson, or the
// two forms drift apart.
nlohmann::ordered_json ComparisonJson(const ReadingComparison& r) {
  using Json = nlohmann::ordered_json;
  Json j;
  j["older_sha256"] = r.older_sha256;
  j["newer_sha256"] = r.newer_sha256;
  // A single id is given only if both readings share it; for two limiters it is null, not the
  // newer one's.
  if (r.SameId()) {
    j["id"] = r.newer_id;
  } else {
    j["id"] = nullptr;
  }
  Json cycles = Json::array();
  Json load = Json::array();
  for (std::size_t k = 0; k < kClasses; ++k) {
    cycles.push_back(r.cycles[k].Change());
    load.push_back(r.load_minutes[k].Change());
  }
  j["cycles"] = cycles;
  j["cycles_total"] = r.cycles_total.Change();
  j["load_minutes"] = load;
  j["load_minutes_total"] = r.load_minutes_total.Change();
  j["motor_minutes"] = r.motor_minutes.Change();
  j["blocks"] = r.blocks.Change();
  Json decreased = Json::array();
  for (const DecreasedCounter& d : r.decreased) decreased.push_back(CounterName(d.counter));
  j["decreased"] = decreased;
  j["log"] = r.log == LogContinuity::kContinues ? "continues" : "rewritten";
  if (r.new_blocks) {
    j["new_blocks"] = r.new_blocks->count;
    Json overloads = Json::array();
    for (const NewOverload& o : r.new_blocks->overloads) {
      Json item;
      item["block"] = o.block_number;
      item["date"] = o.date;
      item["time"] = o.time;
      item["percent"] = o.percent;
      overloads.push_back(item);
    }
    j["new_overloads"] = overloads;
    j["new_sensor_faults"] = r.new_blocks->sensor_faults;
    j["new_control_events"] = r.new_blocks->control_events;
    j["new_blocking_events"] = r.new_blocks->blocking_events;
  } else {
    // Null sets a log that could not be continued apart from one that continues with 0 new blocks,
    // and the set of keys stays the same in both cases.
    for (const char* key : {"new_blocks", "new_overloads", "new_sensor_faults",
                            "new_control_events", "new_blocking_events"}) {
      j[key] = nullptr;
    }
  }
  j["interval_kp"] = Optional<Json>(r.interval_kp);
  j["interval_km"] = Optional<Json>(r.interval_km);
  return j;
}

// Writes the object piece by piece without building a tree, so the order of calls is the document
// itself: each key comes right before its value, and each array or object opened is closed before
// the next key of the outer one.
void WriteComparisonJson(JsonWriter& json, const ReadingComparison& r) {
  json.BeginObject();
  json.Key("older_sha256").Text(r.older_sha256);
  json.Key("newer_sha256").Text(r.newer_sha256);
  json.Key("id");
  if (r.SameId()) {
    json.Integer(r.newer_id);
  } else {
    json.Null();
  }
  json.Key("cycles").BeginArray();
  for (std::size_t k = 0; k < kClasses; ++k) json.Integer(r.cycles[k].Change());
  json.EndArray();
  json.Key("cycles_total").Integer(r.cycles_total.Change());
  json.Key("load_minutes").BeginArray();
  for (std::size_t k = 0; k < kClasses; ++k) json.Integer(r.load_minutes[k].Change());
  json.EndArray();
  json.Key("load_minutes_total").Integer(r.load_minutes_total.Change());
  json.Key("motor_minutes").Integer(r.motor_minutes.Change());
  json.Key("blocks").Integer(r.blocks.Change());
  json.Key("decreased").BeginArray();
  for (const DecreasedCounter& d : r.decreased) json.Text(CounterName(d.counter));
  json.EndArray();
  json.Key("log").Text(r.log == LogContinuity::kContinues ? "continues" : "rewritten");
  if (r.new_blocks) {
    json.Key("new_blocks").Integer(static_cast<std::int64_t>(r.new_blocks->count));
    json.Key("new_overloads").BeginArray();
    for (const NewOverload& o : r.new_blocks->overloads) {
      json.BeginObject();
      json.Key("block").Integer(static_cast<std::int64_t>(o.block_number));
      json.Key("date").Text(o.date);
      json.Key("time").Text(o.time);
      json.Key("percent").Integer(o.percent);
      json.EndObject();
    }
    json.EndArray();
    json.Key("new_sensor_faults").Integer(r.new_blocks->sensor_faults);
    json.Key("new_control_events").Integer(r.new_blocks->control_events);
    json.Key("new_blocking_events").Integer(r.new_blocks->blocking_events);
  } else {
    // The same five keys as in the other branch, so that readers find them whatever became of the
    // log.
    for (const char* key : {"new_blocks", "new_overloads", "new_sensor_faults",
                            "new_control_events", "new_blocking_events"}) {
      json.Key(key).Null();
    }
  }
  // The optional itself is handed over, leaving the absent case to the writer, where the tree form
  // uses Optional.
  json.Key("interval_kp").Number(r.interval_kp);
  json.Key("interval_km").Number(r.interval_km);
  json.EndObject();
}

std::string DifferentLimitersText(const DifferentLimitersError& error) {
  return "the readings are of two limiters, identification numbers " +
         PadNumber(error.OlderId(), 5) + " and " + PadNumber(error.NewerId(), 5) +
         " (--any-id compares them all the same)";
}

std::string ComparisonText(const ReadingComparison& r, const ComparisonTextOptions& options) {
  Lines out(options.width, options.indent);
  out.Add("older", ShownPath(options.older_name));
  out.Add("newer", ShownPath(options.newer_name));
  if (options.fingerprints) {
    out.Add("older SHA-256", GroupFingerprint(r.older_sha256));
    out.Add("newer SHA-256", GroupFingerprint(r.newer_sha256));
  }
  if (r.SameId()) {
    out.Add("identification number", PadNumber(r.newer_id, 5));
  } else {
    out.Add("identification number",
            PadNumber(r.older_id, 5) + " -> " + PadNumber(r.newer_id, 5) + " (two limiters)");
  }

  // "older -> newer (change)", and what a decrease means.
  auto counter = [&r, &out](const char* label, const CounterChange& c, Counter name, bool minutes) {
    std::string value = ChangeText(c, minutes);
    const DecreasedCounter* d = FindDecrease(r, name);
    // Without a width the note follows on the counter's own row. With one it gets its own row
    // under an empty label, added after the figures, and is wrapped separately.
    if (d != nullptr && !out.Narrow()) value += "  " + DecreaseNote(*d, minutes);
    out.Add(label, value);
    if (d != nullptr && out.Narrow()) out.Add("", DecreaseNote(*d, minutes));
  };
  for (std::size_t k = 0; k < kClasses; ++k) {
    counter(kCycleLabels[k], r.cycles[k], CycleCounter(k), false);
  }
  // Totals go straight to Add, without the lookup that would give them a decrease note.
  out.Add("cycles total", ChangeText(r.cycles_total, false));
  for (std::size_t k = 0; k < kClasses; ++k) {
    counter(kLoadLabels[k], r.load_minutes[k], LoadCounter(k), true);
  }
  out.Add("load time total", ChangeText(r.load_minutes_total, true));
  counter("motor hours", r.motor_minutes, Counter::kMotorHours, true);
  counter("blocks", r.blocks, Counter::kBlocks, false);

  std::string names;
  for (const DecreasedCounter& d : r.decreased) {
    names += (names.empty() ? "" : ", ") + std::string(CounterName(d.counter));
  }
  out.Add("decreased", names.empty() ? "none" : names);

  if (r.new_blocks) {
    const NewBlocks& added = *r.new_blocks;
    out.Add("event log", "continues: " + std::to_string(added.count) + " new block" +
                             (added.count == 1 ? "" : "s"));
    out.Add("new overloads", std::to_string(added.overloads.size()));
    for (const NewOverload& o : added.overloads) {
      out.Add("", "block " + PadNumber(static_cast<std::uint32_t>(o.block_number), 4) + "  " +
                      o.date + " " + o.time + "  " + std::to_string(o.percent) + " %");
    }
    out.Add("new sensor faults", std::to_string(added.sensor_faults));
    out.Add("new control events", std::to_string(added.control_events));
    out.Add("new blocking events", std::to_string(added.blocking_events));
  } else {
    out.Add("event log", "rewritten: the newer log does not begin with the older one's " +
                             std::to_string(r.older_listed_blocks) + " block" +
                             (r.older_listed_blocks == 1 ? "" : "s"));
    // Swapped readings also land in this branch, since a shorter newer log cannot begin with all
    // of the older one's blocks; the extra row tells this case from a real rewrite.
    if (r.order_reversed) {
      out.Add("", "the older log continues the newer one: the readings are in the wrong order");
    }
  }

  auto factor = [&out, &options](const char* label, const std::optional<float>& value,
                                 const std::array<CounterChange, kClasses>& changes,
                                 const char* nothing) {
    if (value) {
      out.Add(label, ShortDecimalText(*value, options.separator));
      return;
    }
    // The changes are looked at only to explain a missing factor. One class that went backwards is
    // enough, and this reason takes precedence over the caller's "no cycles" or "no load time".
    bool back = false;
    for (const CounterChange& c : changes) back = back || c.Decreased();
    out.Add(label,
            back ? "none (a counter went backwards)" : std::string("none (") + nothing + ")");
  };
  factor("interval Kp", r.interval_kp, r.cycles, "no cycles");
  factor("interval Km", r.interval_km, r.load_minutes, "no load time");
  return out.Take();
}

}  // namespace tarnik::cli
