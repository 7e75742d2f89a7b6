/*
 * Keeps the archive in a PostgreSQL database through libpq, on one connection that a
 * PostgresArchive owns and closes. OpenPostgresArchive connects, sorts out why a connection
 * failed, and has Prepare make or check the schema before it hands the object out. Statements
 * other than ROLLBACK pass through Run, which gives a PgResult in binary form or an ArchiveError
 * made by Failure. Writes happen inside InTransaction, which repeats the whole body when Failure
 * has set retry_. Rows become plain values through InfoOf and CardOf.
 */
#include "archive/postgres_archive.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "archive/sql_text.h"
#include "archive/stored_image.h"

namespace tarnik::archive {

namespace {

// The advisory lock under which the schema is made or upgraded ("TK09").
constexpr const char* kSchemaLockKey = "1414213689";
// Seconds to wait for the server unless the URI says otherwise.
constexpr const char* kConnectTimeout = "10";
// A transaction ended by a deadlock or a serialisation failure runs again.
constexpr int kAttempts = 5;

// One statement an element, since PQexecParams takes a single command per call; neighbouring
// literals without a comma join into one. The order matters: readings refers to limiters, and the
// index needs readings. COLLATE "C" compares fingerprints byte by byte whatever the database's
// locale, which the range search in Get relies on.
constexpr const char* kSchemaStep1[] = {
    "CREATE TABLE limiters (id BIGINT PRIMARY KEY, crane TEXT NOT NULL DEFAULT '', "
    "registration TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE readings (sha256 TEXT COLLATE \"C\" NOT NULL UNIQUE, "
    "limiter_id BIGINT NOT NULL REFERENCES limiters (id), read_at BIGINT NOT NULL, "
    "read_at_offset BIGINT NOT NULL, crane TEXT NOT NULL, signature TEXT NOT NULL, "
    "added_by TEXT NOT NULL, source TEXT NOT NULL, blocks BIGINT NOT NULL, "
    "cycles_total BIGINT NOT NULL, overloads BIGINT NOT NULL, "
    "image_encoding BIGINT NOT NULL, image BYTEA NOT NULL)",
    // An image is stored compressed already or as it is because it does not
    // compress well: the server's own attempt (pglz) would only cost time,
    // three times that of the whole insert for full keys.
    "ALTER TABLE readings ALTER COLUMN image SET STORAGE EXTERNAL",
    "CREATE INDEX readings_by_limiter ON readings (limiter_id, read_at, sha256)",
    "CREATE TABLE tarnik_schema (version BIGINT NOT NULL)",
};

std::string Marks(const char* text) { return sql::WithMarks(text, '$'); }

// libpq's message on one line: its line breaks and tabs as "; " and blanks.
std::string OneLine(const char* message) {
  // Null counts as empty text. "a\n\tb\n" loses its last line break and then gives "a; b", because
  // the indent after a break is swallowed with it.
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') {
      out += "; ";
      while (k + 1 < text.size() && (text[k + 1] == '\t' || text[k + 1] == ' ')) ++k;
    } else if (text[k] == '\t') {
      out += ' ';
    } else {
      out += text[k];
    }
  }
  return out;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// A statement's value: text, or bytes sent in binary form.
struct Param {
  std::string text;
  // Not owned: the bytes must outlive the Run call that sends them. Null means that text is the
  // value.
  const std::vector<std::uint8_t>* bytes = nullptr;
};

Param P(std::int64_t value) { return {std::to_string(value), nullptr}; }
Param P(const std::string& text) { return {text, nullptr}; }
Param P(const std::vector<std::uint8_t>& bytes) { return {{}, &bytes}; }

// Owns one PGresult and clears it when destroyed; it can be moved but not copied, so no result is
// cleared twice. A span from Bytes points into the result and ends with it, while Text makes a
// copy.
class PgResult {
 public:
  explicit PgResult(PGresult* result = nullptr) : result_(result) {}
  ~PgResult() { PQclear(result_); }
  PgResult(PgResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  PgResult& operator=(PgResult&& other) noexcept {
    std::swap(result_, other.result_);
    return *this;
  }

  int Rows() const { return PQntuples(result_); }
  // Int and Text read a null as 0 and empty text, so a caller that must tell them apart asks here
  // first.
  bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column) == 1; }
  // Results come in binary form: integers big-endian in 2, 4 or 8 bytes.
  std::int64_t Int(int row, int column) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column));
    const int size = PQgetlength(result_, row, column);
    std::uint64_t value = 0;
    // The high byte comes first: 00 00 01 02 gives 258.
    for (int k = 0; k < size; ++k) value = (value << 8) | bytes[k];
    // A negative number in fewer than 8 bytes needs its upper bits filled: FF FE gives 65534 and,
    // with the bits from 16 up set, -2. At 8 bytes nothing is left to fill, and a shift by 64
    // would be undefined.
    if (size > 0 && size < 8 && (bytes[0] & 0x80) != 0) value |= ~0ULL << (8 * size);
    return static_cast<std::int64_t>(value);
  }
  std::string Text(int row, int column) const {
    return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
  }
  std::span<const std::uint8_t> Bytes(int row, int column) const {
    return {reinterpret_cast<const std::uint8_t*>(PQgetvalue(result_, row, column)),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
  }
  std::string CommandTuples() const { return PQcmdTuples(result_); }
  const PGresult* Get() const { return result_; }

 private:
  PGresult* result_;
};

// The column numbers follow the order of sql::kInfoColumns, so a change there must be made here
// too. Integer columns are BIGINT, and the casts bring the values back to the widths of
// ReadingInfo.
ReadingInfo InfoOf(const PgResult& r, int row) {
  ReadingInfo info;
  info.sha256 = r.Text(row, 0);
  info.id = static_cast<std::uint16_t>(r.Int(row, 1));
  info.read_at = {r.Int(row, 2), static_cast<std::int32_t>(r.Int(row, 3))};
  info.crane = r.Text(row, 4);
  info.signature = r.Text(row, 5);
  info.added_by = r.Text(row, 6);
  info.source = SourceOf(r.Text(row, 7));
  info.blocks = static_cast<std::uint16_t>(r.Int(row, 8));
  info.cycles_total = static_cast<std::uint32_t>(r.Int(row, 9));
  info.overloads = static_cast<std::uint32_t>(r.Int(row, 10));
  return info;
}

// Takes columns 0 to 3, which both sql::kCardColumns and sql::kListLimiters must begin with.
LimiterCard CardOf(const PgResult& r, int row) {
  return {static_cast<std::uint16_t>(r.Int(row, 0)), r.Text(row, 1), r.Text(row, 2),
          r.Text(row, 3)};
}

// Takes over conn and closes it when destroyed. location ends up in errors and in Location(), so
// it must come already masked, as OpenPostgresArchive passes it.
class PostgresArchive final : public Archive {
 public:
  PostgresArchive(PGconn* conn, std::string location)
      : conn_(conn), location_(std::move(location)) {}
  ~PostgresArchive() override { PQfinish(conn_); }

  const std::string& Location() const override { return location_; }

  // Runs before the archive is handed out. The lock lasts until the transaction ends, so a second
  // program opening the same empty database waits, then finds the finished schema instead of
  // creating tables too. An error returned from the body rolls back, so a failed creation leaves
  // no half-made schema.
  Status Prepare() {
    return InTransaction([this]() -> Status {
      if (auto r = Run("SELECT pg_advisory_xact_lock($1::bigint)", {P(kSchemaLockKey)}); !r) {
        return r.Error();
      }
      // to_regclass gives null for an unknown name, where naming a missing table directly would be
      // an error and end the transaction.
      auto tables =
          Run("SELECT (to_regclass('tarnik_schema') IS NOT NULL)::int, "
              "(to_regclass('readings') IS NOT NULL OR to_regclass('limiters') IS NOT NULL)::int",
              {});
      if (!tables) return tables.Error();
      if (tables.Value().Int(0, 0) == 1) {
        auto version = Run("SELECT max(version) FROM tarnik_schema", {});
        if (!version) return version.Error();
        const std::int64_t v = version.Value().IsNull(0, 0) ? 0 : version.Value().Int(0, 0);
        // With kSchemaVersion 1, an archive of version 2 is refused here, before any change to it.
        if (v > kSchemaVersion) {
          ArchiveError error = MakeError(ArchiveErrorCode::kNewerSchema, location_);
          error.schema_version = static_cast<int>(v);
          return error;
        }
        // Later versions: their steps here, each from the version before.
        return Done{};
      }
      // There is no tarnik_schema at this point, so a readings or limiters table belongs to
      // something else, and creating ours would clash with it.
      if (tables.Value().Int(0, 1) == 1) {
        return MakeError(ArchiveErrorCode::kNotAnArchive, location_,
                         "the database holds tables of another program");
      }
      for (const char* statement : kSchemaStep1) {
        if (auto r = Run(statement, {}); !r) return r.Error();
      }
      if (auto r = Run("INSERT INTO tarnik_schema (version) VALUES ($1)", {P(kSchemaVersion)});
          !r) {
        return r.Error();
      }
      return Done{};
    });
  }

  Result<std::vector<AddOutcome>> Add(const std::vector<NewReading>& readings) override {
    // Figures and encoded images are made before the transaction, so its locks are held for less
    // time and a repeated attempt uses them again. infos[k] and images[k] belong to readings[k];
    // ids holds each limiter once, in rising order.
    std::vector<ReadingInfo> infos;
    std::vector<EncodedImage> images;
    std::set<std::uint16_t> ids;
    for (const NewReading& reading : readings) {
      infos.push_back(DeriveInfo(reading));
      images.push_back(EncodeImage(reading.image));
      ids.insert(infos.back().id);
    }
    std::vector<AddOutcome> outcomes;
    auto status = InTransaction([&]() -> Status {
      // A rolled-back attempt may have left outcomes here; without this, the next one would add a
      // second outcome for the same reading.
      outcomes.clear();
      // Limiters first and by number, readings in the caller's order (push
      // sends them by fingerprint), so that two writers take their locks in
      // one order.
      const std::string limiter = Marks(sql::kInsertLimiter);
      // A reading refers to its limiter's row, so that row must exist before the inserts below.
      for (const std::uint16_t id : ids) {
        if (auto r = Run(limiter, {P(id)}); !r) return r.Error();
      }
      const std::string insert = Marks(sql::kInsertReading);
      const std::string crane = Marks(sql::kUpdateCardCrane);
      for (std::size_t k = 0; k < infos.size(); ++k) {
        const ReadingInfo& i = infos[k];
        auto r =
            Run(insert, {P(i.sha256), P(i.id), P(i.read_at.utc_seconds),
                         P(i.read_at.offset_seconds), P(i.crane), P(i.signature), P(i.added_by),
                         P(i.source), P(i.blocks), P(i.cycles_total), P(i.overloads),
                         P(static_cast<std::int64_t>(images[k].encoding)), P(images[k].bytes)});
        if (!r) return r.Error();
        // The insert itself tells whether the image is new, with no query beforehand that another
        // writer could overtake. A count of "1" means that a row went in.
        const bool added = r.Value().CommandTuples() == "1";
        outcomes.push_back(added ? AddOutcome::kAdded : AddOutcome::kAlreadyHeld);
        if (added && !i.crane.empty()) {
          if (auto u = Run(crane, {P(i.id), P(i.crane), P(i.read_at.utc_seconds), P(i.sha256)});
              !u) {
            return u.Error();
          }
        }
      }
      return Done{};
    });
    if (!status) return status.Error();
    return outcomes;
  }

  Result<std::vector<LimiterLine>> ListLimiters() override {
    auto r = Run(sql::kListLimiters, {});
    if (!r) return r.Error();
    std::vector<LimiterLine> lines;
    const PgResult& rows = r.Value();
    for (int row = 0; row < rows.Rows(); ++row) {
      LimiterLine line;
      line.card = CardOf(rows, row);
      line.readings = static_cast<std::uint32_t>(rows.Int(row, 4));
      // When the time is null, columns 5 to 7 are left unread and the line keeps its defaults,
      // with last_overloads 0.
      if (!rows.IsNull(row, 5)) {
        line.last_read_at = {rows.Int(row, 5), static_cast<std::int32_t>(rows.Int(row, 6))};
        line.last_overloads = static_cast<std::uint32_t>(rows.Int(row, 7));
      }
      lines.push_back(std::move(line));
    }
    return lines;
  }

  Result<std::vector<StoredReading>> History(std::uint16_t id, bool with_images) override {
    // The image columns come right after the info columns, where Readings looks for them; without
    // with_images they are not even fetched.
    auto r = Run(std::string("SELECT ") + sql::kInfoColumns +
                     (with_images ? ", image_encoding, image" : "") +
                     " FROM readings WHERE limiter_id = $1 ORDER BY read_at, sha256",
                 {P(id)});
    if (!r) return r.Error();
    return Readings(r.Value(), with_images);
  }

  Status VisitHistory(std::uint16_t id,
                      const std::function<bool(const StoredReading&)>& visit) override {
    auto r = Run(std::string("SELECT ") + sql::kInfoColumns +
                     ", image_encoding, image FROM readings WHERE limiter_id = $1 "
                     "ORDER BY read_at, sha256",
                 {P(id)});
    if (!r) return r.Error();
    const PgResult& rows = r.Value();
    // Two readings in turn: the one visited before stays while the next is.
    StoredReading readings[2];
    for (int row = 0; row < rows.Rows(); ++row) {
      // Row 0 goes into slot 0, row 1 into slot 1, and row 2 overwrites slot 0, so a reading lasts
      // through one further visit. Both slots end with this method: a pointer kept by visit must
      // not be used after it returns.
      StoredReading& reading = readings[row % 2];
      reading.info = InfoOf(rows, row);
      if (auto decoded = DecodeImage(rows.Int(row, sql::kInfoColumnCount),
                                     rows.Bytes(row, sql::kInfoColumnCount + 1),
                                     reading.info.sha256, location_, reading.image);
          !decoded) {
        return decoded;
      }
      // Stopping early is a success, so the caller gets Done as after the last row.
      if (!visit(reading)) break;
    }
    return Done{};
  }

  Result<StoredReading> Get(const std::string& hex) override {
    if (!IsFingerprintPrefix(hex)) {
      return MakeError(ArchiveErrorCode::kBadFingerprint, location_, hex);
    }
    // The prefix becomes bounds for sha256, low included and high not. Two rows are enough to tell
    // a single match from an ambiguous prefix, hence the LIMIT 2.
    const FingerprintRange range = RangeOf(hex);
    auto r = Run(std::string("SELECT ") + sql::kInfoColumns +
                     ", image_encoding, image FROM readings WHERE sha256 >= $1 AND sha256 < $2 "
                     "ORDER BY sha256 LIMIT 2",
                 {P(range.low), P(range.high)});
    if (!r) return r.Error();
    if (r.Value().Rows() == 0) return MakeError(ArchiveErrorCode::kNotFound, location_, hex);
    if (r.Value().Rows() > 1) return MakeError(ArchiveErrorCode::kAmbiguous, location_, hex);
    auto readings = Readings(r.Value(), true);
    if (!readings) return readings.Error();
    return std::move(readings.Value().front());
  }

  Result<std::vector<std::string>> Fingerprints() override {
    auto r = Run("SELECT sha256 FROM readings ORDER BY sha256", {});
    if (!r) return r.Error();
    std::vector<std::string> all;
    for (int row = 0; row < r.Value().Rows(); ++row) all.push_back(r.Value().Text(row, 0));
    return all;
  }

  Result<std::vector<std::string>> Held(const std::vector<std::string>& sha256s) override {
    constexpr std::size_t kChunk = 1000;
    std::vector<std::string> held;
    // 2500 fingerprints go out as three queries, of 1000, 1000 and 500, which bounds the size of
    // each array value.
    for (std::size_t start = 0; start < sha256s.size(); start += kChunk) {
      // The fingerprints as one array value.
      std::string array = "{";
      const std::size_t end = std::min(sha256s.size(), start + kChunk);
      for (std::size_t k = start; k < end; ++k) {
        // What passes is made of hex digits alone, so the array text needs no quotes or escapes. A
        // chunk with nothing left is sent as {} and matches no row.
        if (!IsFingerprintPrefix(sha256s[k])) continue;
        array += (array.size() > 1 ? "," : "") + sha256s[k];
      }
      array += "}";
      auto r = Run("SELECT sha256 FROM readings WHERE sha256 = ANY ($1::text[])", {P(array)});
      if (!r) return r.Error();
      for (int row = 0; row < r.Value().Rows(); ++row) held.push_back(r.Value().Text(row, 0));
    }
    std::sort(held.begin(), held.end());
    return held;
  }

  Result<LimiterCard> Card(std::uint16_t id) override {
    auto r =
        Run(std::string("SELECT ") + sql::kCardColumns + " FROM limiters WHERE id = $1", {P(id)});
    if (!r) return r.Error();
    if (r.Value().Rows() == 0) {
      // The detail is the limiter's number here, not a fingerprint.
      return MakeError(ArchiveErrorCode::kNotFound, location_, std::to_string(id));
    }
    return CardOf(r.Value(), 0);
  }

  Result<std::vector<LimiterCard>> Cards() override {
    auto r = Run(std::string("SELECT ") + sql::kCardColumns + " FROM limiters ORDER BY id", {});
    if (!r) return r.Error();
    std::vector<LimiterCard> cards;
    for (int row = 0; row < r.Value().Rows(); ++row) cards.push_back(CardOf(r.Value(), row));
    return cards;
  }

  Status SaveCard(const LimiterCard& card) override {
    // A single statement would be a transaction of its own; InTransaction adds the repeat after a
    // deadlock.
    return InTransaction([&]() -> Status {
      if (auto r = Run(Marks(sql::kSaveCard),
                       {P(card.id), P(card.crane), P(card.registration), P(card.notes)});
          !r) {
        return r.Error();
      }
      return Done{};
    });
  }

  Status SetTyped(const std::string& sha256, const std::string& crane,
                  const std::string& signature) override {
    return InTransaction([&]() -> Status {
      // FOR UPDATE locks the reading's row until the transaction ends, so no other writer changes
      // it before the update below. The number and time found here go to the card's update.
      auto found = Run(Marks(sql::kReadingIdAndTime) + " FOR UPDATE", {P(sha256)});
      if (!found) return found.Error();
      if (found.Value().Rows() == 0) {
        return MakeError(ArchiveErrorCode::kNotFound, location_, sha256);
      }
      const std::int64_t id = found.Value().Int(0, 0);
      const std::int64_t read_at = found.Value().Int(0, 1);
      if (auto r = Run(Marks(sql::kSetTyped), {P(sha256), P(crane), P(signature)}); !r) {
        return r.Error();
      }
      if (!crane.empty()) {
        if (auto r = Run(Marks(sql::kUpdateCardCrane), {P(id), P(crane), P(read_at), P(sha256)});
            !r) {
          return r.Error();
        }
      }
      return Done{};
    });
  }

 private:
  // Fails as a whole at the first image that does not decode, so the caller gets every row or
  // none. When with_images is true, the query must have fetched the two image columns.
  Result<std::vector<StoredReading>> Readings(const PgResult& rows, bool with_images) {
    std::vector<StoredReading> readings;
    readings.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) {
      StoredReading& reading = readings.emplace_back();
      reading.info = InfoOf(rows, row);
      if (with_images) {
        if (auto decoded = DecodeImage(rows.Int(row, sql::kInfoColumnCount),
                                       rows.Bytes(row, sql::kInfoColumnCount + 1),
                                       reading.info.sha256, location_, reading.image);
            !decoded) {
          return decoded.Error();
        }
      }
    }
    return readings;
  }

  // Runs body between BEGIN and COMMIT, again when the server ended the
  // transaction for a deadlock or a serialisation failure; rolled back on
  // any other failure.
  template <typename Body>
  Status InTransaction(Body body) {
    // body may run up to kAttempts times, so it must reset what it fills outside itself, as Add
    // does with outcomes.
    for (int attempt = 1;; ++attempt) {
      // Errors that body makes itself, such as kNotFound, do not pass through Failure. A mark left
      // by the attempt before would make them repeat for nothing.
      retry_ = false;
      Status status = Done{};
      if (auto r = Run("BEGIN", {}); !r) {
        status = r.Error();
      } else {
        status = body();
        if (status) {
          // A serialisation failure can show up as late as COMMIT, so that error counts for a
          // repeat as well.
          if (auto c = Run("COMMIT", {}); !c) status = c.Error();
        }
      }
      if (status) return status;
      // Sent without Run, since a failing ROLLBACK would pass through Failure and overwrite
      // retry_, and status already holds the error to report. After a failed BEGIN there may be
      // nothing to roll back.
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
      if (!retry_ || attempt == kAttempts) return status;
    }
  }

  Result<PgResult> Run(const std::string& text, const std::vector<Param>& params) {
    // The arrays hold pointers into params, which stays alive until the call returns. libpq
    // ignores the length of a value in text form.
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param& p : params) {
      if (p.bytes != nullptr) {
        values.push_back(reinterpret_cast<const char*>(p.bytes->data()));
        lengths.push_back(static_cast<int>(p.bytes->size()));
        formats.push_back(1);
      } else {
        values.push_back(p.text.c_str());
        lengths.push_back(0);
        formats.push_back(0);
      }
    }
    // The null leaves the parameter types for the server to infer; the last 1 asks for results in
    // binary form, which PgResult::Int depends on.
    PgResult result(PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                                 values.data(), lengths.data(), formats.data(), 1));
    const ExecStatusType state = PQresultStatus(result.Get());
    if (state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK) return result;
    return Failure(result.Get());
  }

  // Must be called right after the failed call, while conn_ still holds its message. A null result
  // means that libpq could not make one, so the text comes from the connection.
  ArchiveError Failure(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state != nullptr ? state : "";
    const std::string detail =
        OneLine(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    // 40P01 is PostgreSQL's code for a deadlock, 40001 for a serialisation failure: the same
    // transaction may succeed when run again. Any other error clears the mark.
    retry_ = code == "40P01" || code == "40001";
    if (PQstatus(conn_) != CONNECTION_OK) {
      return MakeError(ArchiveErrorCode::kServerUnreachable, location_,
                       detail.empty() ? OneLine(PQerrorMessage(conn_)) : detail);
    }
    if (code == "53100") return MakeError(ArchiveErrorCode::kDiskFull, location_, detail);
    // 25006 is a write in a read-only transaction, 42501 a missing privilege; both are reported as
    // an archive that cannot be written.
    if (code == "25006" || code == "42501") {
      return MakeError(ArchiveErrorCode::kReadOnly, location_, detail);
    }
    return MakeError(ArchiveErrorCode::kFailed, location_, detail);
  }

  PGconn* conn_;
  std::string location_;
  bool retry_ = false;
};

}  // namespace

Result<std::unique_ptr<Archive>> OpenPostgresArchive(const std::string& uri) {
  const std::string shown = ShownLocation(uri);
  // The URI comes last, so that what it says wins over these defaults.
  const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
  const char* values[] = {kConnectTimeout, "tarnik", uri.c_str(), nullptr};
  // The final 1 makes libpq expand dbname as a connection string, which is how the whole URI gets
  // in.
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn == nullptr) return MakeError(ArchiveErrorCode::kFailed, shown, "out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string detail = OneLine(PQerrorMessage(conn));
    // The cause is read from the message, the login first: a role that does not exist is a refused
    // login, a database that does not exist is kCannotOpen.
    const bool login =
        PQconnectionNeedsPassword(conn) == 1 || Contains(detail, "authentication failed") ||
        Contains(detail, "no pg_hba.conf entry") || Contains(detail, "no password supplied") ||
        (Contains(detail, "role \"") && Contains(detail, "does not exist"));
    const bool no_database =
        !login && Contains(detail, "database \"") && Contains(detail, "does not exist");
    PQfinish(conn);
    if (login) return MakeError(ArchiveErrorCode::kLoginRefused, shown, detail);
    if (no_database) return MakeError(ArchiveErrorCode::kCannotOpen, shown, detail);
    // A malformed URI is libpq's to judge; it says so before any connection.
    if (Contains(detail, "invalid") && !Contains(detail, "connection to server")) {
      return MakeError(ArchiveErrorCode::kBadLocation, shown, detail);
    }
    return MakeError(ArchiveErrorCode::kServerUnreachable, shown, detail);
  }
  // The server's notices (a table that already exists...) are not the user's business.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  // archive owns conn from here, so when Prepare fails the connection is closed as archive goes
  // out of scope.
  auto archive = std::make_unique<PostgresArchive>(conn, shown);
  if (auto status = archive->Prepare(); !status) return status.Error();
  return std::unique_ptr<Archive>(std::move(archive));
}

}  // namespace tarnik::archive
