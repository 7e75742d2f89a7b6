/*
 * What the archive tests share: small key images that differ in a counter,
 * and a scratch archive of either backend, empty at the start of a test: a
 * file in a private folder, or a new database on the private PostgreSQL
 * server that the test set-up started (tests/archive/pg_server.sh; its state
 * file is named by TARNIK_TEST_PG_STATE).  A test of the PostgreSQL backend
 * fails, never passes, when that server is not there.
 *
 * Statement runs a statement past the archive layer (to damage an image, to
 * mark a newer schema) and gives the first value of its result as text.
 * One test's objects, used on its thread.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "decoder/key_image.h"
#include "tests/support/temp_folder.h"

namespace tarnik::test_support {

// A valid key image of limiter id whose cycle counters Q1 and Q2 are q1 and
// q2, so that images differ in their fingerprints.
inline KeyImage ArchiveImage(std::uint16_t id, std::uint16_t q1, std::uint16_t q2 = 0) {
  return KeyImageBuilder()
      .Valid()
      .IdentificationNumber(id)
      .CycleCounter(1, q1)
      .CycleCounter(2, q2)
      .Build();
}

// Two images of limiter 7 whose SHA-256 digests share their first 8 hex
// digits, 27a96bdd (found by a search over the two counters).
inline KeyImage PrefixTwinA() { return ArchiveImage(7, 38651, 0); }
inline KeyImage PrefixTwinB() { return ArchiveImage(7, 5191, 1); }
inline constexpr const char* kTwinPrefix = "27a96bdd";

// The server the set-up started: its state file's assignments.
class TestServer {
 public:
  // Throws std::runtime_error saying why when there is none.
  static const TestServer& Get() {
    static const TestServer server;
    return server;
  }
  // postgresql://tarnik@127.0.0.1:PORT/NAME
  std::string Uri(const std::string& database) const {
    return "postgresql://tarnik@127.0.0.1:" + values_.at("PG_PORT") + "/" + database;
  }
  const std::string& Port() const { return values_.at("PG_PORT"); }

 private:
  TestServer() {
    const char* state = std::getenv("TARNIK_TEST_PG_STATE");
    if (state == nullptr || *state == '\0') {
      throw std::runtime_error("TARNIK_TEST_PG_STATE is not set: run the test through ctest");
    }
    std::ifstream in(state);
    if (!in) {
      throw std::runtime_error(std::string("no PostgreSQL test server: ") + state +
                               " is missing (did pg_server.sh start fail?)");
    }
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // libpq finds the password here, as it would in ~/.pgpass.
    setenv("PGPASSFILE", values_.at("PGPASSFILE").c_str(), 1);
  }
  std::map<std::string, std::string> values_;
};

// Runs sql on a PostgreSQL database; the first value, or throws.
inline std::string PgStatement(const std::string& uri, const std::string& sql) {
  PGconn* conn = PQconnectdb(uri.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string why = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot connect to " + uri + ": " + why);
  }
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  std::string value;
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  const std::string why = PQresultErrorMessage(result);
  if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(sql + ": " + why);
  return value;
}

enum class Backend { kSqlite, kPostgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}
// The name in the test's listing, instead of the value's bytes.
inline void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::kSqlite ? "SQLite" : "PostgreSQL");
}

class ScratchArchive {
 public:
  explicit ScratchArchive(Backend backend) : backend_(backend) {
    if (backend == Backend::kSqlite) {
      location_ = folder_.File("archive.sqlite");
      return;
    }
    static std::atomic<int> counter{0};
    database_ = "tarnik_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    const TestServer& server = TestServer::Get();
    PgStatement(server.Uri("postgres"), "CREATE DATABASE " + database_);
    location_ = server.Uri(database_);
  }
  ~ScratchArchive() {
    if (database_.empty()) return;
    try {
      PgStatement(TestServer::Get().Uri("postgres"),
                  "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // The server is stopped at the end of the run with everything in it.
    }
  }
  ScratchArchive(const ScratchArchive&) = delete;
  ScratchArchive& operator=(const ScratchArchive&) = delete;

  const std::string& Location() const { return location_; }
  const TempFolder& Folder() const { return folder_; }
  Backend Kind() const { return backend_; }

  // Runs sql past the archive layer; the first value of its result.
  std::string Statement(const std::string& sql) const {
    if (backend_ == Backend::kPostgres) return PgStatement(location_, sql);
    sqlite3* db = nullptr;
    if (sqlite3_open(location_.c_str(), &db) != SQLITE_OK) {
      sqlite3_close(db);
      throw std::runtime_error("cannot open " + location_);
    }
    sqlite3_stmt* stmt = nullptr;
    std::string value;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
    }
    const std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + why);
    return value;
  }

 private:
  Backend backend_;
  TempFolder folder_{"tarnik-archive"};
  std::string location_;
  std::string database_;
};

}  // namespace tarnik::test_support
