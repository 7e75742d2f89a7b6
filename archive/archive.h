/*
 * Archive: the archive of readings.  A reading is one key image (its 65536
 * bytes, its SHA-256 unique in the archive), the limiter's identification
 * number, the crane name and signature typed for it, the time of the
 * reading, who added it and from where, and a few figures of its summary
 * for fast lists.  The image is the truth: the figures are derived from it
 * when a reading is stored, and every image read back is checked against its
 * SHA-256.  A limiter card per identification number keeps the crane name
 * (the latest typed), the registration number and free notes.
 *
 * OpenArchive gives one of two backends behind this interface: an SQLite
 * file (the embedded default) or a PostgreSQL server (postgresql:// URIs,
 * whose password and TLS settings libpq takes from its own places).  Both
 * hold one schema with a version; an older archive is upgraded when opened,
 * a newer one is refused and left as it is.  Every change is one
 * transaction: a reading is in the archive whole or not at all.
 *
 * Threads: an Archive object is used by one thread at a time (the window
 * uses it from a worker thread); it calls nothing back.  Any number of
 * objects, in this and other processes, may use the same archive at once:
 * a writer waits for another instead of failing.  No method throws; every
 * failure is an ArchiveError.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_error.h"
#include "archive/reading_time.h"
#include "decoder/key_image.h"

namespace tarnik::archive {

// The schema version this program writes and reads (1: limiters and readings).
inline constexpr int kSchemaVersion = 1;

// The source of a reading taken from the reader unit, as the window and
// tarnik-key store it alike (each shows it in its own words).  Readings that
// tarnik-key's first version stored as "reader unit" are given back with
// this source too.
inline constexpr const char* kReaderUnitSource = "считан из ключа";

// A reading to be stored.
struct NewReading {
  KeyImage image;
  std::string crane;      // crane name and number typed for it; empty: none typed
  std::string signature;  // the signature typed for it; may be empty
  ReadingTime read_at;
  std::string added_by;  // "user@host"
  std::string source;    // the file it came from, or kReaderUnitSource
};

// A stored reading without its image.
struct ReadingInfo {
  std::string sha256;  // 64 lowercase hex digits
  std::uint16_t id = 0;
  std::string crane;
  std::string signature;
  ReadingTime read_at;
  std::string added_by;
  std::string source;
  // Figures of the image's summary, stored for fast lists.
  std::uint16_t blocks = 0;        // the stored block count
  std::uint32_t cycles_total = 0;  // cycles of Q1..Q5
  std::uint32_t overloads = 0;     // event blocks above 100 %
};

struct StoredReading {
  ReadingInfo info;
  KeyImage image;  // checked against info.sha256
};

struct LimiterCard {
  std::uint16_t id = 0;
  std::string crane;         // the latest crane name typed for a reading, or edited
  std::string registration;  // registration number of the crane
  std::string notes;

  friend bool operator==(const LimiterCard&, const LimiterCard&) = default;
};

// One line of the limiter list.
struct LimiterLine {
  LimiterCard card;
  std::uint32_t readings = 0;
  ReadingTime last_read_at;          // of the latest reading by time
  std::uint32_t last_overloads = 0;  // overloads of that reading
};

enum class AddOutcome { kAdded, kAlreadyHeld };

class Archive {
 public:
  virtual ~Archive() = default;

  // The archive as it may be shown: a path, or the URI without a password.
  virtual const std::string& Location() const = 0;

  // Stores the readings in one transaction, in order; an image already held
  // is left as it is (kAlreadyHeld).  A crane name typed (not empty) becomes
  // its limiter card's crane name; a new limiter gets a card.
  virtual Result<std::vector<AddOutcome>> Add(const std::vector<NewReading>& readings) = 0;

  // Every limiter with its card, by identification number.
  virtual Result<std::vector<LimiterLine>> ListLimiters() = 0;

  // The readings of limiter id, oldest first (by read_at, then fingerprint),
  // with their images when with_images.
  virtual Result<std::vector<StoredReading>> History(std::uint16_t id, bool with_images) = 0;

  // The reading whose fingerprint is hex or starts with it (8 or more hex
  // digits, either case): kBadFingerprint, kNotFound, kAmbiguous, kCorrupt.
  virtual Result<StoredReading> Get(const std::string& hex) = 0;

  // The readings of limiter id as History gives them with their images, but
  // one at a time, so that a long history holds two images at once: visit
  // gets each reading (its image checked) and returns false to stop there.
  // The reading visited before stays as it was while the next one is
  // visited (a visitor may keep a pointer to it until then).
  virtual Status VisitHistory(std::uint16_t id,
                              const std::function<bool(const StoredReading&)>& visit) = 0;

  // Every fingerprint held, sorted.
  virtual Result<std::vector<std::string>> Fingerprints() = 0;

  // Which of the fingerprints (64 hex digits each) the archive holds, sorted.
  virtual Result<std::vector<std::string>> Held(const std::vector<std::string>& sha256s) = 0;

  // The card of limiter id (kNotFound without one); every card, by number.
  virtual Result<LimiterCard> Card(std::uint16_t id) = 0;
  virtual Result<std::vector<LimiterCard>> Cards() = 0;
  // Stores the card (made when there is none).
  virtual Status SaveCard(const LimiterCard& card) = 0;

  // The crane name and signature typed for the reading sha256 (64 hex
  // digits) after it was stored, replacing the ones it had; a crane name
  // typed (not empty) becomes the card's as Add makes it.  kNotFound when
  // the archive does not hold the reading.
  virtual Status SetTyped(const std::string& sha256, const std::string& crane,
                          const std::string& signature) = 0;
};

// Where the archive is: the --archive value when given, else $TARNIK_ARCHIVE
// when set and not empty, else DefaultArchivePath().
std::string ChooseLocation(const std::string& option);

// $XDG_DATA_HOME/tarnik/archive.sqlite, with ~/.local/share for an unset or
// relative XDG_DATA_HOME.
std::string DefaultArchivePath();

// "user@host" of this process, for NewReading::added_by: the user's name
// (else $USER, else the user number) and the host name.
std::string UserAndHost();

// location: a path, "sqlite:PATH" or a "postgresql://" (or "postgres://")
// URI.  The SQLite file and its folder are made on first use.  On Linux a
// URI loads the PostgreSQL backend's module (postgres_module.h) first;
// without it the URI is kCannotOpen, saying why.
Result<std::unique_ptr<Archive>> OpenArchive(const std::string& location);

// The location with a password in a URI replaced by "***".
std::string ShownLocation(const std::string& location);

// 8 to 64 hex digits, either case.
bool IsFingerprintPrefix(const std::string& text);

}  // namespace tarnik::archive
