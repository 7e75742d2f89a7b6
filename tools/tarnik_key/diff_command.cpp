// tarnik-key diff: what changed on one limiter between two readings of its key.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "decoder/headless_view.h"
#include "decoder/key_image.h"
#include "decoder/reading_comparison.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"
#include "tools/tarnik_key/reading_comparison_output.h"

namespace tarnik::cli {

namespace {

// Two readings of different limiters, compared only with --any-id.
constexpr int kExitOtherLimiter = 3;

constexpr const char* kDiffUsage =
    "usage: tarnik-key diff [OPTIONS] OLDER.512 NEWER.512\n"
    "\n"
    "Compares two readings of one limiter's key, the older first: the change of\n"
    "every counter (cycles and load time per load class Q1..Q5 and in total,\n"
    "motor hours, the block count), each counter that went backwards with what\n"
    "the images tell of why (a reset, a roll-over of the 16-bit counters or of\n"
    "the one-byte motor hours at 256 h, another limiter's key, the readings in\n"
    "the wrong order), whether the newer event log continues the older one\n"
    "and, if so, its new overloads (above 100 %), sensor faults, control and\n"
    "blocking events, and Kp and Km of the interval's changes.  An image '-'\n"
    "is standard input; images are read as tarnik-key decode reads them (a\n"
    "file that is not 65536 bytes long filled up or cut, with a warning;\n"
    "--strict refuses it).\n"
    "\n"
    "Two readings with different identification numbers are refused unless\n"
    "--any-id is given.\n";

constexpr const char* kDiffEpilogue =
    "With --json the comparison is one object with the keys older_sha256,\n"
    "newer_sha256, id, cycles (5 changes), cycles_total, load_minutes (5),\n"
    "load_minutes_total, motor_minutes, blocks, decreased (counter names),\n"
    "log (continues or rewritten), new_blocks, new_overloads (block, date,\n"
    "time, percent), new_sensor_faults, new_control_events,\n"
    "new_blocking_events, interval_kp, interval_km; changes are newer minus\n"
    "older, times in minutes.  id is null for two identification numbers, the\n"
    "new_ keys when the log was rewritten, interval_kp and interval_km when\n"
    "the interval has no cycles or load time or one of them went backwards.\n"
    "\n"
    "exit status: 0 compared; 1 a file could not be read or is not a key image\n"
    "(with --strict: is not 65536 bytes long), or the output could not be\n"
    "written; 2 bad usage; 3 the identification numbers differ (without\n"
    "--any-id).\n";

// Loads one reading and returns true only when its signature holds. On every false return the
// caller just exits with status 1, so a failure has to be reported from here or from the helper
// that found it.
bool LoadKey(const OptionParser& parser, const std::string& path, bool strict, KeyImage& image) {
  std::string error;
  std::uint64_t length = KeyImage::kSize;
  if (!LoadImageFile(path, image, length, error)) {
    parser.Message(error);
    return false;
  }
  // The length is judged before the signature, so with --strict a file of the wrong size is
  // refused for its size, even if its signature would fail as well.
  if (!AcceptLength("tarnik-key diff", path, length, strict)) return false;
  // An accepted key leaves here; everything below runs only for a rejected image and cannot turn
  // the result into true.
  if (image.SignatureOk()) return true;
  // The decoder's own verdict, so that the message is the decode command's.
  ReportTable one(kReportOneColumns);
  ReportTable two(kReportTwoColumns);
  HeadlessView view;
  // Update is run only for the message it leaves in view. The two report tables are there because
  // it takes them, and they are dropped on return.
  Update(image, one, two, view);
  parser.Message(RejectionMessage(path, image, view.Message()));
  return false;
}

}  // namespace

// Parses the options, loads both keys, compares them and prints the result in one piece. Each step
// returns its own exit status on failure, and these statuses are promised in kDiffEpilogue, so the
// two must change together.
int RunDiff(const std::vector<std::string>& args) {
  bool json = false;
  bool any_id = false;
  bool strict = false;
  std::string separator;  // the locale's unless given, read only for the text
  OptionParser parser("tarnik-key diff", kDiffUsage, kDiffEpilogue);
  parser.Flag("json", 0, "the comparison as one JSON object", json);
  parser.Flag("any-id", 0, "compare readings of two identification numbers", any_id);
  parser.Value("separator", 0, "S",
               "decimal separator of Kp and Km in the text\n"
               "(default: the locale's, from LC_NUMERIC/LANG)",
               separator);
  AddStrictOption(parser, strict);
  std::vector<std::string> paths;
  if (const auto status = parser.Parse(args, paths)) return *status;
  if (paths.size() != 2) return parser.UsageError("two images wanted: OLDER.512 NEWER.512");
  // Standard input is a stream that the first image would use up, leaving nothing for the second.
  // Naming the same ordinary file twice is not refused here.
  if (paths[0] == "-" && paths[1] == "-") {
    return parser.UsageError("standard input ('-') can be read only once");
  }

  KeyImage older;
  KeyImage newer;
  // The older key is loaded first, and if it fails the newer one is not read, so only the first
  // bad image is reported.
  if (!LoadKey(parser, paths[0], strict, older) || !LoadKey(parser, paths[1], strict, newer)) {
    return 1;
  }
  ReadingComparison comparison;
  // Only the mismatch of identification numbers is caught here; any other exception leaves
  // RunDiff. The result is declared before the try block because the output below needs it.
  try {
    comparison = CompareReadings(older, newer, {.allow_other_id = any_id});
  } catch (const DifferentLimitersError& e) {
    parser.Message(DifferentLimitersText(e));
    return kExitOtherLimiter;
  }

  // The JSON is dumped on one line (indent -1) with UTF-8 left unescaped, and the replace handler
  // puts U+FFFD for invalid UTF-8, where the default handler would throw. Only the chosen branch
  // is evaluated, so with --json the locale is not asked for its separator.
  const std::string text =
      json ? ComparisonJson(comparison)
                     .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                 "\n"
           : ComparisonText(comparison, {paths[0] == "-" ? "standard input" : paths[0],
                                         paths[1] == "-" ? "standard input" : paths[1],
                                         separator.empty() ? LocaleDecimalSeparator() : separator});
  // The flush belongs to the check: fwrite may only fill the buffer, and an error such as a full
  // disk then shows first in fflush.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    parser.Message("cannot write to standard output");
    return 1;
  }
  return 0;
}

}  // namespace tarnik::cli
