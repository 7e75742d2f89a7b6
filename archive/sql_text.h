/*
 * The statements that both backends run as they are: the columns of a
 * reading, the limiter list and the card upsert.  Parameters are numbered
 * with the backend's mark ("?" in SQLite, "$" in PostgreSQL) by
 * WithMarks.  Internal to archive/.
 */
#pragma once

#include <string>

namespace tarnik::archive::sql {

// The columns of ReadingInfo in the order that the backends read them.
inline constexpr const char* kInfoColumns =
    "sha256, limiter_id, read_at, read_at_offset, crane, signature, added_by, source, blocks, "
    "cycles_total, overloads";
inline constexpr int kInfoColumnCount = 11;

inline constexpr const char* kInsertLimiter =
    "INSERT INTO limiters (id) VALUES (#1) ON CONFLICT (id) DO NOTHING";

inline constexpr const char* kInsertReading =
    "INSERT INTO readings (sha256, limiter_id, read_at, read_at_offset, crane, signature, "
    "added_by, source, blocks, cycles_total, overloads, image_encoding, image) "
    "VALUES (#1, #2, #3, #4, #5, #6, #7, #8, #9, #10, #11, #12, #13) "
    "ON CONFLICT (sha256) DO NOTHING";

// The crane typed for a reading just added (#1 id, #2 crane, #3 read_at,
// #4 sha256) becomes the card's crane unless a later reading of the
// limiter has a crane typed, so that the card shows the latest typed whatever
// the order in which readings arrive (push sends them by fingerprint).
inline constexpr const char* kUpdateCardCrane =
    "UPDATE limiters SET crane = #2 WHERE id = #1 AND (crane = '' OR NOT EXISTS ("
    "SELECT 1 FROM readings WHERE limiter_id = #1 AND crane <> '' AND sha256 <> #4 AND "
    "(read_at > #3 OR (read_at = #3 AND sha256 > #4))))";

// One line per limiter: its card, its number of readings and the time and
// overloads of its latest reading (by time, then fingerprint); NULL times
// for a card without readings.
inline constexpr const char* kListLimiters =
    "SELECT l.id, l.crane, l.registration, l.notes, "
    "(SELECT COUNT(*) FROM readings c WHERE c.limiter_id = l.id), "
    "r.read_at, r.read_at_offset, r.overloads "
    "FROM limiters l LEFT JOIN readings r ON r.sha256 = ("
    "SELECT s.sha256 FROM readings s WHERE s.limiter_id = l.id "
    "ORDER BY s.read_at DESC, s.sha256 DESC LIMIT 1) "
    "ORDER BY l.id";

inline constexpr const char* kSaveCard =
    "INSERT INTO limiters (id, crane, registration, notes) VALUES (#1, #2, #3, #4) "
    "ON CONFLICT (id) DO UPDATE SET crane = excluded.crane, "
    "registration = excluded.registration, notes = excluded.notes";

// The typed texts of one reading (#1 sha256, #2 crane, #3 signature).
inline constexpr const char* kSetTyped =
    "UPDATE readings SET crane = #2, signature = #3 WHERE sha256 = #1";

// The identification number and time of one reading (#1 sha256), for the
// card's crane after kSetTyped.
inline constexpr const char* kReadingIdAndTime =
    "SELECT limiter_id, read_at FROM readings WHERE sha256 = #1";

inline constexpr const char* kCardColumns = "id, crane, registration, notes";

// sql with each "#" replaced by mark.
inline std::string WithMarks(const char* text, char mark) {
  std::string out(text);
  for (char& c : out) {
    if (c == '#') c = mark;
  }
  return out;
}

}  // namespace tarnik::archive::sql
