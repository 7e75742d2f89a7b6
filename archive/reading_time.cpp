/*
 * Turns a ReadingTime into ISO text and back, with its own calendar arithmetic on day counts.
 * Formatting adds the offset to the UTC seconds and splits the sum into a day and a second of that
 * day; parsing checks every field, then goes the other way and subtracts the offset. Both
 * conversions count years from March, in eras of 400 years or 146097 days.
 */
#include "archive/reading_time.h"

#include <cstdio>
#include <ctime>

namespace tarnik::archive {

namespace {

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February belong to the year before, which puts the leap day at the end of the
  // shifted year.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted first to keep yoe within
  // 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The days before a month counted from March: 0 for March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01, so that date gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. The last term matters on day 146096, the era's final
  // leap day, which would otherwise give year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return {y, m, d};
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, as it indexes the table; ParseIsoTime tests it before calling.
unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly count digits at text[pos]; false when they are not digits.
bool Digits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const char c = text[pos + k];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string FormatIsoTime(const ReadingTime& time) {
  const std::int64_t local = time.utc_seconds + time.offset_seconds;
  std::int64_t days = local / 86400;
  std::int64_t second_of_day = local % 86400;
  // The remainder is negative before 1970: local -1 becomes day -1, second 86399, which is
  // 1969-12-31T23:59:59.
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  // The sign is printed apart from the hours, so -1800 gives -00:30 and not +00:30.
  const int offset = time.offset_seconds < 0 ? -time.offset_seconds : time.offset_seconds;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d%c%02d:%02d",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60), time.offset_seconds < 0 ? '-' : '+',
                offset / 3600, offset / 60 % 60);
  return text;
}

std::optional<ReadingTime> ParseIsoTime(std::string_view text) {
  std::size_t pos = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, pos, 4, year) || !Expect(text, pos, '-') || !Digits(text, pos, 2, month) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, day))
    return std::nullopt;
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' '))
    return std::nullopt;
  ++pos;
  if (!Digits(text, pos, 2, hour) || !Expect(text, pos, ':') || !Digits(text, pos, 2, minute))
    return std::nullopt;
  // Absent seconds stay 0, but a colon without two digits after it is refused.
  if (pos < text.size() && text[pos] == ':' && !(++pos, Digits(text, pos, 2, second)))
    return std::nullopt;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  std::int32_t offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos] == '-';
    ++pos;
    unsigned offset_hours = 0, offset_minutes = 0;
    if (!Digits(text, pos, 2, offset_hours) || !Expect(text, pos, ':') ||
        !Digits(text, pos, 2, offset_minutes) || offset_minutes > 59 ||
        offset_hours * 60 + offset_minutes > 18 * 60)
      return std::nullopt;
    offset = static_cast<std::int32_t>((offset_hours * 60 + offset_minutes) * 60);
    if (negative) offset = -offset;
  } else {
    return std::nullopt;  // a time without its offset names no moment
  }
  if (pos != text.size()) return std::nullopt;
  // 10:00 at +03:00 is 07:00 UTC, hence the offset is subtracted.
  const std::int64_t local = DaysFromCivil(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
                             std::int64_t{minute} * 60 + second;
  return ReadingTime{local - offset, offset};
}

}  // namespace tarnik::archive
