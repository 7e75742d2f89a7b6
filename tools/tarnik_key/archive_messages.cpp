/*
 * Turns an archive error into what a command shows and returns: ArchiveErrorText builds the line
 * of text, ArchiveExitStatus picks the process status. Each has its own switch over the same code,
 * so a new kind of error needs a case in both; without one it ends in the general failure after
 * the switch. Nothing is printed here, and the caller adds the command's prefix.
 */
#include "tools/tarnik_key/archive_messages.h"

#include <cstdlib>

#include "archive/archive.h"
#include "decoder/file_error.h"
#include "tools/common/option_parser.h"

namespace tarnik::cli {

namespace {

using archive::ArchiveErrorCode;

// " (REASON)" from the system's code, else from the backend's text, else nothing.
std::string Reason(const archive::ArchiveError& error) {
  // The system code wins: when both are set, detail is not shown. The leading space lets a caller
  // append the result without testing whether it is empty.
  if (error.system_code != 0) return " (" + SystemReason(error.system_code) + ")";
  if (!error.detail.empty()) return " (" + error.detail + ")";
  return {};
}

}  // namespace

std::string ArchiveErrorText(const archive::ArchiveError& error) {
  const std::string& where = error.location;
  switch (error.code) {
    case ArchiveErrorCode::kBadLocation:
      return "'" + where + "' is not an archive location" + Reason(error) +
             ": give a path, sqlite:PATH or postgresql://...";
    case ArchiveErrorCode::kCannotOpen:
      return where + ": cannot open the archive" + Reason(error);
    case ArchiveErrorCode::kNotAnArchive:
      // Only detail is used here, so a system_code set together with it does not appear.
      return where + ": not an archive of readings" +
             (error.detail.empty() ? std::string() : " (" + error.detail + ")") +
             "; it was left as it is";
    case ArchiveErrorCode::kNewerSchema:
      // The one case that reads schema_version; it is set against the version this program was
      // built with.
      return where + ": the archive was made by a newer version of the program (schema " +
             std::to_string(error.schema_version) + ", this one knows " +
             std::to_string(archive::kSchemaVersion) + "); it was left as it is";
    case ArchiveErrorCode::kReadOnly:
      return where + ": the archive is read-only" + Reason(error) + "; nothing was changed";
    case ArchiveErrorCode::kDiskFull:
      return where + ": no room left for the archive" + Reason(error) + "; nothing was changed";
    case ArchiveErrorCode::kServerUnreachable:
      return where + ": cannot reach the archive's server (" + error.detail + ")";
    case ArchiveErrorCode::kLoginRefused:
      return where + ": the archive's server refused the login (" + error.detail + ")";
    case ArchiveErrorCode::kNotFound:
      // For this kind and the next three, detail holds the fingerprint or its prefix, not a
      // reason.
      return where + ": no reading with the fingerprint " + error.detail;
    case ArchiveErrorCode::kAmbiguous:
      return where + ": several readings have fingerprints starting with " + error.detail +
             ": give more digits";
    case ArchiveErrorCode::kBadFingerprint:
      return "'" + error.detail + "' is not a fingerprint: give 8 to 64 hex digits";
    case ArchiveErrorCode::kCorrupt:
      return where + ": the stored image of " + error.detail +
             " does not match its SHA-256 (the archive is damaged)";
    case ArchiveErrorCode::kFailed:
      break;
  }
  // Unlike Reason, this shows both parts when both are set: detail becomes the main text and the
  // system's reason follows in brackets.
  return where + ": " + (error.detail.empty() ? std::string("the archive failed") : error.detail) +
         (error.system_code != 0 ? " (" + SystemReason(error.system_code) + ")" : std::string());
}

int ArchiveExitStatus(const archive::ArchiveError& error) {
  switch (error.code) {
    case ArchiveErrorCode::kBadLocation:
    case ArchiveErrorCode::kCannotOpen:
    case ArchiveErrorCode::kNotAnArchive:
    case ArchiveErrorCode::kNewerSchema:
      return kArchiveExitCannotOpen;
    case ArchiveErrorCode::kServerUnreachable:
    case ArchiveErrorCode::kLoginRefused:
      return kArchiveExitServer;
    case ArchiveErrorCode::kReadOnly:
    case ArchiveErrorCode::kDiskFull:
      return kArchiveExitNotWritten;
    case ArchiveErrorCode::kNotFound:
    case ArchiveErrorCode::kAmbiguous:
      return kArchiveExitNotFound;
    case ArchiveErrorCode::kBadFingerprint:
      // A malformed fingerprint is a mistake on the command line, so it shares the usage status
      // instead of having one of the archive's own.
      return kExitUsage;
    case ArchiveErrorCode::kCorrupt:
      return kArchiveExitCorrupt;
    case ArchiveErrorCode::kFailed:
      break;
  }
  return kArchiveExitFailed;
}

}  // namespace tarnik::cli
