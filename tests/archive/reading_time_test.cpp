// The archive's time texts and locations: pure functions, tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "archive/reading_time.h"

namespace tarnik::archive {
namespace {

TEST(ReadingTimeTest, IsoTextsNameTheirMomentAndComeBackAsGiven) {
  struct {
    const char* text;
    std::optional<ReadingTime> time;
    const char* shown;  // FormatIsoTime of the time
  } const cases[] = {
      {"2026-03-01T10:00:00+03:00", ReadingTime{1772348400, 10800}, "2026-03-01T10:00:00+03:00"},
      {"2026-03-01T07:00:00Z", ReadingTime{1772348400, 0}, "2026-03-01T07:00:00+00:00"},
      {"2026-03-01 10:00+03:00", ReadingTime{1772348400, 10800}, "2026-03-01T10:00:00+03:00"},
      {"1969-12-31T23:59:59-00:30", ReadingTime{1799, -1800}, "1969-12-31T23:59:59-00:30"},
      {"2024-02-29T00:00:00+14:00", ReadingTime{1709114400, 50400}, "2024-02-29T00:00:00+14:00"},
      {"2026-03-01T10:00:00", std::nullopt, ""},        // no offset: no moment
      {"2025-02-29T10:00:00+03:00", std::nullopt, ""},  // no such day
      {"2026-13-01T10:00:00+03:00", std::nullopt, ""},
      {"2026-03-01T24:00:00+03:00", std::nullopt, ""},
      {"2026-03-01T10:00:00+19:00", std::nullopt, ""},  // offsets end at 18 h
      {"2026-03-01T10:00:00+03:00x", std::nullopt, ""},
      {"01.03.2026 10:00", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseIsoTime(c.text);
    ASSERT_EQ(parsed.has_value(), c.time.has_value());
    if (!parsed) continue;
    EXPECT_EQ(*parsed, *c.time);
    EXPECT_EQ(FormatIsoTime(*parsed), c.shown);
  }
}

TEST(ReadingTimeTest, LocalTimeCarriesTheZonesOffsetAtThatMoment) {
  const char* zone = std::getenv("TZ");
  const std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "Europe/Moscow", 1);
  tzset();
  EXPECT_EQ(FormatIsoTime(LocalTime(1772348400)), "2026-03-01T10:00:00+03:00");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatIsoTime(LocalTime(1772348400)), "2026-03-01T07:00:00+00:00");
  if (zone != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ArchiveLocationTest, APasswordInAUriIsNeverShown) {
  struct {
    const char* location;
    const char* shown;
  } const cases[] = {
      {"postgresql://anna:s3cret@db.example:5432/tarnik",
       "postgresql://anna:***@db.example:5432/tarnik"},
      {"postgres://anna:p%40ss@db/t?sslmode=require", "postgres://anna:***@db/t?sslmode=require"},
      {"postgresql://db/t?user=anna&password=s3cret&sslmode=verify-full",
       "postgresql://db/t?user=anna&password=***&sslmode=verify-full"},
      {"postgresql://anna@db/t", "postgresql://anna@db/t"},
      {"/home/anna/archive:s3cret@x.sqlite", "/home/anna/archive:s3cret@x.sqlite"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownLocation(c.location), c.shown);
}

TEST(ArchiveLocationTest, TheOptionThenTheEnvironmentThenTheDataFolder) {
  struct {
    const char* option;
    const char* tarnik_archive;  // nullptr: unset
    const char* xdg_data_home;
    const char* home;
    const char* chosen;
  } const cases[] = {
      {"sqlite:/a.sqlite", "/b.sqlite", "/x", "/h", "sqlite:/a.sqlite"},
      {"", "postgresql://db/t", "/x", "/h", "postgresql://db/t"},
      {"", "", "/x", "/h", "/x/tarnik/archive.sqlite"},
      {"", nullptr, nullptr, "/h", "/h/.local/share/tarnik/archive.sqlite"},
      {"", nullptr, "relative", "/h", "/h/.local/share/tarnik/archive.sqlite"},
  };
  auto set = [](const char* name, const char* value) {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const auto& c : cases) {
    set("TARNIK_ARCHIVE", c.tarnik_archive);
    set("XDG_DATA_HOME", c.xdg_data_home);
    set("HOME", c.home);
    EXPECT_EQ(ChooseLocation(c.option), c.chosen);
  }
}

TEST(ArchiveLocationTest, WhatIsNoLocationIsSaidBeforeAnythingIsMade) {
  for (const char* location : {"", "sqlite:", "mysql://db/t", "http://x/y"}) {
    auto opened = OpenArchive(location);
    ASSERT_FALSE(opened.Ok()) << location;
    EXPECT_EQ(opened.Error().code, ArchiveErrorCode::kBadLocation) << location;
  }
}

}  // namespace
}  // namespace tarnik::archive
