/*
 * ReadingTime: the moment a key was read, as seconds since 1970-01-01 UTC,
 * with the UTC offset it was given in, so that it is shown again as it was
 * given (2026-03-01T10:00:00+03:00).  The key's own date fields have no year,
 * so this time is the archive's order of a limiter's readings.
 *
 * Pure functions, except LocalTime, which reads the system's time zone
 * (localtime_r); no state, any thread.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnik::archive {

struct ReadingTime {
  std::int64_t utc_seconds = 0;     // since 1970-01-01T00:00:00Z
  std::int32_t offset_seconds = 0;  // east of UTC: +03:00 is 10800

  friend bool operator==(const ReadingTime&, const ReadingTime&) = default;
};

// The moment utc_seconds with the offset of the local time zone at that moment.
ReadingTime LocalTime(std::int64_t utc_seconds);

// "YYYY-MM-DDTHH:MM:SS+HH:MM" (or -HH:MM; +00:00 for UTC).
std::string FormatIsoTime(const ReadingTime& time);

// Parses "YYYY-MM-DDTHH:MM:SS" followed by "+HH:MM", "-HH:MM" or "Z" (a
// blank may stand for the T; the seconds may be left out): a real calendar
// day, hours 0..23, offsets up to 18 hours.  Nothing when the text is not one.
std::optional<ReadingTime> ParseIsoTime(std::string_view text);

}  // namespace tarnik::archive
