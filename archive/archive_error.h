/*
 * ArchiveError and Result: how the archive layer reports a failure.  An
 * error is a value with a code, the archive as it may be shown (a path, or a
 * connection URI without its password), the backend's own text and the
 * system's error code; it carries no sentence for people: the command line
 * and the window make their own from it.
 *
 * Plain values; no thread rules.
 */
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tarnik::archive {

enum class ArchiveErrorCode {
  kBadLocation,        // not a path, sqlite:PATH or postgresql://... (detail: why)
  kCannotOpen,         // the file or its folder cannot be made or opened (system_code)
  kNotAnArchive,       // a file or database that holds something else
  kNewerSchema,        // made by a later version of the program: refused, left as it is
  kReadOnly,           // the archive cannot be written
  kDiskFull,           // no room for the change (nothing of it was kept)
  kServerUnreachable,  // no connection to the PostgreSQL server
  kLoginRefused,       // the server refused the user or the password
  kNotFound,           // no reading with that fingerprint (detail: the fingerprint given)
  kAmbiguous,          // the prefix names several readings (detail: the prefix)
  kBadFingerprint,     // not 8 to 64 hex digits (detail: the text given)
  kCorrupt,            // a stored image whose SHA-256 differs (detail: the fingerprint)
  kFailed,             // any other failure of the database (detail: its text)
};

struct ArchiveError {
  ArchiveErrorCode code = ArchiveErrorCode::kFailed;
  std::string location;    // the archive: a path, or a URI without a password
  std::string detail;      // the backend's text, never holding a password
  int system_code = 0;     // errno, when a system call failed
  int schema_version = 0;  // kNewerSchema: the archive's version
};

// A value or the error that kept it from being made.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}             // NOLINT: implicit on purpose
  Result(ArchiveError error) : state_(std::move(error)) {}  // NOLINT

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }
  T& Value() {
    assert(Ok());
    return std::get<0>(state_);
  }
  const T& Value() const {
    assert(Ok());
    return std::get<0>(state_);
  }
  const ArchiveError& Error() const {
    assert(!Ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, ArchiveError> state_;
};

// The result of an operation that gives nothing back.
struct Done {};
using Status = Result<Done>;

}  // namespace tarnik::archive
