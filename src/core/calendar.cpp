/*
 * Converts between Julian day numbers and calendar dates, and builds month arithmetic, weekday
 * lookup and date or timestamp rounding on that pair of conversions. date2j and j2date count in
 * floored 400-year eras, so dates before year 1 take the same path as later ones. A format code
 * first becomes a Unit; the timestamp functions settle hours and minutes themselves and hand units
 * above the day to trunc_date and round_date. Nothing is kept between calls except the remembered
 * row that the caller of day_of_name owns.
 */
#include "core/calendar.h"

#include <cstring>
#include <iterator>

#include "core/error.h"

namespace zimpra::core::calendar {

// The index is the weekday number that j2day returns, so the order must stay Sunday first.
const char* const kEnglishDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Folds only A to Z by hand, so the result does not depend on the locale and bytes from 0x80 up
// must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 'a' - 'A');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 'a' - 'A');
    if (x != y) return false;
  }
  return true;
}

namespace {

constexpr int64_t kUnixEpochJulian = 2440588;  // 1970-01-01

// C++ division truncates toward zero, so the quotient drops by one when the signs differ and a
// remainder is left: floor_div(-1, 12) is -1, not 0.
constexpr int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from 1970-01-01 of a proleptic Gregorian date, month 1..12 (after Howard Hinnant's
// days_from_civil, valid for every 64-bit year that does not overflow the day count).
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year from 0: March 1 gives 0 and January 1 gives (153 * 10 + 2) / 5 =
  // 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t jan1(int64_t year) { return date2j(year, 1, 1); }

struct LocalisedDays {
  DayNameEncoding encoding;
  const char* names[7];
};

// The kanji for Sunday to Saturday: 日 月 火 水 木 金 土.
const LocalisedDays kLocalisedDays[] = {
    {DayNameEncoding::utf8,
     {"\xE6\x97\xA5", "\xE6\x9C\x88", "\xE7\x81\xAB", "\xE6\xB0\xB4", "\xE6\x9C\xA8",
      "\xE9\x87\x91", "\xE5\x9C\x9F"}},
    {DayNameEncoding::euc_jp,
     {"\xC6\xFC", "\xB7\xEE", "\xB2\xD0", "\xBF\xE5", "\xCC\xDA", "\xB6\xE2", "\xC5\xDA"}},
    {DayNameEncoding::euc_jis_2004,
     {"\xC6\xFC", "\xB7\xEE", "\xB2\xD0", "\xBF\xE5", "\xCC\xDA", "\xB6\xE2", "\xC5\xDA"}},
};

// A name matches when the input begins with it. The names hold no ASCII letters, so a
// case-insensitive comparison is a byte comparison.
std::optional<int> search_row(const LocalisedDays& row, std::string_view name) {
  // The length test must come before memcmp, which would otherwise read past the end of a short
  // input.
  for (int w = 0; w < 7; ++w) {
    const std::size_t len = std::strlen(row.names[w]);
    if (name.size() >= len && std::memcmp(name.data(), row.names[w], len) == 0) return w;
  }
  return std::nullopt;
}

constexpr std::size_t kLongestCode = 5;

// A code of up to five bytes, folded to lower case, with its length in the top byte.
constexpr uint64_t code_key(std::string_view s) {
  // Bytes fill the key from the bottom, so a text must stay under eight bytes to keep clear of the
  // length. The length tells "d" from "d" followed by a zero byte.
  uint64_t key = static_cast<uint64_t>(s.size()) << 56;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 'a' - 'A');
    key |= static_cast<uint64_t>(c) << (8 * i);
  }
  return key;
}

// Week-1 Monday of a calendar year.
int64_t week1_monday(int64_t year) {
  // Week 1 is the week that holds the year's first Thursday. With January 1 on Monday to Thursday
  // its Monday is that day or earlier, on Friday to Sunday it is the next one: January 1, 2021 is
  // a Friday (w = 5), so j + 1 - 5 + 7 is January 4.
  const int64_t j = jan1(year);
  const int w = j2day(j);
  return j + 1 - w + (w > 4 ? 7 : 0);
}

// Days 0 to 3 of a week go back to its start, days 4 to 6 on to the next. start must not be after
// d, or the remainder turns negative.
int64_t nearest_week_start(int64_t d, int64_t start) {
  const int64_t r = (d - start) % 7;
  return r < 4 ? d - r : d - r + 7;
}

int64_t round_iso_year(int64_t d, const Ymd& a) {
  const int64_t y = a.year;
  if (d < date2j(y, 7, 1)) return iso_year_start(a.year, a.month, a.day);
  // January 8 is never before the Monday of week 1, so this yields the start of ISO year y + 1
  // whichever weekday January 1 is.
  const int64_t i1 = iso_year_start(y + 1, 1, 8);
  const int64_t k = (d - jan1(y)) / 7 + 1;
  if (k < 52) return i1;

  // From week 52 on, counted in sevens from January 1, the result depends on the weekday of next
  // January 1 and on whether next year is a leap year. For 2018-12-31, i1 is that same day, w1 is
  // 2 and 2019 is no leap year, so the result is i2, 2019-12-30.
  const int64_t n = jan1(y + 1);
  const bool is_long = is_leap(y + 1);
  const bool sat = j2day(d) == 6;
  const int64_t i2 = iso_year_start(y + 2, 1, 8);
  const int w1 = j2day(n);
  if (i1 >= n && d >= n - 2 && sat) return is_long ? i2 : i1;
  if (i1 <= n && d >= i1 - 3) {
    const int64_t cmp = i1 < n ? i1 : i1 - 1;
    if (d >= cmp - 2 && !(w1 == 3 && is_long)) {
      if ((w1 < 4 && j2day(d) != 5 && !sat) || (w1 == 2 && sat && is_long)) return i2;
    }
  }
  return i1;
}

int64_t round_iso_week(int64_t d, const Ymd& a) {
  int64_t result = nearest_week_start(d, iso_year_start(a.year, a.month, a.day));
  const int64_t k = (d - jan1(a.year)) / 7 + 1;
  if (k >= 52) {
    const int64_t t = iso_year_start(a.year + 1, 1, 8);
    const int w = j2day(d);
    // When next year's week 1 starts on or after January 1, Friday to Sunday of the last week go
    // back to their own Monday. For 2010-12-31, a Friday, nearest_week_start gives 2011-01-03 and
    // this makes it 2010-12-27.
    if (t >= jan1(a.year + 1) && d > t - 7 && (w == 0 || w == 5 || w == 6)) result -= 7;
  }
  return result;
}

// Days on which rounding a timestamp skips the step that moves an afternoon to the next day.
bool without_noon_step(const Ymd& a, Unit unit) {
  // These are mostly the last days that round down. June 30 at 13:00, moved to July 1, would round
  // up to the next year; the 15th, moved to the 16th, would round up to the next month.
  switch (unit) {
    case Unit::year:
      return a.month == 6 && a.day == 30;
    case Unit::iso_year:
      if (a.month == 1 && a.day <= 7) return true;
      if (a.month == 6 && a.day == 30) return true;
      return a.month == 12 && a.day >= 28 &&
             (iso_year_start(a.year + 1, 1, 8) <= jan1(a.year + 1) || a.day >= 30);
    case Unit::quarter:
      return a.day == 15 && (a.month == 2 || a.month == 5 || a.month == 8 || a.month == 11);
    case Unit::week_of_year:
    case Unit::iso_week:
      return a.month == 12 && a.day == 31;
    case Unit::week_of_month:
      return a.day == days_of_month(a.year, a.month);
    case Unit::month:
      return a.day == 15;
    default:
      return false;
  }
}

// Carries minute 60 and hour 24 into the next hour and day.
TimeResult carried(int64_t jd, int hour, int minute, int second, bool recomputed) {
  // One carry per field is enough because round_time adds at most 1 to a field. Minutes go first,
  // so that 23:59:30 becomes 23:60, then 24:00, then 00:00 of the next day.
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  if (hour >= 24) {
    hour -= 24;
    ++jd;
  }
  return {jd, hour, minute, second, recomputed};
}

}  // namespace

bool is_leap(int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int days_of_month(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must precede the table access, which month - 1 would otherwise take out of bounds.
  if (month < 1 || month > 12) throw Error("22008", "date out of range");
  return kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// Floors the month into 1..12 and moves the year along, so month 13 is next January and month 0
// last December. The day is added as a plain offset from the first of the month, which lets it run
// past the month's end.
int64_t date2j(int64_t year, int month, int day) {
  const int64_t m0 = static_cast<int64_t>(month) - 1;
  const int64_t carry = floor_div(m0, 12);
  const auto m = static_cast<unsigned>(m0 - carry * 12 + 1);
  return days_from_civil(year + carry, m, 1) + (day - 1) + kUnixEpochJulian;
}

// Inverse of date2j, by the same March-based eras of 146097 days.
Ymd j2date(int64_t jd) {
  const int64_t z = jd - kUnixEpochJulian + 719468;
  const int64_t era = floor_div(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399; without the final term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const auto d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return {y, m, d};
}

// Julian day 0 is a Monday, hence the + 1. The remainder is negative for days before -1 and is
// lifted back into 0..6.
int j2day(int64_t jd) {
  int64_t w = (jd + 1) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

int64_t add_months(int64_t jd, int64_t months) {
  const Ymd a = j2date(jd);
  const bool was_last = a.day == days_of_month(a.year, a.month);
  // Months before year 0 follow the same proleptic calendar: floor division keeps every month
  // count on a real month instead of a month number of zero or less.
  const int64_t t = a.year * 12 + (a.month - 1) + months;
  // t counts months from January of year 0, so one month before that is t = -1: year -1, month 12.
  const int64_t y2 = floor_div(t, 12);
  const int m2 = static_cast<int>(t - y2 * 12) + 1;
  const int dim = days_of_month(y2, m2);
  // The end of a month sticks: February 28, 2023 plus one month is March 31, and January 31, 2023
  // plus one month is February 28.
  return date2j(y2, m2, (was_last || a.day > dim) ? dim : a.day);
}

int64_t last_day(int64_t jd) {
  const Ymd a = j2date(jd);
  // December asks for month 13, which date2j turns into January of the next year.
  return date2j(a.year, a.month + 1, 1) - 1;
}

double months_between(int64_t jd1, int64_t jd2) {
  const Ymd a = j2date(jd1);
  const Ymd b = j2date(jd2);
  const double whole = static_cast<double>((a.year - b.year) * 12 + (a.month - b.month));
  // Two month ends are whole months apart whatever their day numbers: March 31 less February 28,
  // 2023 is 1, not 1 + 3/31.
  if (a.day == days_of_month(a.year, a.month) && b.day == days_of_month(b.year, b.month))
    return whole;
  return whole + static_cast<double>(a.day - b.day) / 31;
}

double months_between(const Clock& t1, const Clock& t2) {
  const Ymd a = j2date(t1.jd);
  const Ymd b = j2date(t2.jd);
  const double whole = static_cast<double>((a.year - b.year) * 12 + (a.month - b.month));
  // On equal days of the month the time of day is ignored, so March 15 18:00 less February 15
  // 06:00 is exactly 1. The month-end case below ignores it too.
  if (a.day == b.day) return whole;
  if (a.day == days_of_month(a.year, a.month) && b.day == days_of_month(b.year, b.month))
    return whole;
  // May be negative, which takes part of a month off the whole count.
  const int64_t seconds = (t1.minute - t2.minute) * 60 + (t1.second - t2.second) +
                          (t1.hour - t2.hour) * 60 * 60 +
                          static_cast<int64_t>(a.day - b.day) * 60 * 60 * 24;
  return whole + static_cast<double>(seconds) / 3600 / 24 / 31;
}

int64_t next_day(int64_t jd, int weekday) {
  // k runs from -6 to 6 for a weekday in 0..6. Zero also gets the 7, so asking for the same
  // weekday gives the date a week later.
  const int k = weekday - j2day(jd);
  return jd + (k > 0 ? k : k + 7);
}

std::optional<int> day_of_name(std::string_view name, DayNameEncoding encoding,
                               int& remembered_row) {
  constexpr int kRows = static_cast<int>(std::size(kLocalisedDays));
  // The remembered row is tried first, before English and without comparing encodings. A miss
  // clears it, and only a localised match below sets it again.
  if (remembered_row >= 0 && remembered_row < kRows) {
    if (auto w = search_row(kLocalisedDays[remembered_row], name)) return w;
  }
  remembered_row = -1;
  if (name.size() >= 3 && name[0] != '\0') {
    for (int w = 0; w < 7; ++w) {
      // Only three letters count, so "Mond" means Monday while "Mo" matches nothing.
      if (ascii_iequal(name.substr(0, 3), std::string_view(kEnglishDays[w], 3))) return w;
    }
  }
  for (int row = 0; row < kRows; ++row) {
    if (kLocalisedDays[row].encoding != encoding) continue;
    if (auto w = search_row(kLocalisedDays[row], name)) {
      remembered_row = row;
      return w;
    }
  }
  return std::nullopt;
}

std::optional<Unit> unit_of_format(std::string_view format) {
  // Called once per row: fold the few bytes into one integer and let the switch search.
  if (format.empty() || format.size() > kLongestCode || format[0] == '\0') return std::nullopt;
  // The case keys are computed at compile time, so two codes with the same key would not compile.
  // The length test above keeps the text within what code_key can hold.
  switch (code_key(format)) {
    // clang-format off
    case code_key("y"): return Unit::year;
    case code_key("yy"): return Unit::year;
    case code_key("yyy"): return Unit::year;
    case code_key("yyyy"): return Unit::year;
    case code_key("year"): return Unit::year;
    case code_key("syyyy"): return Unit::year;
    case code_key("syear"): return Unit::year;
    case code_key("i"): return Unit::iso_year;
    case code_key("iy"): return Unit::iso_year;
    case code_key("iyy"): return Unit::iso_year;
    case code_key("iyyy"): return Unit::iso_year;
    case code_key("q"): return Unit::quarter;
    case code_key("ww"): return Unit::week_of_year;
    case code_key("iw"): return Unit::iso_week;
    case code_key("w"): return Unit::week_of_month;
    case code_key("day"): return Unit::week_sunday;
    case code_key("dy"): return Unit::week_sunday;
    case code_key("d"): return Unit::week_sunday;
    case code_key("month"): return Unit::month;
    case code_key("mon"): return Unit::month;
    case code_key("mm"): return Unit::month;
    case code_key("rm"): return Unit::month;
    case code_key("cc"): return Unit::century;
    case code_key("scc"): return Unit::century;
    case code_key("ddd"): return Unit::day;
    case code_key("dd"): return Unit::day;
    case code_key("j"): return Unit::day;
    case code_key("hh"): return Unit::hour;
    case code_key("hh12"): return Unit::hour;
    case code_key("hh24"): return Unit::hour;
    case code_key("mi"): return Unit::minute;
    // clang-format on
    default:
      return std::nullopt;
  }
}

int64_t iso_year_start(int64_t year, int month, int day) {
  const int64_t d = date2j(year, month, day);
  int64_t s = week1_monday(year);
  // Days before week 1 belong to the previous ISO year: 2021-01-01 lies before 2021-01-04, so its
  // year starts on 2019-12-30.
  if (d < s) s = week1_monday(year - 1);
  // Past week 52 the date may already be in the next ISO year, as 2018-12-31 is, but a year of 53
  // weeks keeps its own start.
  if ((d - s) / 7 + 1 > 52) {
    const int64_t next = week1_monday(year + 1);
    if (d >= next) s = next;
  }
  return s;
}

int64_t trunc_date(int64_t d, Unit unit) {
  const Ymd a = j2date(d);
  switch (unit) {
    case Unit::year:
      return jan1(a.year);
    case Unit::iso_year:
      return iso_year_start(a.year, a.month, a.day);
    case Unit::quarter:
      return date2j(a.year, ((a.month - 1) / 3) * 3 + 1, 1);
    case Unit::week_of_year:
      // Weeks run from January 1, so they begin on that day's weekday, not on a fixed one.
      return d - (d - jan1(a.year)) % 7;
    case Unit::iso_week:
      return d - (d - iso_year_start(a.year, a.month, a.day)) % 7;
    case Unit::week_of_month:
      return d - (d - date2j(a.year, a.month, 1)) % 7;
    case Unit::week_sunday:
      return d - j2day(d);
    case Unit::month:
      return date2j(a.year, a.month, 1);
    case Unit::century:
      // A century runs from year c*100+1 to (c+1)*100; before year 1 from -c*100-99 to -c*100.
      if (a.year > 0) return jan1(((a.year - 1) / 100) * 100 + 1);
      // Years 0 and -99 both give January 1 of -99; year -100 gives -199.
      return jan1(1 - ((100 - a.year) / 100) * 100);
    case Unit::day:
    case Unit::hour:
    case Unit::minute:
      return d;
  }
  return d;
}

int64_t round_date(int64_t d, Unit unit) {
  const Ymd a = j2date(d);
  switch (unit) {
    case Unit::year:
      return d >= date2j(a.year, 7, 1) ? jan1(a.year + 1) : jan1(a.year);
    case Unit::iso_year:
      return round_iso_year(d, a);
    case Unit::quarter: {
      const int q = ((a.month - 1) / 3) * 3;
      // The second half starts on the 16th of the quarter's middle month. In the last quarter q is
      // 9, so rounding up asks for month 13, next January.
      return d < date2j(a.year, q + 2, 16) ? date2j(a.year, q + 1, 1) : date2j(a.year, q + 4, 1);
    }
    case Unit::week_of_year:
      return nearest_week_start(d, jan1(a.year));
    case Unit::iso_week:
      return round_iso_week(d, a);
    case Unit::week_of_month:
      return nearest_week_start(d, date2j(a.year, a.month, 1));
    case Unit::week_sunday: {
      const int w = j2day(d);
      // Sunday to Wednesday go back to their Sunday, later days on to the next. For years up to 0
      // the branches below return a Friday instead.
      if (a.year > 0) return w < 4 ? d - w : d - w + 7;
      if (w == 0) return d - 2;
      if (w == 1) return d - 3;
      return d - w + 5;
    }
    case Unit::month:
      return d >= date2j(a.year, a.month, 16) ? date2j(a.year, a.month + 1, 1)
                                              : date2j(a.year, a.month, 1);
    case Unit::century: {
      // Division truncates toward zero, so years 0 to -99 have c = 0. Year 1949 rounds to 1901 and
      // 1950 to 2001; year -49 rounds to 1 and -50 to -99.
      const int64_t c = (a.year / 100) * 100;
      if (a.year > 0) return d < jan1(c + 50) ? jan1(c + 1) : jan1(c + 101);
      return d < jan1(c - 49) ? jan1(c - 99) : jan1(c + 1);
    }
    case Unit::day:
    case Unit::hour:
    case Unit::minute:
      return d;
  }
  return d;
}

TimeResult trunc_time(const Clock& t, Unit unit) {
  switch (unit) {
    case Unit::minute:
      return {t.jd, t.hour, t.minute, 0, false};
    case Unit::hour:
      return {t.jd, t.hour, 0, 0, false};
    default:
      // Every unit from the day up drops the time of day and reports the date as rebuilt, even
      // when the day number stays the same.
      return {trunc_date(t.jd, unit), 0, 0, 0, true};
  }
}

TimeResult round_time(const Clock& t, Unit unit) {
  switch (unit) {
    case Unit::minute:
      // Only the next smaller field decides: 10:29:59 rounds to 10:00 by the hour, because its
      // seconds are not looked at.
      return carried(t.jd, t.hour, t.minute + (t.second >= 30 ? 1 : 0), 0, false);
    case Unit::hour:
      return carried(t.jd, t.hour + (t.minute >= 30 ? 1 : 0), 0, 0, false);
    case Unit::day:
      return {t.jd + (t.hour >= 12 ? 1 : 0), 0, 0, 0, true};
    default: {
      int64_t d = t.jd;
      // An afternoon counts as the next day before the date is rounded, except on the days where
      // that would cross a rounding limit.
      if (t.hour >= 12 && !without_noon_step(j2date(d), unit)) ++d;
      return {round_date(d, unit), 0, 0, 0, true};
    }
  }
}

}  // namespace zimpra::core::calendar
