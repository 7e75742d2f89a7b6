// tarnik-key archive: the archive of readings (add, list, history, get,
// diff, push) from a terminal, on the archive layer.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/push.h"
#include "decoder/headless_view.h"
#include "decoder/key_fingerprint.h"
#include "decoder/key_header.h"
#include "decoder/reading_comparison.h"
#include "decoder/report_tables.h"
#include "decoder/update.h"
#include "tools/common/console.h"
#include "tools/common/file_identity.h"
#include "tools/tarnik_key/archive_messages.h"
#include "tools/tarnik_key/cli_common.h"
#include "tools/tarnik_key/commands.h"
#include "tools/tarnik_key/json_writer.h"
#include "tools/tarnik_key/pdf_output.h"
#include "tools/tarnik_key/reading_comparison_output.h"

namespace tarnik::cli {

namespace {

using archive::AddOutcome;
using archive::Archive;
using archive::ArchiveError;
using archive::NewReading;
using archive::ReadingTime;
using archive::StoredReading;

// Prefix of the error lines written to stderr while a command runs, and the name of the parser in
// RunArchive. The commands' own parsers carry the longer name, such as "tarnik-key archive add".
constexpr const char* kProgram = "tarnik-key archive";
// A reading from the reader unit as the command line names it, and as the
// printed comparison (a Russian document, as the window prints it) does.
constexpr const char* kReaderUnitShown = "reader unit";
constexpr const char* kSourceKeyText = "считан из ключа";
// archive history's text fits a terminal of 80 columns (79 and the cursor);
// the comparison under a reading is indented by 4.
constexpr std::size_t kHistoryWidth = 79;
constexpr std::size_t kComparisonIndent = 4;
// A long output (the history of hundreds of readings is megabytes of text)
// is written in blocks of about this size as it is made, between readings:
// its memory is used again instead of growing, and what was read before a
// failure has been shown.
constexpr std::size_t kOutputBlock = 64 * 1024;
// Files are read and stored this many at a time: one transaction each.
constexpr std::size_t kAddBatch = 100;

// Help of the word "archive" itself, shown by the parser in RunArchive. The command names are
// written out by hand here and again in kSubcommands, so a new or renamed command has to be
// changed in both places.
constexpr const char* kArchiveUsage =
    "usage: tarnik-key archive [--archive URI] COMMAND [OPTIONS]\n"
    "\n"
    "Keeps readings of data keys with their SHA-256 fingerprints in an archive,\n"
    "shows a limiter's readings side by side and copies readings into another\n"
    "archive.  Commands:\n"
    "  add IMAGE.512... [--crane NAME] [--signature TEXT] [--read-at TIME]\n"
    "                           add readings; the same image twice is one reading\n"
    "  list [--json]            one line per limiter\n"
    "  history ID [--json]      a limiter's readings, oldest first, each compared\n"
    "                           with the one before it\n"
    "  get FINGERPRINT -o IMAGE.512\n"
    "                           a stored image back, checked against its SHA-256\n"
    "  diff FINGERPRINT FINGERPRINT [--json]\n"
    "                           what changed between two stored readings\n"
    "  push --to URI            copy every reading the other archive lacks into it\n"
    "\n"
    "'tarnik-key archive COMMAND --help' describes a command's options.\n";

constexpr const char* kLocationHelp =
    "The archive (--archive URI, for every command): a path or sqlite:PATH (an\n"
    "SQLite file, made on first use), or a postgresql:// URI of a PostgreSQL\n"
    "database (libpq takes the password from ~/.pgpass, PGPASSFILE or a service\n"
    "file, and TLS from sslmode; none is ever shown).  Without --archive:\n"
    "$TARNIK_ARCHIVE, else $XDG_DATA_HOME/tarnik/archive.sqlite\n"
    "(~/.local/share/tarnik/archive.sqlite).\n";

// The numbers are plain text, not made from the kArchiveExit constants that the commands return. A
// change to one of those constants has to be repeated here, or the help will contradict the
// program.
constexpr const char* kExitHelp =
    "exit status:\n"
    "  0  done\n"
    "  1  add: an image file could not be read or is not a key image (with\n"
    "     --strict: is not 65536 bytes long); the others are added\n"
    "  2  bad usage (also a fingerprint that is not 8 to 64 hex digits)\n"
    "  3  the archive cannot be opened: no such folder, not an archive of\n"
    "     readings, made by a newer version of the program, or not a location\n"
    "  4  the PostgreSQL server cannot be reached or refused the login\n"
    "  5  the archive cannot be written (read-only, or no room on the disk);\n"
    "     nothing was changed\n"
    "  6  no reading with that fingerprint (or several start with it), or no\n"
    "     readings of that limiter\n"
    "  7  a stored image does not match its SHA-256\n"
    "  8  get: the image file could not be written\n"
    "  9  any other failure of the archive's database\n"
    "  10 diff: the readings are of two limiters (without --any-id)\n";

// Builds the closing part of a help text: the command's own paragraph if there is one, then the
// location help, then the exit statuses. Each piece already ends in a newline, so the "\n" added
// between two of them makes a blank line. Null for own means that the command has nothing to add.
std::string Epilogue(const char* own = nullptr) {
  std::string text = own != nullptr ? std::string(own) + "\n" : std::string();
  return text + kLocationHelp + "\n" + kExitHelp;
}

// Binds --archive to the caller's string by reference, so the string must live until Parse is
// done. It comes in holding the location that RunArchive found before the command name, which is
// why the option may stand on either side of that name.
void AddLocationOption(OptionParser& parser, std::string& location) {
  parser.Value("archive", 0, "URI", "the archive (see below)", location);
}

// Prints the error and returns the exit status that belongs to it, so that a command can leave
// with a single "return Report(...)" wherever a call on the archive fails.
int Report(const ArchiveError& error) {
  std::fprintf(stderr, "%s: %s\n", kProgram, ArchiveErrorText(error).c_str());
  return ArchiveExitStatus(error);
}

// The indent of -1 keeps the object on one line and the added newline ends it, which is what JSON
// Lines needs. ordered_json writes the keys in the order in which they were set, so that order is
// part of the output.
std::string Dump(const nlohmann::ordered_json& j) {
  // Texts typed or kept in the archive need not be UTF-8; a bad byte becomes
  // U+FFFD instead of an exception.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Flushes as well as writes, because a full disk or a closed pipe may show only when the buffer is
// emptied. On failure the message is already printed, and the caller just picks its exit status.
// An empty text counts as written, so a caller need not test for one.
bool Print(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return true;
  std::fprintf(stderr, "%s: cannot write to standard output\n", kProgram);
  return false;
}

// The reason a loaded image is no key image, in the decode command's words.
std::string Rejection(const std::string& path, const KeyImage& image) {
  // Runs the image through the decoder's Update with a view that needs no window, then takes the
  // message left in that view. The two tables are there because Update fills them; they are
  // dropped on return. RunAdd calls this only after SignatureOk has failed, so there is a
  // rejection to report.
  ReportTable one(kReportOneColumns);
  ReportTable two(kReportTwoColumns);
  HeadlessView view;
  Update(image, one, two, view);
  return RejectionMessage(path, image, view.Message());
}

// The file's modification time: when it was saved, normally right after its
// reading.  Standard input has none: the time of the adding.
ReadingTime FileTime(const std::string& path) {
  // A file whose modification time cannot be read falls through to the current time as well, so a
  // reading is never left without a time.
  if (path != "-") {
    if (const std::optional<std::int64_t> modified = ModificationTime(path)) {
      return archive::LocalTime(*modified);
    }
  }
  return archive::LocalTime(std::time(nullptr));
}

// A reading's source as the command line shows it.
std::string ShownSource(const std::string& source) {
  // Replaces the fixed mark that the archive stores for a reading taken by the reader unit with
  // words for the terminal. Any other source is a path or text and passes through unchanged.
  return source == archive::kReaderUnitSource ? std::string(kReaderUnitShown) : source;
}

// Stores the absolute path, so that the source still makes sense when the archive is read from
// another folder. lexically_normal tidies the text without looking at the disk: "../a.512" given
// in /data/keys becomes /data/a.512. If the working folder cannot be found, the path is kept as
// typed.
std::string SourceOf(const std::string& path) {
  if (path == "-") return "standard input";
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// Returns a JSON value and not a string so that RunList can choose between it and null in one
// conditional expression, whose two sides need a common type.
nlohmann::ordered_json TimeJson(const ReadingTime& time) { return archive::FormatIsoTime(time); }

// Gives the whole SHA-256, not a shortened one, so the line can be copied straight into archive
// get or archive diff.
std::string OutcomeLine(const std::string& path, AddOutcome outcome, const std::string& sha,
                        std::uint16_t id) {
  return ShownPath(path) +
         (outcome == AddOutcome::kAdded ? ": added as " : ": already in the archive as ") + sha +
         " (limiter " + std::to_string(id) + ")\n";
}

// Loads and checks the images in batches, stores each batch with one call and then prints its
// lines. A bad file is reported and skipped while the rest go on; an error of the archive or of
// standard output ends the command at once, with the earlier batches already stored.
int RunAdd(const std::vector<std::string>& args, std::string location) {
  std::string crane;
  std::string signature;
  // Empty means that each file supplies its own time through FileTime. Once --read-at is given,
  // its one value applies to all images of the command.
  std::optional<ReadingTime> read_at;
  bool strict = false;
  OptionParser parser("tarnik-key archive add",
                      "usage: tarnik-key archive add IMAGE.512... [--crane NAME]\n"
                      "                              [--signature TEXT] [--read-at TIME]\n"
                      "\n"
                      "Adds each image as a reading, one line per image on standard output\n"
                      "once it is stored: \"FILE: added as SHA256 (limiter ID)\" or \"FILE:\n"
                      "already in the archive as ...\" (the same image twice is one reading).\n"
                      "The time of a reading is --read-at, else the file's modification time\n"
                      "(standard input: now).  IMAGE '-' is standard input; images are read as\n"
                      "tarnik-key decode reads them (a file that is not 65536 bytes long filled\n"
                      "up or cut, with a warning; --strict refuses it).\n",
                      Epilogue());
  AddLocationOption(parser, location);
  parser.Value("crane", 0, "NAME",
               "the crane name and number (Report N1 row 1);\nit becomes the limiter card's",
               crane);
  parser.Value("signature", 0, "TEXT", "the signature typed for the readings", signature);
  // The parse result goes directly into read_at, so a text that is not a time leaves it empty, and
  // the callback returns false with the reason in why.
  parser.Add({"read-at", 0, "TIME",
              "the time of the readings, ISO 8601 with its\nUTC offset: 2026-03-01T10:00:00+03:00",
              [&read_at](const std::string& value, std::string& why) {
                read_at = archive::ParseIsoTime(value);
                if (!read_at) {
                  why = "--read-at wants a time such as 2026-03-01T10:00:00+03:00, not '" + value +
                        "'";
                  return false;
                }
                return true;
              }});
  AddStrictOption(parser, strict);
  std::vector<std::string> paths;
  if (const auto status = parser.Parse(args, paths)) return *status;
  // The checks of the arguments come before OpenArchive because opening can create an SQLite file
  // on first use; a mistyped command should not leave a new archive behind. The other commands
  // keep the same order.
  if (paths.empty()) return parser.UsageError("no image file given");
  // A second "-" would find standard input already read to its end, so the repeat is refused
  // before anything is loaded.
  if (std::count(paths.begin(), paths.end(), "-") > 1) {
    return parser.UsageError("standard input ('-') can be read only once");
  }
  auto opened = archive::OpenArchive(archive::ChooseLocation(location));
  if (!opened) return Report(opened.Error());
  // store refers to the archive owned by opened, so opened has to stay in scope for as long as
  // store is used.
  Archive& store = *opened.Value();
  const std::string added_by = archive::UserAndHost();

  // Once a file is refused this stays at kArchiveExitBadImage, whatever succeeds later; nothing
  // sets it back. The caller thus learns of one bad file among hundreds of good ones.
  int status = kArchiveExitOk;
  // With 250 paths the batches start at 0, 100 and 200, and the min below ends the last one after
  // 50.
  for (std::size_t start = 0; start < paths.size(); start += kAddBatch) {
    // The four vectors run in parallel: index k means the same image in each. Refused files leave
    // the loop before the first push_back, so the vectors stay aligned, but k then no longer
    // matches the position in paths; that is why the names are collected too.
    std::vector<NewReading> batch;
    std::vector<std::string> names;
    std::vector<std::string> shas;
    std::vector<std::uint16_t> ids;
    for (std::size_t k = start; k < std::min(paths.size(), start + kAddBatch); ++k) {
      const std::string& path = paths[k];
      NewReading reading;
      std::string error;
      std::uint64_t length = KeyImage::kSize;
      if (!LoadImageFile(path, reading.image, length, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        status = kArchiveExitBadImage;
        continue;
      }
      // Length is judged before content, so --strict refuses a file of the wrong size even when
      // the image made from it carries a good signature.
      if (!AcceptLength(kProgram, path, length, strict)) {
        status = kArchiveExitBadImage;
        continue;
      }
      // The last gate before the archive: an image without a valid signature never reaches the
      // batch, so add stores key images only.
      if (!reading.image.SignatureOk()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, Rejection(path, reading.image).c_str());
        status = kArchiveExitBadImage;
        continue;
      }
      reading.crane = crane;
      reading.signature = signature;
      reading.read_at = read_at ? *read_at : FileTime(path);
      reading.added_by = added_by;
      reading.source = SourceOf(path);
      // The fingerprint and the number are taken from the image here because the reading is moved
      // into the batch a few lines further on and must not be used after that.
      shas.push_back(KeyFingerprintHex(reading.image));
      ids.push_back(KeyHeader(reading.image).IdentificationNumber());
      names.push_back(path);
      batch.push_back(std::move(reading));
    }
    // Happens when all files of this batch were refused. The loop goes on, since later batches may
    // still hold good images.
    if (batch.empty()) continue;
    // Gives one outcome per reading, matched by index below. On an error the archive's exit status
    // is returned in place of a kArchiveExitBadImage noted earlier.
    auto outcomes = store.Add(batch);
    if (!outcomes) return Report(outcomes.Error());
    std::string lines;
    for (std::size_t k = 0; k < batch.size(); ++k) {
      lines += OutcomeLine(names[k], outcomes.Value()[k], shas[k], ids[k]);
    }
    // Printed after the batch is stored, so a line never claims more than the archive holds. If
    // the printing fails, the batch remains stored; running the same command again is harmless, as
    // those images are then reported as already present.
    if (!Print(lines)) return kArchiveExitFailed;
  }
  return status;
}

// Turns each line from ListLimiters into one line of text or one JSON object, in the order
// received, and prints them together at the end. An archive without limiters gives empty output
// and still counts as success.
int RunList(const std::vector<std::string>& args, std::string location) {
  bool json = false;
  OptionParser parser(
      "tarnik-key archive list",
      "usage: tarnik-key archive list [--json]\n"
      "\n"
      "One line per limiter, by identification number: the number, the\n"
      "number of readings, the time of the latest reading, the overloads in\n"
      "it and the crane name of the limiter's card.\n",
      Epilogue("With --json each line is one object with the keys id, crane,\n"
               "readings, last_read_at (null without readings), last_overloads.\n"));
  AddLocationOption(parser, location);
  parser.Flag("json", 0, "one JSON object per limiter and line (JSON Lines)", json);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse(args, operands)) return *status;
  if (!operands.empty()) return parser.UsageError("unexpected argument '" + operands[0] + "'");
  auto opened = archive::OpenArchive(archive::ChooseLocation(location));
  if (!opened) return Report(opened.Error());
  auto lines = opened.Value()->ListLimiters();
  if (!lines) return Report(lines.Error());
  std::string out;
  // The headings are spaced by hand to match the format string below: in both, the crane name
  // starts after 55 characters. Changing a width in one means changing the other.
  if (!json && !lines.Value().empty()) {
    out += "id     readings  last reading               overloads  crane\n";
  }
  for (const archive::LimiterLine& line : lines.Value()) {
    // A limiter can have a card and no readings. Its last_read_at then means nothing, so it is
    // shown as null in JSON and as "-" in the table.
    const bool any = line.readings > 0;
    if (json) {
      nlohmann::ordered_json j;
      j["id"] = line.card.id;
      j["crane"] = line.card.crane;
      j["readings"] = line.readings;
      j["last_read_at"] = any ? TimeJson(line.last_read_at) : nlohmann::ordered_json(nullptr);
      j["last_overloads"] = line.last_overloads;
      out += Dump(j);
    } else {
      // Holds just the columns of limited width. The 25 characters for the time are the length of
      // 2026-03-01T10:00:00+03:00. The crane name can be of any length, so it is appended to the
      // string afterwards and cannot be cut off by the buffer.
      char text[128];
      // The string made by FormatIsoTime lives until this whole call has ended, so the pointer
      // taken from it is still valid while snprintf reads it.
      std::snprintf(text, sizeof text, "%-6u %8u  %-25s %10u  ", line.card.id, line.readings,
                    any ? archive::FormatIsoTime(line.last_read_at).c_str() : "-",
                    line.last_overloads);
      out += text + line.card.crane + "\n";
    }
  }
  return Print(out) ? kArchiveExitOk : kArchiveExitFailed;
}

// Accepts a decimal number from 0 to 65535 and leaves id alone on failure. "12x" fails because end
// stops at the x, and 65536 fails on the range instead of wrapping round to 0 in the cast. An
// empty text needs its own test, since strtol would return 0 with end at the terminator. errno is
// cleared first because strtol sets it on overflow but does not reset it.
bool ParseLimiter(const std::string& text, std::uint16_t& id) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || n < 0 || n > 65535) return false;
  id = static_cast<std::uint16_t>(n);
  return true;
}

// Walks the limiter's readings through a callback, which compares each with its predecessor and
// appends the result to one buffer that is printed whenever it grows large. Memory therefore does
// not grow with the length of the history.
int RunHistory(const std::vector<std::string>& args, std::string location) {
  bool json = false;
  OptionParser parser(
      "tarnik-key archive history",
      "usage: tarnik-key archive history ID [--json]\n"
      "\n"
      "The readings of the limiter with identification number ID, oldest first:\n"
      "each with its time, fingerprint, block count, total cycles, overloads,\n"
      "source and who added it, and what changed since the reading before it\n"
      "(as tarnik-key diff shows it; a counter that went backwards is flagged).\n",
      Epilogue("With --json each line is one object with the keys read_at, sha256,\n"
               "blocks, cycles_total, overloads, source, added_by, diff (the object of\n"
               "'tarnik-key diff --json' against the reading before; null for the first).\n"));
  AddLocationOption(parser, location);
  parser.Flag("json", 0, "one JSON object per reading and line (JSON Lines)", json);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse(args, operands)) return *status;
  if (operands.size() != 1) return parser.UsageError("give one identification number");
  std::uint16_t id = 0;
  if (!ParseLimiter(operands[0], id)) {
    return parser.UsageError("'" + operands[0] + "' is not an identification number (0 to 65535)");
  }
  auto opened = archive::OpenArchive(archive::ChooseLocation(location));
  if (!opened) return Report(opened.Error());
  Archive& store = *opened.Value();
  std::string out;
  if (!json) {
    // The card only decorates the heading. If it cannot be fetched, the heading shows the bare
    // number, and the command goes on to the readings.
    auto card = store.Card(id);
    out += "== limiter " + std::to_string(id);
    if (card && !card.Value().crane.empty()) out += ", crane " + card.Value().crane;
    if (card && !card.Value().registration.empty()) {
      out += ", registration " + card.Value().registration;
    }
    out += "\n";
    if (card && !card.Value().notes.empty()) out += "notes: " + card.Value().notes + "\n";
  }
  // Only the text shows Kp and Km with the locale's separator (reading the
  // locale costs a few tenths of a millisecond, more with a locale of its own).
  const std::string separator = json ? std::string() : LocaleDecimalSeparator();
  // One reading at a time, each compared with the one before (which the
  // archive keeps as it was while the next is visited: no copy of its image).
  const StoredReading* before = nullptr;
  // Tells an unknown limiter from a known one: a visit without a single reading still succeeds, so
  // the number of calls is what decides.
  std::size_t count = 0;
  // Set to false when the callback stops the visit because of standard output, which keeps that
  // case apart from an error of the archive.
  bool written = true;
  auto visited = store.VisitHistory(id, [&](const StoredReading& reading) {
    // One limiter's readings: CompareReadings does not refuse them.  Both
    // fingerprints were checked as the images were read.
    std::optional<ReadingComparison> comparison;
    ++count;
    if (before != nullptr) {
      comparison =
          CompareReadings(before->image, reading.image, before->info.sha256, reading.info.sha256);
    }
    const archive::ReadingInfo& i = reading.info;
    if (json) {
      // Written as it is made (the bytes that Dump of the same object gives):
      // building, printing and freeing a tree per reading was a tenth of the run.
      JsonWriter line(out);
      line.BeginObject();
      line.Key("read_at").Text(archive::FormatIsoTime(i.read_at));
      line.Key("sha256").Text(i.sha256);
      line.Key("blocks").Integer(i.blocks);
      line.Key("cycles_total").Integer(i.cycles_total);
      line.Key("overloads").Integer(i.overloads);
      line.Key("source").Text(ShownSource(i.source));
      line.Key("added_by").Text(i.added_by);
      // The key is written for the first reading too, with null as its value, so all lines have
      // the same keys.
      line.Key("diff");
      if (comparison) {
        WriteComparisonJson(line, *comparison);
      } else {
        line.Null();
      }
      line.EndObject();
      out.push_back('\n');
    } else {
      // Within 80 columns: the fingerprint on a line of its own, and the
      // comparison, indented by 4, without the two fingerprints (the
      // reading's and the one above it) and broken to fit.
      out += "\n" + archive::FormatIsoTime(i.read_at) + "  blocks " + std::to_string(i.blocks) +
             ", cycles " + std::to_string(i.cycles_total) + ", overloads " +
             std::to_string(i.overloads) + "\n";
      out += "  fingerprint " + i.sha256 + "\n";
      out += "  from " + ShownPath(ShownSource(i.source)) + ", added by " + i.added_by + "\n";
      if (comparison) {
        out += "  since the reading before:\n";
        // Eight hex digits serve as short labels of the two readings; the full fingerprint of each
        // stands in its own entry. Eight is also the shortest prefix that archive get and archive
        // diff accept, so a label can be used there if it is unique.
        out += ComparisonText(*comparison, {before->info.sha256.substr(0, 8), i.sha256.substr(0, 8),
                                            separator, kHistoryWidth, false, kComparisonIndent});
      }
    }
    // Must come after the comparison and the output, which still need the older reading. The
    // pointer is good for the next call of the callback only, and is not used once the visit has
    // ended.
    before = &reading;
    // Returning true asks for the next reading, false ends the visit. A buffer below 65536 bytes
    // is carried over; what remains after the last reading is printed at the end of the function.
    if (out.size() < kOutputBlock) return true;
    written = Print(out);
    out.clear();
    return written;
  });
  // Tested before visited, because a visit that the callback broke off is no archive error, and
  // Print has already given the message.
  if (!written) return kArchiveExitFailed;
  if (!visited) return Report(visited.Error());
  // Returns without printing out, so the heading built for the text form is dropped and standard
  // output stays empty for a limiter that has no readings.
  if (count == 0) {
    std::fprintf(stderr, "%s: %s: no readings of limiter %u\n", kProgram, store.Location().c_str(),
                 id);
    return kArchiveExitNotFound;
  }
  return Print(out) ? kArchiveExitOk : kArchiveExitFailed;
}

// Looks up one reading by fingerprint or prefix and writes its image unchanged to a file or to
// standard output. Nothing is opened until the fingerprint's form and the destination have passed
// their checks.
int RunGet(const std::vector<std::string>& args, std::string location) {
  std::string output;
  OptionParser parser("tarnik-key archive get",
                      "usage: tarnik-key archive get FINGERPRINT -o IMAGE.512\n"
                      "\n"
                      "Writes the stored image whose SHA-256 is FINGERPRINT (or starts with\n"
                      "it: 8 or more hex digits are enough when only one reading matches)\n"
                      "to IMAGE.512, after checking it against its SHA-256.  An existing\n"
                      "file is replaced only by the complete image.\n",
                      Epilogue());
  AddLocationOption(parser, location);
  parser.Value("output", 'o', "FILE",
               "the image file to write ('-': standard output,\nwhen it is not a terminal)",
               output);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse(args, operands)) return *status;
  if (operands.size() != 1) return parser.UsageError("give one fingerprint");
  if (output.empty()) return parser.UsageError("-o IMAGE.512 is required");
  if (!archive::IsFingerprintPrefix(operands[0])) {
    return parser.UsageError("'" + operands[0] + "' is not a fingerprint: give 8 to 64 hex digits");
  }
  if (output == "-" && IsTerminal(1)) {
    return parser.UsageError("a key image is not written to a terminal: redirect standard output");
  }
  auto opened = archive::OpenArchive(archive::ChooseLocation(location));
  if (!opened) return Report(opened.Error());
  auto stored = opened.Value()->Get(operands[0]);
  if (!stored) return Report(stored.Error());
  const auto& bytes = stored.Value().image.AllBytes();
  // A view into the image held by stored, not a copy, so stored must outlive it. The length is
  // given explicitly because the image is binary and may contain zero bytes.
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A failed write to standard output returns kArchiveExitOutput here, not kArchiveExitFailed as
  // in the commands that print text, since the stream stands in for the image file.
  if (output == "-") return Print(std::string(content)) ? kArchiveExitOk : kArchiveExitOutput;
  if (std::string error; !WriteFileSafely(output, content, error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return kArchiveExitOutput;
  }
  return kArchiveExitOk;
}

// Fetches two readings, compares them once and renders that one comparison as text, JSON or PDF.
// Which reading counts as the older is decided by the order of the arguments; their stored times
// are not consulted.
int RunArchiveDiff(const std::vector<std::string>& args, std::string location) {
  bool json = false;
  bool any_id = false;
  std::string separator;
  OptionParser parser(
      "tarnik-key archive diff",
      "usage: tarnik-key archive diff FINGERPRINT FINGERPRINT [--json]\n"
      "       tarnik-key archive diff FINGERPRINT FINGERPRINT --format pdf -o FILE\n"
      "\n"
      "What changed between two stored readings, the older first, as\n"
      "'tarnik-key diff' shows it for two image files (each fingerprint\n"
      "may be a unique prefix of 8 or more hex digits).  --format pdf writes\n"
      "the printed comparison that the window's comparison page prints: both\n"
      "readings' times, sources and fingerprints in the title block of every page.\n",
      Epilogue("With --json the comparison is the object of 'tarnik-key diff --json'.\n"));
  AddLocationOption(parser, location);
  std::string format;
  std::string output;
  parser.Flag("json", 0, "the comparison as one JSON object", json);
  parser.Value("format", 0, "text|json|pdf", "the output's form (default text)", format);
  parser.Value("output", 'o', "FILE", "the PDF file to write ('-': standard output)", output);
  parser.Flag("any-id", 0, "compare readings of two identification numbers", any_id);
  parser.Value("separator", 0, "S",
               "decimal separator of Kp and Km in the text\n"
               "(default: the locale's)",
               separator);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse(args, operands)) return *status;
  if (operands.size() != 2) return parser.UsageError("give two fingerprints, the older first");
  // --format json and --json are two spellings of one choice. Folding them together here lets the
  // checks below and the output code look at json and pdf alone.
  if (format == "json") json = true;
  const bool pdf = format == "pdf";
  if (!format.empty() && format != "text" && format != "json" && !pdf) {
    return parser.UsageError("unknown format '" + format + "': text, json or pdf");
  }
  if (pdf && json) return parser.UsageError("--json and --format pdf exclude each other");
  if (pdf && output.empty()) return parser.UsageError("--format pdf needs -o FILE");
  // Text and JSON go to standard output, so a file name given with them is refused instead of
  // being silently ignored.
  if (!pdf && !output.empty()) return parser.UsageError("-o FILE is for --format pdf");
  if (pdf && output == "-" && IsTerminal(1)) {
    return parser.UsageError("a PDF is not written to a terminal: redirect standard output");
  }
  for (const std::string& operand : operands) {
    if (!archive::IsFingerprintPrefix(operand)) {
      return parser.UsageError("'" + operand + "' is not a fingerprint: give 8 to 64 hex digits");
    }
  }
  auto opened = archive::OpenArchive(archive::ChooseLocation(location));
  if (!opened) return Report(opened.Error());
  auto older = opened.Value()->Get(operands[0]);
  if (!older) return Report(older.Error());
  auto newer = opened.Value()->Get(operands[1]);
  if (!newer) return Report(newer.Error());
  // Declared before the try block because all three output forms use it afterwards.
  ReadingComparison comparison;
  // Unlike in archive history, the two readings can belong to different limiters. CompareReadings
  // throws in that case unless --any-id was given, and the exception becomes an exit status of its
  // own.
  try {
    comparison =
        CompareReadings(older.Value().image, newer.Value().image, {.allow_other_id = any_id});
  } catch (const DifferentLimitersError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, DifferentLimitersText(e).c_str());
    return kArchiveExitDifferentLimiters;
  }
  if (pdf) {
    // Makes one side of the title block. The first 19 characters drop the UTC offset, and the T at
    // index 10 becomes a space: 2026-03-01T10:00:00+03:00 is shown as 2026-03-01 10:00:00. The
    // size test guards that index against a shorter text.
    const auto side = [](const archive::ReadingInfo& info) {
      std::string time = archive::FormatIsoTime(info.read_at).substr(0, 19);
      if (time.size() > 10) time[10] = ' ';
      const bool key = info.source == archive::kReaderUnitSource;
      return ComparedKey{time, key ? std::string(kSourceKeyText) : info.source, info.sha256};
    };
    const archive::ReadingInfo& a = older.Value().info;
    const archive::ReadingInfo& b = newer.Value().info;
    PdfOutput writer;
    std::string error;
    // The document names one crane: that of the second reading, or that of the first when the
    // second has none.
    if (!writer.WriteComparison(comparison, side(a), side(b), b.crane.empty() ? a.crane : b.crane,
                                output, error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return kArchiveExitOutput;
    }
    return kArchiveExitOk;
  }
  // Full fingerprints are passed here, where archive history passes eight digits. The locale is
  // asked for its separator only when --separator was not given and the output is text.
  const std::string text =
      json ? Dump(ComparisonJson(comparison))
           : ComparisonText(comparison, {older.Value().info.sha256, newer.Value().info.sha256,
                                         separator.empty() ? LocaleDecimalSeparator() : separator});
  return Print(text) ? kArchiveExitOk : kArchiveExitFailed;
}

// Opens both archives and leaves the copying to archive::Push, then prints its counts in one line.
int RunPush(const std::vector<std::string>& args, std::string location) {
  std::string target;
  OptionParser parser("tarnik-key archive push",
                      "usage: tarnik-key archive push --to URI\n"
                      "\n"
                      "Copies every reading of the archive (--archive) that the archive URI does\n"
                      "not hold, by SHA-256, with its limiter card where that one lacks it: the\n"
                      "usual case is a laptop's SQLite file into the company's PostgreSQL.  The\n"
                      "readings go in batches of 100, each stored whole; a push that was stopped\n"
                      "can be run again, and pushes from several archives at once each land every\n"
                      "reading once.  Prints what it copied.\n",
                      Epilogue());
  AddLocationOption(parser, location);
  parser.Value("to", 0, "URI", "the archive to copy into (a path, sqlite:PATH,\npostgresql://...)",
               target);
  std::vector<std::string> operands;
  if (const auto status = parser.Parse(args, operands)) return *status;
  if (!operands.empty()) return parser.UsageError("unexpected argument '" + operands[0] + "'");
  if (target.empty()) return parser.UsageError("--to URI is required");
  // The default location is worked out before the comparison, so that --to is also caught when it
  // names the archive used without --archive.
  const std::string source = archive::ChooseLocation(location);
  if (source == target) return parser.UsageError("--to names the archive itself");
  auto from = archive::OpenArchive(source);
  if (!from) return Report(from.Error());
  // Opened after the source, so that a source that cannot be opened does not cause a new, empty
  // target file to be made.
  auto to = archive::OpenArchive(target);
  if (!to) return Report(to.Error());
  auto counts = archive::Push(*from.Value(), *to.Value());
  if (!counts) return Report(counts.Error());
  const archive::PushCounts& c = counts.Value();
  return Print("pushed " + std::to_string(c.copied) + " readings to " + to.Value()->Location() +
               " (" + std::to_string(c.already_held) + " already there), " +
               std::to_string(c.cards) + " limiter cards made or completed\n")
             ? kArchiveExitOk
             : kArchiveExitFailed;
}

// One row of the command table. location is passed by value because each command binds its own
// copy to --archive and may overwrite it.
struct Subcommand {
  std::string_view name;
  int (*run)(const std::vector<std::string>& args, std::string location);
};

// RunArchive looks commands up here by exact name. A function missing from this table cannot be
// reached from the command line.
constexpr Subcommand kSubcommands[] = {
    {"add", RunAdd}, {"list", RunList},        {"history", RunHistory},
    {"get", RunGet}, {"diff", RunArchiveDiff}, {"push", RunPush},
};

}  // namespace

// Takes any leading --archive options, then finds the command and hands it the words after its
// name together with the location. The command's own parser deals with everything that follows.
int RunArchive(const std::vector<std::string>& args) {
  OptionParser parser(kProgram, kArchiveUsage, Epilogue());
  std::string location;
  // --archive may come before the command as well as among its options.
  std::size_t next = 0;
  // If the option is repeated, the last one wins. An --archive that is the very last word has no
  // value to take, so it ends the loop and is handled below as an option without a command.
  while (next < args.size()) {
    const std::string& word = args[next];
    if (word == "--archive" && next + 1 < args.size()) {
      location = args[next + 1];
      next += 2;
    } else if (word.rfind("--archive=", 0) == 0) {
      location = word.substr(10);
      ++next;
    } else {
      break;
    }
  }
  if (next == args.size()) return parser.UsageError("no archive command given");
  const std::string& name = args[next];
  // An option where the command should be, such as --help. The parser answers it with a status of
  // its own; if it does not, the user is told that the command comes first. A lone "-" is too
  // short for this branch and ends as an unknown command.
  if (name.size() > 1 && name[0] == '-') {
    std::vector<std::string> operands;
    if (const auto status =
            parser.Parse({args.begin() + static_cast<long>(next), args.end()}, operands)) {
      return *status;
    }
    return parser.UsageError("the archive command comes first");
  }
  for (const Subcommand& subcommand : kSubcommands) {
    if (name == subcommand.name) {
      // The + 1 skips the command name, so the function receives only its own options and
      // operands.
      return subcommand.run({args.begin() + static_cast<long>(next) + 1, args.end()}, location);
    }
  }
  return parser.UsageError("unknown archive command '" + name + "'");
}

}  // namespace tarnik::cli
