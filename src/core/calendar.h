// Calendar arithmetic of the dialect's date functions over Julian day numbers (the server's
// day numbering: 0 is 4714-11-24 BC, 2451545 is 2000-01-01), in 64 bits so that month counts and
// years far outside the server's types never overflow. Years are astronomical (0 is 1 BC).
// Range checks against the server's types are the caller's: see kDateEndJulian and friends.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core::calendar {

// Limits of the server's date and timestamp types as Julian days (first valid, first invalid).
constexpr int64_t kMinJulian = 0;
constexpr int64_t kDateEndJulian = 2147483494;      // 5874898-01-01
constexpr int64_t kTimestampEndJulian = 109203528;  // 294277-01-01
constexpr int64_t kEpochJulian = 2451545;           // 2000-01-01, day 0 of the server's date

struct Ymd {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

bool is_leap(int64_t year);
// Days of the month; a month outside 1..12 raises 22008 "date out of range".
int days_of_month(int64_t year, int month);

// month may run past 12 (13 is January of the next year); day may run past the month's end.
int64_t date2j(int64_t year, int month, int day);
Ymd j2date(int64_t jd);
// 0 = Sunday .. 6 = Saturday.
int j2day(int64_t jd);

// The English day names, Sunday first: the one table of every weekday function.
extern const char* const kEnglishDays[7];
// Equal bytes, ASCII letters compared without regard to case.
bool ascii_iequal(std::string_view a, std::string_view b);

// Adds n months: a day past the end of the new month, or the last day of the old one, becomes
// the new month's last day.
int64_t add_months(int64_t jd, int64_t months);
int64_t last_day(int64_t jd);
// d1 minus d2 in months, with the remainder in 31-day months.
double months_between(int64_t jd1, int64_t jd2);

// Fields of a timestamp for the month distance; fractional seconds are not used.
struct Clock {
  int64_t jd;
  int hour, minute, second;
};
double months_between(const Clock& t1, const Clock& t2);

// The first date after jd (1 to 7 days later) that falls on weekday (0 = Sunday).
int64_t next_day(int64_t jd, int weekday);

// Encodings with localised day names.
enum class DayNameEncoding { other, utf8, euc_jp, euc_jis_2004 };
// The weekday that a day name means, or nothing: its first three letters spelling an English day
// name (any case), or a leading Japanese day name in the database encoding. remembered_row is the
// row of localised names that matched last (-1: none); it is read and updated.
std::optional<int> day_of_name(std::string_view name, DayNameEncoding encoding,
                               int& remembered_row);

// Units of the round/trunc format codes.
enum class Unit {
  year,
  iso_year,
  quarter,
  week_of_year,
  iso_week,
  week_of_month,
  week_sunday,
  month,
  century,
  day,
  hour,
  minute,
};

// The unit of a format code (exact length, any case), or nothing.
std::optional<Unit> unit_of_format(std::string_view format);

// The Monday that starts the ISO year of the date.
int64_t iso_year_start(int64_t year, int month, int day);

int64_t trunc_date(int64_t jd, Unit unit);
int64_t round_date(int64_t jd, Unit unit);

// A timestamp's date and time of day after rounding or truncation, fractional seconds dropped.
// recomputed tells whether the date part was rebuilt (time-zone offsets must then be redone).
struct TimeResult {
  int64_t jd;
  int hour, minute, second;
  bool recomputed;
};
TimeResult trunc_time(const Clock& t, Unit unit);
TimeResult round_time(const Clock& t, Unit unit);

}  // namespace zimpra::core::calendar
