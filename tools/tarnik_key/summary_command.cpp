// tarnik-key summary: the key at a glance, as text or as JSON Lines.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "decoder/headless_view.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_image.h"
#include "decoder/key_summary.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"

namespace tarnik::cli {

namespace {

constexpr const char* kSummaryUsage =
    "usage: tarnik-key summary [OPTIONS] IMAGE.512...\n"
    "\n"
    "Prints the key at a glance for each image: crane, identification number,\n"
    "reading date, block count and SHA-256 fingerprint; cycles and load time\n"
    "per load class with Kp, Km and the classes; the blocks with load data by\n"
    "percentage band, the overloads (above 100 %) with the highest percentage\n"
    "and its first block; the sensor faults, control and blocking events.\n"
    "The figures are those of Report N1 and Report N2.  IMAGE '-' is standard\n"
    "input; images are read as tarnik-key decode reads them (a file that is not\n"
    "65536 bytes long filled up or cut, with a warning; --strict refuses it).\n"
    "\n"
    "--crane gives the crane name and number shown (Report N1 row 1),\n"
    "--separator the decimal separator of Kp and Km; --date and --signature\n"
    "are accepted and play no part here.\n";

// Scripts read these keys, so this list and JsonLine have to change together, in names and in
// order.
constexpr const char* kSummaryEpilogue =
    "With --json each line is one object with the keys file, sha256, crane, id,\n"
    "read_date, block_count, listed_blocks (the blocks that fit the image, 5030\n"
    "at most), load_events, bands (below5, q1 .. q5), no_percent (blocks with\n"
    "load data on a rated capacity of 0; with the bands they make load_events),\n"
    "overloads, max_percent, max_block, max_date, max_time, sensor_faults,\n"
    "control_events, blocking_events.  The four max_ keys are null exactly when\n"
    "no block has a percentage: no load data, or load data only on a rated\n"
    "capacity of 0.\n"
    "\n"
    "exit status: 0 all images summarised; 1 a file could not be read or is not\n"
    "a key image (with --strict: is not 65536 bytes long), or standard output\n"
    "could not be written (the others are still summarised); 2 bad usage.\n";

// Both arrays are indexed by the same k as KeySummary::bands, so an entry moved in one of them
// would put a count under the wrong band. By the labels, a block at exactly 100 % belongs to the
// last band and yet is no overload, since those are counted above 100 %; the two figures may
// therefore differ.
constexpr const char* kBandKeys[kLoadBandCount] = {"below5", "q1", "q2", "q3", "q4", "q5"};
constexpr const char* kBandNames[kLoadBandCount] = {"below 5 %", "5-24 %",  "25-49 %",
                                                    "50-74 %",   "75-99 %", "100 % and above"};

// Builds one line of JSON Lines. ordered_json keeps the keys in the order of insertion, so the
// order of the statements below is the order of the output. The dump is compact and escapes line
// breaks inside strings, which leaves the closing newline as the only one.
std::string JsonLine(const std::string& path, const KeySummary& s) {
  // Keys in the documented order.
  nlohmann::ordered_json j;
  // The path goes in as it was given, not through ShownPath as in the text form, so that a program
  // can match it with its own argument.
  j["file"] = path;
  j["sha256"] = s.fingerprint_hex;
  j["crane"] = s.crane;
  j["id"] = s.id;
  j["read_date"] = s.read_date;
  j["block_count"] = s.block_count;
  // The blocks the figures cover: those of the count that fit the image.
  j["listed_blocks"] = s.listed_blocks;
  j["load_events"] = s.load_events;
  nlohmann::ordered_json bands = nlohmann::ordered_json::object();
  for (std::size_t k = 0; k < kLoadBandCount; ++k) bands[kBandKeys[k]] = s.bands[k];
  j["bands"] = bands;
  // With the bands they make up load_events.
  j["no_percent"] = s.load_events_without_percent;
  j["overloads"] = s.overloads;
  // Without a peak the four keys are still written, as null, so every line has the same set of
  // keys and a reader need not test whether one is there.
  if (s.peak) {
    j["max_percent"] = s.peak->percent;
    j["max_block"] = s.peak->block_number;
    j["max_date"] = s.peak->date;
    j["max_time"] = s.peak->time;
  } else {
    j["max_percent"] = nullptr;
    j["max_block"] = nullptr;
    j["max_date"] = nullptr;
    j["max_time"] = nullptr;
  }
  j["sensor_faults"] = s.sensor_faults;
  j["control_events"] = s.control_events;
  j["blocking_events"] = s.blocking_events;
  // Texts from a key image or the command line need not be UTF-8; a bad
  // byte becomes U+FFFD instead of an exception.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Builds the text form for one image, every line ending in a newline. The blank line between two
// images is left to RunSummary, which knows whether something was printed before.
std::string TextBlock(const std::string& path, const KeySummary& s) {
  const Classification& c = s.classification;
  std::string t = "== " + ShownPath(path) + "\n";
  // Appends one label and value to t. The label is padded to 24 columns; the longest in use,
  // "overloads (above 100 %)", has 23 characters and so keeps one blank before its value. A label
  // of 24 or more would touch the value, and one of 40 or more would be cut by the buffer. The
  // value is appended outside the buffer and may have any length.
  auto line = [&t](const char* label, const std::string& value) {
    char head[40];
    std::snprintf(head, sizeof head, "%-24s", label);
    t += head + value + "\n";
  };
  line("crane", s.crane);
  line("identification number", s.id_text);
  line("reading date", s.read_date);
  // The stored count; the figures below cover the blocks that fit the image.
  line("blocks", std::to_string(s.block_count) +
                     (s.listed_blocks != s.block_count
                          ? " (" + std::to_string(s.listed_blocks) + " in the image)"
                          : std::string()));
  line("SHA-256", GroupFingerprint(s.fingerprint_hex));
  std::string cycles;
  std::string times;
  // The five load classes are joined with single blanks, and the total is set off by two, as in
  // "12 3 0 0 1  total 16".
  for (std::size_t k = 0; k < 5; ++k) {
    cycles += (k ? " " : "") + s.cycles_text[k];
    times += (k ? " " : "") + s.load_time_text[k];
  }
  line("cycles Q1..Q5", cycles + "  total " + s.total_cycles_text);
  line("load time Q1..Q5", times + "  total " + s.total_load_time_text);
  line("crane class", "Kp " + s.kp_text + "  " + c.crane_usage_class + " " + c.crane_load_regime +
                          " " + s.crane_group_text);
  line("mechanism class", "Km " + s.km_text + "  " + c.mechanism_usage_class + " " +
                              c.mechanism_load_regime + " " + c.mechanism_group);
  line("blocks with load data", std::to_string(s.load_events));
  std::string bands;
  for (std::size_t k = 0; k < kLoadBandCount; ++k) {
    // The std::string around the name is needed: the separator and the name are both plain
    // character pointers, which cannot be added.
    bands += (k ? ", " : "") + std::string(kBandNames[k]) + ": " + std::to_string(s.bands[k]);
  }
  // Named only when there are such blocks, so that the figures on this line add up to the blocks
  // with load data: with 10 of those and 2 on a rated capacity of 0, the six bands hold 8.
  if (s.load_events_without_percent > 0) {
    bands += ", no percentage (rated capacity 0): " + std::to_string(s.load_events_without_percent);
  }
  line("by percentage", bands);
  line("overloads (above 100 %)", std::to_string(s.overloads));
  if (s.peak) {
    line("highest percentage", std::to_string(s.peak->percent) + " % in block " +
                                   std::to_string(s.peak->block_number) + ", " + s.peak->date +
                                   " " + s.peak->time);
  } else {
    line("highest percentage", "none (no load data)");
  }
  line("sensor faults", std::to_string(s.sensor_faults));
  line("control events", std::to_string(s.control_events));
  line("blocking events", std::to_string(s.blocking_events));
  return t;
}

// The decoder's verdict on an image it does not accept, from the decoding
// itself so that the message is the decode command's.
std::string Rejection(const std::string& path, const KeyImage& image) {
  // Update needs both report tables to decode into, but only the message left in the view is used;
  // the tables are dropped on return.
  ReportTable one(kReportOneColumns);
  ReportTable two(kReportTwoColumns);
  HeadlessView view;
  Update(image, one, two, view);
  return RejectionMessage(path, image, view.Message());
}

}  // namespace

// Each image is loaded, checked for length, checked for its signature and only then summarised and
// printed. An image that fails a step gets a message on standard error and sets the exit status to
// 1, and the loop goes on with the next; a failure of standard output ends the run at once.
int RunSummary(const std::vector<std::string>& args) {
  ReportOptions options = DefaultReportOptions();
  bool json = false;
  OptionParser parser("tarnik-key summary", kSummaryUsage, kSummaryEpilogue);
  parser.Flag("json", 0, "one JSON object per image and line (JSON Lines)", json);
  AddReportOptions(parser, options);
  bool strict = false;
  AddStrictOption(parser, strict);
  std::vector<std::string> paths;
  if (const auto status = parser.Parse(args, paths)) return *status;
  if (paths.empty()) return parser.UsageError("no image file given");
  // The first '-' reads standard input to its end, so a second would find nothing left. The check
  // comes before any image is loaded, so nothing is printed for a refused command line.
  if (std::count(paths.begin(), paths.end(), "-") > 1) {
    return parser.UsageError("standard input ('-') can be read only once");
  }

  std::string error;
  // Only ever raised to 1, never set back, so one bad image among good ones still shows in the
  // exit status.
  int status = 0;
  // Of the report options only the crane and the separator are passed on; the others are parsed so
  // that the same command line works here too.
  const SummaryOptions summary_options{options.crane, options.separator};
  bool first = true;
  for (const std::string& path : paths) {
    KeyImage image;
    std::uint64_t length = KeyImage::kSize;
    if (!LoadImageFile(path, image, length, error)) {
      std::fprintf(stderr, "tarnik-key summary: %s\n", error.c_str());
      status = 1;
      continue;
    }
    if (!AcceptLength("tarnik-key summary", path, length, strict)) {
      status = 1;
      continue;
    }
    // Has to come before SummarizeKey, so that no figures are printed for an image without the
    // key's signature.
    if (!image.SignatureOk()) {
      std::fprintf(stderr, "tarnik-key summary: %s\n", Rejection(path, image).c_str());
      status = 1;
      continue;
    }
    const KeySummary summary = SummarizeKey(image, summary_options);
    std::string text = json ? JsonLine(path, summary) : TextBlock(path, summary);
    // first is cleared only once an image gets this far. With a rejected image followed by two
    // good ones, the first good block starts without a blank line and the second has one before
    // it. JSON Lines get none, as each line must be an object.
    if (!json && !first) text.insert(0, "\n");
    first = false;
    // Written by size rather than as a C string, so a zero byte in a text would not cut the output
    // short.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      std::fprintf(stderr, "tarnik-key summary: %s\n", StandardOutputFailure(errno).c_str());
      return 1;
    }
  }
  // Standard output is buffered, so a full disk may show only here, after every fwrite has
  // succeeded; without this check the command would report success for lost output.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tarnik-key summary: %s\n", StandardOutputFailure(errno).c_str());
    return 1;
  }
  return status;
}

}  // namespace tarnik::cli
