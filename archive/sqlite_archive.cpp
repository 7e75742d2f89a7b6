#include "archive/sqlite_archive.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "archive/sql_text.h"
#include "archive/stored_image.h"

namespace tarnik::archive {

namespace {

// "TK09" in the file header tells this program's archives from other SQLite files.
constexpr int kApplicationId = 0x544B3039;
// A writer waits this long for another before it gives up.
constexpr int kBusyTimeoutMs = 30000;

// Schema version 1, run in one transaction on an empty file.  Each later
// version adds a step that takes the archive from the one before.
constexpr const char* kSchemaStep1[] = {
    "CREATE TABLE limiters (id INTEGER PRIMARY KEY, crane TEXT NOT NULL DEFAULT '', "
    "registration TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE readings (sha256 TEXT NOT NULL UNIQUE, "
    "limiter_id INTEGER NOT NULL REFERENCES limiters (id), read_at INTEGER NOT NULL, "
    "read_at_offset INTEGER NOT NULL, crane TEXT NOT NULL, signature TEXT NOT NULL, "
    "added_by TEXT NOT NULL, source TEXT NOT NULL, blocks INTEGER NOT NULL, "
    "cycles_total INTEGER NOT NULL, overloads INTEGER NOT NULL, "
    "image_encoding INTEGER NOT NULL, image BLOB NOT NULL)",
    "CREATE INDEX readings_by_limiter ON readings (limiter_id, read_at, sha256)",
};

std::string Marks(const char* text) { return sql::WithMarks(text, '?'); }

bool IsDiskFullErrno(int e) { return e == ENOSPC || e == EDQUOT || e == EFBIG; }

ArchiveError ErrorOf(sqlite3* db, int rc, const std::string& location) {
  const int system_code = db != nullptr ? sqlite3_system_errno(db) : 0;
  const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  switch (rc & 0xFF) {
    case SQLITE_FULL:
      return MakeError(ArchiveErrorCode::kDiskFull, location, detail, system_code);
    case SQLITE_READONLY:
      return MakeError(ArchiveErrorCode::kReadOnly, location, detail, system_code);
    case SQLITE_CANTOPEN:
      return MakeError(ArchiveErrorCode::kCannotOpen, location, detail, system_code);
    case SQLITE_NOTADB:
      return MakeError(ArchiveErrorCode::kNotAnArchive, location, detail);
    case SQLITE_IOERR:
      if (IsDiskFullErrno(system_code)) {
        return MakeError(ArchiveErrorCode::kDiskFull, location, detail, system_code);
      }
      if (system_code == EROFS || system_code == EACCES || system_code == EPERM) {
        return MakeError(ArchiveErrorCode::kReadOnly, location, detail, system_code);
      }
      break;
    default:
      break;
  }
  return MakeError(ArchiveErrorCode::kFailed, location, detail, system_code);
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& text) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Prepared() const { return rc_ == SQLITE_OK; }
  int Code() const { return rc_; }

  Statement& Bind(int index, std::int64_t value) {
    Keep(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    Keep(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(int index, const std::vector<std::uint8_t>& bytes) {
    Keep(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                           SQLITE_TRANSIENT));
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or the error (kept in Code()).
  int Step() {
    if (rc_ != SQLITE_OK) return rc_;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) rc_ = rc;
    return rc;
  }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return text != nullptr
               ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
               : std::string();
  }

 private:
  void Keep(int rc) {
    if (rc_ == SQLITE_OK) rc_ = rc;
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

ReadingInfo InfoOf(const Statement& s) {
  ReadingInfo info;
  info.sha256 = s.Text(0);
  info.id = static_cast<std::uint16_t>(s.Int(1));
  info.read_at = {s.Int(2), static_cast<std::int32_t>(s.Int(3))};
  info.crane = s.Text(4);
  info.signature = s.Text(5);
  info.added_by = s.Text(6);
  info.source = SourceOf(s.Text(7));
  info.blocks = static_cast<std::uint16_t>(s.Int(8));
  info.cycles_total = static_cast<std::uint32_t>(s.Int(9));
  info.overloads = static_cast<std::uint32_t>(s.Int(10));
  return info;
}

LimiterCard CardOf(const Statement& s) {
  return {static_cast<std::uint16_t>(s.Int(0)), s.Text(1), s.Text(2), s.Text(3)};
}

// What the statements of stored images select after the reading's columns.
constexpr const char* kImageColumns = ", image_encoding, rowid";

// Stored images read straight from the database into a KeyImage: a blob
// handle moved from row to row reads the image's pages into the image itself
// (no 64 KiB value made by the statement and copied again), and a compressed
// image through one buffer kept for all rows.  The statement that gives the
// rows selects the image's row id and encoding but not the image.
class ImageReader {
 public:
  ImageReader(sqlite3* db, const std::string& location) : db_(db), location_(location) {}
  ~ImageReader() { sqlite3_blob_close(blob_); }
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // The image of the reading a statement's row gives (its columns, then
  // kImageColumns) into reading.image, checked against its fingerprint.
  Status ReadOf(const Statement& row, StoredReading& reading) {
    return Read(row.Int(sql::kInfoColumnCount + 1), row.Int(sql::kInfoColumnCount),
                reading.info.sha256, reading.image);
  }

  // The image of row rowid into image, checked against sha256.
  Status Read(std::int64_t rowid, std::int64_t encoding, const std::string& sha256,
              KeyImage& image) {
    const int rc = blob_ == nullptr
                       ? sqlite3_blob_open(db_, "main", "readings", "image", rowid, 0, &blob_)
                       : sqlite3_blob_reopen(blob_, rowid);
    if (rc != SQLITE_OK) {
      // SQLITE_ERROR: the value is no blob (text, a number), so no stored image.
      if (rc == SQLITE_ERROR) return MakeError(ArchiveErrorCode::kCorrupt, location_, sha256);
      return ErrorOf(db_, rc, location_);
    }
    const int size = sqlite3_blob_bytes(blob_);
    if (encoding == static_cast<std::int64_t>(ImageEncoding::kRaw) &&
        size == static_cast<int>(KeyImage::kSize)) {
      auto& bytes = image.WritableBytes();
      if (const int read = sqlite3_blob_read(blob_, bytes.data(), size, 0); read != SQLITE_OK) {
        return ErrorOf(db_, read, location_);
      }
      return CheckImage(image, sha256, location_);
    }
    buffer_.resize(static_cast<std::size_t>(size));
    if (size > 0) {
      if (const int read = sqlite3_blob_read(blob_, buffer_.data(), size, 0); read != SQLITE_OK) {
        return ErrorOf(db_, read, location_);
      }
    }
    return DecodeImage(encoding, buffer_, sha256, location_, image);
  }

 private:
  sqlite3* db_;
  const std::string& location_;
  sqlite3_blob* blob_ = nullptr;
  std::vector<std::uint8_t> buffer_;
};

// A page cache of a few pages while a history's images are read, the
// connection's own (SQLite's 2 MiB) again after.  SQLite reads each
// overflow page of a stored image into its page cache and copies it out; a
// large cache takes fresh memory (a page fault every 4 KiB) for every page
// until it is full, and holds pages that the history does not read again.
class SmallPageCache {
 public:
  explicit SmallPageCache(sqlite3* db) : db_(db) {
    Statement s(db_, "PRAGMA cache_size");
    if (s.Step() == SQLITE_ROW) {
      kept_ = "PRAGMA cache_size = " + std::to_string(s.Int(0));
      sqlite3_exec(db_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    }
  }
  ~SmallPageCache() {
    if (!kept_.empty()) sqlite3_exec(db_, kept_.c_str(), nullptr, nullptr, nullptr);
  }
  SmallPageCache(const SmallPageCache&) = delete;
  SmallPageCache& operator=(const SmallPageCache&) = delete;

 private:
  sqlite3* db_;
  std::string kept_;
};

class SqliteArchive final : public Archive {
 public:
  SqliteArchive(sqlite3* db, std::string location) : db_(db), location_(std::move(location)) {}
  ~SqliteArchive() override { sqlite3_close_v2(db_); }

  const std::string& Location() const override { return location_; }

  // Checks the file and brings its schema to this program's version.
  Status Prepare() {
    Header header;
    if (auto status = ReadHeader(header); !status) return status;
    if (auto refused = Refusal(header)) return *refused;
    if (header.version == kSchemaVersion) return Configure();
    if (sqlite3_db_readonly(db_, "main") == 1) {
      return MakeError(ArchiveErrorCode::kReadOnly, location_, "cannot create the schema");
    }
    // A new file gets pages of 16 KiB, fixed by its first write; SQLite's
    // 4 KiB would spread a stored image over 17 pages, each one read on its
    // own.  An existing file keeps its page size (the pragma does nothing there).
    if (header.objects == 0) {
      if (auto status = Exec("PRAGMA page_size = 16384"); !status) return status;
    }
    // WAL first: the mode cannot change inside a transaction.
    if (auto status = Exec("PRAGMA journal_mode = WAL"); !status) return status;
    if (auto status = Begin(); !status) return status;
    // Another process may have made the schema meanwhile.
    if (auto status = ReadHeader(header); !status) return Rollback(status);
    if (auto refused = Refusal(header)) return Rollback(*refused);
    if (header.version < 1) {
      for (const char* statement : kSchemaStep1) {
        if (auto status = Exec(statement); !status) return Rollback(status);
      }
    }
    // Later versions: their steps here, each from the version before.
    const std::string set_version = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    const std::string set_id = "PRAGMA application_id = " + std::to_string(kApplicationId);
    if (auto status = Exec(set_version.c_str()); !status) return Rollback(status);
    if (auto status = Exec(set_id.c_str()); !status) return Rollback(status);
    if (auto status = Exec("COMMIT"); !status) return Rollback(status);
    return Configure();
  }

  Result<std::vector<AddOutcome>> Add(const std::vector<NewReading>& readings) override {
    if (sqlite3_db_readonly(db_, "main") == 1) {
      return MakeError(ArchiveErrorCode::kReadOnly, location_, "opened read-only");
    }
    // The decoding and the compression before the lock, so that other
    // writers wait only for the database's own work.
    std::vector<ReadingInfo> infos;
    std::vector<EncodedImage> images;
    infos.reserve(readings.size());
    images.reserve(readings.size());
    for (const NewReading& reading : readings) {
      infos.push_back(DeriveInfo(reading));
      images.push_back(EncodeImage(reading.image));
    }
    if (auto status = Begin(); !status) return status.Error();
    Statement limiter(db_, Marks(sql::kInsertLimiter));
    Statement insert(db_, Marks(sql::kInsertReading));
    Statement crane(db_, Marks(sql::kUpdateCardCrane));
    std::vector<AddOutcome> outcomes;
    for (std::size_t k = 0; k < infos.size(); ++k) {
      const ReadingInfo& info = infos[k];
      limiter.Reset();
      limiter.Bind(1, info.id);
      if (limiter.Step() != SQLITE_DONE) return Rollback(Fail(limiter.Code())).Error();
      insert.Reset();
      insert.Bind(1, info.sha256)
          .Bind(2, info.id)
          .Bind(3, info.read_at.utc_seconds)
          .Bind(4, info.read_at.offset_seconds)
          .Bind(5, info.crane)
          .Bind(6, info.signature)
          .Bind(7, info.added_by)
          .Bind(8, info.source)
          .Bind(9, info.blocks)
          .Bind(10, info.cycles_total)
          .Bind(11, info.overloads)
          .Bind(12, static_cast<std::int64_t>(images[k].encoding))
          .BindBlob(13, images[k].bytes);
      if (insert.Step() != SQLITE_DONE) return Rollback(Fail(insert.Code())).Error();
      const bool added = sqlite3_changes(db_) == 1;
      outcomes.push_back(added ? AddOutcome::kAdded : AddOutcome::kAlreadyHeld);
      if (added && !info.crane.empty()) {
        crane.Reset();
        crane.Bind(1, info.id).Bind(2, info.crane).Bind(3, info.read_at.utc_seconds);
        crane.Bind(4, info.sha256);
        if (crane.Step() != SQLITE_DONE) return Rollback(Fail(crane.Code())).Error();
      }
    }
    if (auto status = Exec("COMMIT"); !status) return Rollback(status).Error();
    return outcomes;
  }

  Result<std::vector<LimiterLine>> ListLimiters() override {
    Statement s(db_, sql::kListLimiters);
    std::vector<LimiterLine> lines;
    while (s.Step() == SQLITE_ROW) {
      LimiterLine line;
      line.card = CardOf(s);
      line.readings = static_cast<std::uint32_t>(s.Int(4));
      if (!s.IsNull(5)) {
        line.last_read_at = {s.Int(5), static_cast<std::int32_t>(s.Int(6))};
        line.last_overloads = static_cast<std::uint32_t>(s.Int(7));
      }
      lines.push_back(std::move(line));
    }
    if (s.Code() != SQLITE_OK) return Fail(s.Code());
    return lines;
  }

  Result<std::vector<StoredReading>> History(std::uint16_t id, bool with_images) override {
    const std::string text = std::string("SELECT ") + sql::kInfoColumns +
                             (with_images ? kImageColumns : "") +
                             " FROM readings WHERE limiter_id = ?1 ORDER BY read_at, sha256";
    ImageReader images(db_, location_);
    std::vector<StoredReading> readings;
    // Room for all first: each reading carries 64 KiB of image.
    Statement count(db_, "SELECT COUNT(*) FROM readings WHERE limiter_id = ?1");
    count.Bind(1, id);
    if (count.Step() == SQLITE_ROW) readings.reserve(static_cast<std::size_t>(count.Int(0)));
    Statement s(db_, text);
    s.Bind(1, id);
    while (s.Step() == SQLITE_ROW) {
      StoredReading& reading = readings.emplace_back();
      reading.info = InfoOf(s);
      if (with_images) {
        if (auto read = images.ReadOf(s, reading); !read) {
          return read.Error();
        }
      }
    }
    if (s.Code() != SQLITE_OK) return Fail(s.Code());
    return readings;
  }

  Status VisitHistory(std::uint16_t id,
                      const std::function<bool(const StoredReading&)>& visit) override {
    Statement s(db_, std::string("SELECT ") + sql::kInfoColumns + kImageColumns +
                         " FROM readings WHERE limiter_id = ?1 ORDER BY read_at, sha256");
    s.Bind(1, id);
    const SmallPageCache cache(db_);
    ImageReader images(db_, location_);
    // Two readings in turn: the one visited before stays while the next is.
    StoredReading readings[2];
    std::size_t next = 0;
    while (s.Step() == SQLITE_ROW) {
      StoredReading& reading = readings[next];
      next ^= 1U;
      reading.info = InfoOf(s);
      if (auto read = images.ReadOf(s, reading); !read) {
        return read;
      }
      if (!visit(reading)) return Done{};
    }
    if (s.Code() != SQLITE_OK) return Fail(s.Code());
    return Done{};
  }

  Result<StoredReading> Get(const std::string& hex) override {
    if (!IsFingerprintPrefix(hex))
      return MakeError(ArchiveErrorCode::kBadFingerprint, location_, hex);
    const FingerprintRange range = RangeOf(hex);
    Statement s(db_, std::string("SELECT ") + sql::kInfoColumns + kImageColumns +
                         " FROM readings WHERE sha256 >= ?1 AND sha256 < ?2 ORDER BY sha256 "
                         "LIMIT 2");
    s.Bind(1, range.low).Bind(2, range.high);
    ImageReader images(db_, location_);
    std::vector<StoredReading> found;
    while (s.Step() == SQLITE_ROW) {
      StoredReading reading;
      reading.info = InfoOf(s);
      if (found.empty()) {
        if (auto read = images.ReadOf(s, reading); !read) {
          return read.Error();
        }
      }
      found.push_back(std::move(reading));
    }
    if (s.Code() != SQLITE_OK) return Fail(s.Code());
    if (found.empty()) return MakeError(ArchiveErrorCode::kNotFound, location_, hex);
    if (found.size() > 1) return MakeError(ArchiveErrorCode::kAmbiguous, location_, hex);
    return std::move(found.front());
  }

  Result<std::vector<std::string>> Fingerprints() override {
    Statement s(db_, "SELECT sha256 FROM readings ORDER BY sha256");
    std::vector<std::string> all;
    while (s.Step() == SQLITE_ROW) all.push_back(s.Text(0));
    if (s.Code() != SQLITE_OK) return Fail(s.Code());
    return all;
  }

  Result<std::vector<std::string>> Held(const std::vector<std::string>& sha256s) override {
    Statement s(db_, "SELECT 1 FROM readings WHERE sha256 = ?1");
    std::vector<std::string> held;
    for (const std::string& sha : sha256s) {
      s.Reset();
      s.Bind(1, sha);
      const int rc = s.Step();
      if (rc == SQLITE_ROW)
        held.push_back(sha);
      else if (rc != SQLITE_DONE)
        return Fail(s.Code());
    }
    std::sort(held.begin(), held.end());
    return held;
  }

  Result<LimiterCard> Card(std::uint16_t id) override {
    Statement s(db_, std::string("SELECT ") + sql::kCardColumns + " FROM limiters WHERE id = ?1");
    s.Bind(1, id);
    const int rc = s.Step();
    if (rc == SQLITE_ROW) return CardOf(s);
    if (rc != SQLITE_DONE) return Fail(s.Code());
    return MakeError(ArchiveErrorCode::kNotFound, location_, std::to_string(id));
  }

  Result<std::vector<LimiterCard>> Cards() override {
    Statement s(db_, std::string("SELECT ") + sql::kCardColumns + " FROM limiters ORDER BY id");
    std::vector<LimiterCard> cards;
    while (s.Step() == SQLITE_ROW) cards.push_back(CardOf(s));
    if (s.Code() != SQLITE_OK) return Fail(s.Code());
    return cards;
  }

  Status SaveCard(const LimiterCard& card) override {
    if (sqlite3_db_readonly(db_, "main") == 1) {
      return MakeError(ArchiveErrorCode::kReadOnly, location_, "opened read-only");
    }
    if (auto status = Begin(); !status) return status;
    Statement s(db_, Marks(sql::kSaveCard));
    s.Bind(1, card.id).Bind(2, card.crane).Bind(3, card.registration).Bind(4, card.notes);
    if (s.Step() != SQLITE_DONE) return Rollback(Fail(s.Code()));
    if (auto status = Exec("COMMIT"); !status) return Rollback(status);
    return Done{};
  }

  Status SetTyped(const std::string& sha256, const std::string& crane,
                  const std::string& signature) override {
    if (sqlite3_db_readonly(db_, "main") == 1) {
      return MakeError(ArchiveErrorCode::kReadOnly, location_, "opened read-only");
    }
    if (auto status = Begin(); !status) return status;
    Statement find(db_, Marks(sql::kReadingIdAndTime));
    find.Bind(1, sha256);
    const int found = find.Step();
    if (found != SQLITE_ROW) {
      if (found == SQLITE_DONE) {
        return Rollback(MakeError(ArchiveErrorCode::kNotFound, location_, sha256));
      }
      return Rollback(Fail(find.Code()));
    }
    const std::int64_t id = find.Int(0);
    const std::int64_t read_at = find.Int(1);
    Statement set(db_, Marks(sql::kSetTyped));
    set.Bind(1, sha256).Bind(2, crane).Bind(3, signature);
    if (set.Step() != SQLITE_DONE) return Rollback(Fail(set.Code()));
    if (!crane.empty()) {
      Statement card(db_, Marks(sql::kUpdateCardCrane));
      card.Bind(1, id).Bind(2, crane).Bind(3, read_at).Bind(4, sha256);
      if (card.Step() != SQLITE_DONE) return Rollback(Fail(card.Code()));
    }
    if (auto status = Exec("COMMIT"); !status) return Rollback(status);
    return Done{};
  }

 private:
  struct Header {
    std::int64_t application_id = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;  // tables, indexes... of any kind
  };

  // Retried on a lock as Exec is: a new file's first read can meet another
  // process that is switching it to WAL.
  Status ReadHeader(Header& header) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      Statement s(db_,
                  "SELECT (SELECT application_id FROM pragma_application_id), "
                  "(SELECT user_version FROM pragma_user_version), "
                  "(SELECT COUNT(*) FROM sqlite_master)");
      if (s.Step() == SQLITE_ROW) {
        header = {s.Int(0), s.Int(1), s.Int(2)};
        return Done{};
      }
      const int rc = s.Code();
      if ((rc & 0xFF) != SQLITE_BUSY || sqlite3_get_autocommit(db_) == 0 ||
          std::chrono::steady_clock::now() >= deadline) {
        return Fail(rc);
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }

  // Why the file cannot be used as this program's archive, if it cannot.
  std::optional<ArchiveError> Refusal(const Header& header) const {
    const bool empty = header.application_id == 0 && header.version == 0 && header.objects == 0;
    if (!empty && header.application_id != kApplicationId) {
      return MakeError(ArchiveErrorCode::kNotAnArchive, location_, "another SQLite database");
    }
    if (header.version > kSchemaVersion) {
      ArchiveError error = MakeError(ArchiveErrorCode::kNewerSchema, location_);
      error.schema_version = static_cast<int>(header.version);
      return error;
    }
    return std::nullopt;
  }

  // The settings of this connection; nothing in the file changes.
  Status Configure() {
    // A power failure right after a commit keeps the reading: the WAL is
    // synced on each commit.
    if (auto status = Exec("PRAGMA synchronous = FULL"); !status) return status;
    // Pages are read with pread, not through a memory map (mmap_size stays 0):
    // with a map, a read error of the disk or a file cut short by another
    // program is a SIGBUS that ends the program (the window too), where pread
    // gives an error the caller reports.  The map saved about a tenth of a
    // history's time.
    if (auto status = Exec("PRAGMA mmap_size = 0"); !status) return status;
    return Exec("PRAGMA foreign_keys = ON");
  }

  // An immediate transaction takes the write lock at once (waiting up to
  // the busy time-out), so no statement inside it meets a lock.
  Status Begin() { return Exec("BEGIN IMMEDIATE"); }

  Status Rollback(Status status) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }
  Status Rollback(ArchiveError error) { return Rollback(Status(std::move(error))); }

  // A statement that meets a lock outside a transaction is run again until
  // the busy time-out has passed. SQLite's busy handler does not cover every
  // such case: switching a new file to WAL while another process opens it,
  // or taking the write lock while another process runs WAL recovery, can
  // give SQLITE_BUSY at once, and four programs adding to one new archive
  // at the same moment then lost one of them to "database is locked".
  Status Exec(const char* text) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      const int rc = sqlite3_exec(db_, text, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return Done{};
      const bool outside_transaction = sqlite3_get_autocommit(db_) != 0;
      if ((rc & 0xFF) != SQLITE_BUSY || !outside_transaction ||
          std::chrono::steady_clock::now() >= deadline) {
        return Fail(rc);
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }

  ArchiveError Fail(int rc) const { return ErrorOf(db_, rc, location_); }

  sqlite3* db_;
  std::string location_;
};

// The errno that says why an existing file cannot be written, or why its
// folder cannot take the journal beside it; 0 when both can be written.
int NotWritable(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return 0;
  if (::access(path.c_str(), W_OK) != 0) return errno;
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK) != 0) return errno;
  return 0;
}

// SQLite tells a file it cannot write (on a read-only file system, say) as
// one it cannot open, often with the errno of a journal file that is not
// there; the file's own state says what is wrong.
ArchiveError Explained(ArchiveError error, const std::string& path) {
  if (error.code != ArchiveErrorCode::kCannotOpen && error.code != ArchiveErrorCode::kFailed &&
      error.code != ArchiveErrorCode::kReadOnly) {
    return error;
  }
  if (const int why = NotWritable(path); why != 0) {
    error.code = ArchiveErrorCode::kReadOnly;
    error.system_code = why;
  }
  return error;
}

}  // namespace

Result<std::unique_ptr<Archive>> OpenSqliteArchive(const std::string& path, bool make_folder) {
  if (make_folder) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) {
      return MakeError(ArchiveErrorCode::kCannotOpen, path, folder.string(), error.value());
    }
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    ArchiveError error = ErrorOf(db, rc, path);
    if (error.system_code == 0) error.system_code = errno;
    sqlite3_close_v2(db);
    return Explained(std::move(error), path);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  auto archive = std::make_unique<SqliteArchive>(db, path);
  if (auto status = archive->Prepare(); !status) return Explained(status.Error(), path);
  return std::unique_ptr<Archive>(std::move(archive));
}

}  // namespace tarnik::archive
