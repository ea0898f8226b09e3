// The calendar arithmetic against a deliberately naive model: a table of every day from 1880 to
// 2120 built by counting days one at a time, and the round/trunc units written from what they
// mean (nearest Monday, first day of the quarter, ...) by walking that table.
#include "core/calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"

namespace cal = zimpra::core::calendar;
using cal::Unit;

namespace {

struct MDate {
  int y, m, d;
  bool operator==(const MDate&) const = default;
};

bool mleap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int mdim(int y, int m) {
  if (m == 2) return mleap(y) ? 29 : 28;
  return (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
}

// Keeps one entry per day in calendar order, so a day number minus base_jd_ is an index into
// days_, and index_of turns a date back into that index. The trunc and round methods build on
// these two conversions and on weekday, and call nothing from the code under test.
class Model {
 public:
  // The range must hold every date the sweeps produce. Starting from 1900 to 2100, they move up to
  // 240 months either way, to 1880 and 2120, and the century of 1900 begins in 1801. The at()
  // lookups throw outside the table.
  static constexpr int kFirstYear = 1780, kLastYear = 2120;
  Model() {
    for (int y = kFirstYear; y <= kLastYear; ++y) {
      year_start_.push_back(static_cast<int>(days_.size()));
      for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= mdim(y, m); ++d) days_.push_back({y, m, d});
    }
    // Ties the table to the Julian day number of 2000-01-01. It has to follow the loop, because
    // index_of reads year_start_.
    base_jd_ = 2451545 - index_of({2000, 1, 1});
  }
  int64_t jd(MDate a) const { return base_jd_ + index_of(a); }
  MDate date(int64_t jd) const { return days_.at(static_cast<std::size_t>(jd - base_jd_)); }
  int64_t first_jd(int year) const { return jd({year, 1, 1}); }
  // 2000-01-01 was a Saturday.
  int weekday(int64_t jd) const { return static_cast<int>(((jd - 2451545) % 7 + 7 + 6) % 7); }
  bool is_last(MDate a) const { return a.d == mdim(a.y, a.m); }

  // ISO weeks start on Monday; an ISO year is the year of its weeks' Thursdays.
  int64_t monday_on_or_before(int64_t j) const {
    while (weekday(j) != 1) --j;
    return j;
  }
  // The Thursday is three days after the Monday. For Friday 2021-01-01 the Monday is 2020-12-28
  // and the Thursday 2020-12-31, so the ISO year is 2020.
  int iso_year(int64_t j) const { return date(monday_on_or_before(j) + 3).y; }
  // January 4 lies in the first ISO week of its year. In 2020 it is a Saturday, so the ISO year
  // starts on 2019-12-30; in 2021 it is a Monday and is the start itself.
  int64_t iso_start_of(int iso_y) const { return monday_on_or_before(jd({iso_y, 1, 4})); }

  // Returns j itself when it already falls on w, otherwise goes back at most six days.
  int64_t back_to_weekday(int64_t j, int w) const {
    while (weekday(j) != w) --j;
    return j;
  }
  int64_t nearest_weekday(int64_t j, int w) const {
    const int64_t back = back_to_weekday(j, w);
    // Seven is odd, so there are no ties: 0 to 3 days past the weekday goes back, 4 to 6 goes
    // forward. With Monday as the target, Thursday goes back and Friday forward.
    return j - back < 4 ? back : back + 7;
  }

  int64_t trunc(int64_t j, Unit u) const {
    const MDate a = date(j);
    switch (u) {
      case Unit::year:
        return jd({a.y, 1, 1});
      case Unit::iso_year:
        return iso_start_of(iso_year(j));
      case Unit::quarter:
        // Takes the month back by 0, 1 or 2 to the first of its quarter: for November, 11 - 10 % 3
        // is 10.
        return jd({a.y, a.m - (a.m - 1) % 3, 1});
      case Unit::week_of_year:
        // Weeks here start on the weekday of January 1. The walk cannot leave the year, since
        // January 1 itself has that weekday. 2021 began on a Friday, so January 7 goes to January
        // 1 and January 8 stays.
        return back_to_weekday(j, weekday(jd({a.y, 1, 1})));
      case Unit::iso_week:
        return monday_on_or_before(j);
      case Unit::week_of_month:
        return back_to_weekday(j, weekday(jd({a.y, a.m, 1})));
      case Unit::week_sunday:
        return back_to_weekday(j, 0);
      case Unit::month:
        return jd({a.y, a.m, 1});
      case Unit::century: {
        // Centuries start in years ending in 01, so 2000 walks down to 1901 while 2001 stays.
        int c = a.y;
        while (c % 100 != 1) --c;
        return jd({c, 1, 1});
      }
      // Day, hour and minute leave the day as it is; the time of day is no part of this model.
      default:
        return j;
    }
  }

  // Looks only at the year and month, so a caller may pass any day.
  int64_t next_month_start(MDate a) const {
    return a.m == 12 ? jd({a.y + 1, 1, 1}) : jd({a.y, a.m + 1, 1});
  }

  int64_t round(int64_t j, Unit u) const {
    const MDate a = date(j);
    switch (u) {
      case Unit::year:
        return a.m >= 7 ? jd({a.y + 1, 1, 1}) : jd({a.y, 1, 1});
      case Unit::quarter: {
        const int first = a.m - (a.m - 1) % 3;
        // A quarter turns on the 16th of its middle month. For 2021-11-16 first is 10, the date
        // counts as late, and the month after December gives 2022-01-01.
        const bool late = a.m > first + 1 || (a.m == first + 1 && a.d >= 16);
        return late ? next_month_start({a.y, first + 2, 1}) : jd({a.y, first, 1});
      }
      case Unit::week_of_year:
        return nearest_weekday(j, weekday(jd({a.y, 1, 1})));
      case Unit::week_of_month:
        // The result can fall in the next month only after a 28-day February: 2021-02-28 is six
        // days past the 22nd and goes forward to March 1. In longer months the 29th starts a new
        // week and is at most two days back.
        return nearest_weekday(j, weekday(jd({a.y, a.m, 1})));
      case Unit::week_sunday:
        return nearest_weekday(j, 0);
      case Unit::month:
        return a.d >= 16 ? next_month_start(a) : jd({a.y, a.m, 1});
      case Unit::century: {
        // Unlike in trunc, a year divisible by 100 is grouped with the years after it: 2000 gives
        // 2001, as does 2049, while 2050 gives 2101.
        const int c = a.y - a.y % 100;
        return a.y % 100 < 50 ? jd({c + 1, 1, 1}) : jd({c + 101, 1, 1});
      }
      case Unit::iso_week: {
        // Nearest Monday, except that the last days of a year do not round into a week that
        // starts on or after January 1 of the next year when that is an ISO-year start.
        int64_t r = nearest_weekday(j, 1);
        const int64_t next_start = iso_start_of(a.y + 1);
        const int w = weekday(j);
        // Friday 2021-12-31 is nearest to Monday 2022-01-03, which starts ISO year 2022, so it is
        // taken back to 2021-12-27. Saturday 2022-01-01 belongs to the new year, fails the week
        // test and does go to January 3.
        if ((j - first_jd(a.y)) / 7 + 1 >= 52 && next_start >= first_jd(a.y + 1) &&
            j > next_start - 7 && (w == 0 || w == 5 || w == 6))
          r -= 7;
        return r;
      }
      case Unit::iso_year: {
        // The first half of the year goes back to the start of the ISO year the date lies in,
        // which for 2021-01-01 is 2019-12-30.
        if (a.m < 7) return iso_start_of(iso_year(j));
        const int64_t i1 = iso_start_of(a.y + 1);
        // Counts plain blocks of seven days from January 1, not ISO weeks. Dates before block 52
        // take the next ISO year; only the last days of December reach the special cases below.
        if ((j - first_jd(a.y)) / 7 + 1 < 52) return i1;
        const int64_t n = first_jd(a.y + 1);
        const bool is_long = mleap(a.y + 1), sat = weekday(j) == 6;
        const int64_t i2 = iso_start_of(a.y + 2);
        const int w1 = weekday(n);
        // Saturday 2023-12-30 is followed by leap year 2024, so it skips a whole ISO year to
        // 2024-12-30. Saturday 2022-12-31 comes before a common year and gives 2023-01-02.
        if (i1 >= n && j >= n - 2 && sat) return is_long ? i2 : i1;
        if (i1 <= n && j >= i1 - 3) {
          // Moves the opening of the window: two days before the ISO start when that lies in
          // December, three days before when it is January 1 itself.
          const int64_t cmp = i1 < n ? i1 : i1 - 1;
          // Tuesday 2024-12-31 comes before a common year that starts on a Wednesday, so it goes
          // on to 2025-12-29. Before leap year 2020, which also starts on a Wednesday, 2019-12-31
          // stays with 2019-12-30.
          if (j >= cmp - 2 && !(w1 == 3 && is_long) &&
              ((w1 < 4 && weekday(j) != 5 && !sat) || (w1 == 2 && sat && is_long)))
            return i2;
        }
        return i1;
      }
      default:
        return j;
    }
  }

 private:
  // The day is added without a check, so a day past the end of the month runs on into the next
  // one; a year outside the table throws.
  int index_of(MDate a) const {
    int i = year_start_.at(static_cast<std::size_t>(a.y - kFirstYear));
    for (int m = 1; m < a.m; ++m) i += mdim(a.y, m);
    return i + a.d - 1;
  }
  std::vector<MDate> days_;
  // Index in days_ of January 1 of each year, which saves index_of from counting through earlier
  // years.
  std::vector<int> year_start_;
  int64_t base_jd_ = 0;
};

const Model& model() {
  // Built on first use and then shared by the tests. It is const, so no test can change what
  // another one sees.
  static const Model m;
  return m;
}

int64_t sweep_first() { return model().first_jd(1900); }
// The end is exclusive: the sweeps run through 2100-12-31.
int64_t sweep_end() { return model().first_jd(2101); }

MDate as_mdate(const cal::Ymd& a) { return {static_cast<int>(a.year), a.month, a.day}; }

// Mixed case, since the lookup ignores case. The sweeps ask unit_of_format for the unit and hand
// it to both sides, so they test the arithmetic; the table in FormatCodes tests which unit a code
// stands for.
const char* const kAllCodes[] = {"Y",   "Yy",  "Yyy",   "Yyyy", "Year", "Syyyy", "syear", "I",
                                 "Iy",  "Iyy", "Iyyy",  "Q",    "Ww",   "Iw",    "W",     "Day",
                                 "Dy",  "D",   "Month", "Mon",  "Mm",   "Rm",    "Cc",    "Scc",
                                 "Ddd", "Dd",  "J",     "Hh",   "Hh12", "Hh24",  "Mi"};

}  // namespace

TEST(Calendar, DayNumbersMatchTheModel) {
  const Model& m = model();
  for (int64_t j = m.first_jd(Model::kFirstYear); j <= m.jd({Model::kLastYear, 12, 31}); ++j) {
    const MDate a = m.date(j);
    // ASSERT rather than EXPECT, so that one wrong formula stops at the first bad day and does not
    // report every later one.
    ASSERT_EQ(cal::date2j(a.y, a.m, a.d), j);
    ASSERT_EQ(as_mdate(cal::j2date(j)), a) << j;
    ASSERT_EQ(cal::j2day(j), m.weekday(j)) << j;
  }
}

TEST(Calendar, DayNumbersAtTheTypeLimits) {
  // Years are counted with a year 0, so 4714 BC is written as -4713.
  EXPECT_EQ(as_mdate(cal::j2date(0)), (MDate{-4713, 11, 24}));
  // The end constants are exclusive: each is the first day that its type no longer holds.
  EXPECT_EQ(cal::date2j(5874898, 1, 1), cal::kDateEndJulian);
  EXPECT_EQ(cal::date2j(294277, 1, 1), cal::kTimestampEndJulian);
  EXPECT_EQ(cal::date2j(2000, 1, 1), cal::kEpochJulian);
  // Month 13 and a day past the month's end carry over into the next year or month and are not
  // refused.
  EXPECT_EQ(cal::date2j(2020, 13, 1), cal::date2j(2021, 1, 1));
  EXPECT_EQ(cal::date2j(2021, 2, 29), cal::date2j(2021, 3, 1));
  // Round trips far outside the model, across year 0 and beyond the date type.
  for (int64_t j = -400000000; j < 4000000000; j += 9973) {
    const cal::Ymd a = cal::j2date(j);
    ASSERT_EQ(cal::date2j(a.year, a.month, a.day), j);
    // Weekdays must keep their period of seven for negative day numbers too, where a plain % would
    // give negative remainders.
    ASSERT_EQ(cal::j2day(j + 7), cal::j2day(j));
  }
}

TEST(Calendar, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(cal::is_leap(2000));
  EXPECT_FALSE(cal::is_leap(1900));
  // Year 0 is divisible by 400 and so a leap year; -100 is divisible by 100 but not by 400 and is
  // none.
  EXPECT_TRUE(cal::is_leap(0));
  EXPECT_TRUE(cal::is_leap(-4));
  EXPECT_FALSE(cal::is_leap(-100));
  EXPECT_EQ(cal::days_of_month(2000, 2), 29);
  EXPECT_EQ(cal::days_of_month(1900, 2), 28);
  for (int bad : {0, 13, -1}) {
    try {
      cal::days_of_month(2000, bad);
      // Reached only when no error was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << bad;
    } catch (const zimpra::core::Error& e) {
      EXPECT_STREQ(e.sqlstate(), "22008");
      EXPECT_EQ(e.message(), "date out of range");
    }
  }
}

TEST(Calendar, AddMonthsSweep) {
  const Model& m = model();
  for (int64_t j = sweep_first(); j < sweep_end(); ++j) {
    const MDate a = m.date(j);
    for (int n = -240; n <= 240; ++n) {
      // Steps one month at a time, so that the expected value does not rest on the division and
      // remainder a direct formula would need.
      int y = a.y, mo = a.m;
      for (int k = 0; k < n; ++k)
        if (++mo == 13) mo = 1, ++y;
      for (int k = 0; k > n; --k)
        if (--mo == 0) mo = 12, --y;
      // A month's last day stays a last day, so 2021-02-28 plus one month is March 31. Any other
      // day keeps its number unless the target month is too short: 2021-01-30 gives February 28.
      const int day = (m.is_last(a) || a.d > mdim(y, mo)) ? mdim(y, mo) : a.d;
      ASSERT_EQ(cal::add_months(j, n), m.jd({y, mo, day}))
          << a.y << '-' << a.m << '-' << a.d << " + " << n;
    }
  }
}

TEST(Calendar, AddMonthsExamplesAndFarOffsets) {
  auto am = [](int y, int m, int d, int64_t n) {
    return as_mdate(cal::j2date(cal::add_months(cal::date2j(y, m, d), n)));
  };
  EXPECT_EQ(am(2021, 1, 31, 1), (MDate{2021, 2, 28}));
  EXPECT_EQ(am(2020, 2, 29, 12), (MDate{2021, 2, 28}));
  EXPECT_EQ(am(2021, 2, 28, 1), (MDate{2021, 3, 31}));
  EXPECT_EQ(am(2021, 4, 30, -1), (MDate{2021, 3, 31}));
  EXPECT_EQ(am(2021, 4, 30, 0), (MDate{2021, 4, 30}));
  // Before year 0 the months run on: one month before January of year 0 is December of -1.
  EXPECT_EQ(am(0, 1, 15, -1), (MDate{-1, 12, 15}));
  EXPECT_EQ(am(0, 1, 15, -12), (MDate{-1, 1, 15}));
  EXPECT_EQ(am(-4713, 11, 24, 1), (MDate{-4713, 12, 24}));
  // 64-bit month counts: no wrap for counts that leave the date type far behind.
  const auto far = [](int64_t n) {
    return cal::j2date(cal::add_months(cal::date2j(2000, 1, 31), n));
  };
  // January 2000 is month 24000 counted from January of year 0, so the year is the sum divided by
  // 12 and the month the remainder plus 1, here August.
  EXPECT_EQ(far(2147483647LL).year, (24000 + 2147483647LL) / 12);
  EXPECT_EQ(far(2147483647LL).month, (24000 + 2147483647LL) % 12 + 1);
  // Division truncates toward zero and the sum is no multiple of 12, so subtracting 1 gives the
  // floor. The month is May, and January 31 as a last day lands on the 31st.
  EXPECT_EQ(far(-2147483648LL).year, (24000 - 2147483648LL) / 12 - 1);
  EXPECT_EQ(far(-2147483648LL).day, 31);
}

TEST(Calendar, LastDayAndNextDaySweep) {
  const Model& m = model();
  for (int64_t j = sweep_first(); j < sweep_end(); ++j) {
    const MDate a = m.date(j);
    ASSERT_EQ(cal::last_day(j), m.jd({a.y, a.m, mdim(a.y, a.m)}));
    for (int w = 0; w < 7; ++w) {
      // The search starts on the day after, so asking for the weekday that j already has gives a
      // date seven days later.
      int64_t expect = j + 1;
      while (m.weekday(expect) != w) ++expect;
      ASSERT_EQ(cal::next_day(j, w), expect);
    }
  }
}

TEST(Calendar, MonthsBetweenDates) {
  const Model& m = model();
  const int64_t from = m.first_jd(1999), to = m.first_jd(2002);
  for (int64_t j1 = from; j1 < to; ++j1) {
    for (int64_t j2 = from; j2 < to; j2 += 13) {
      const MDate a = m.date(j1), b = m.date(j2);
      const double whole = (a.y - b.y) * 12 + (a.m - b.m);
      // The day difference is divided by 31 whatever the months' lengths. Two month ends count as
      // whole months, so March 31 against February 28 is exactly 1, but March 30 against February
      // 28 is 1 + 2/31.
      const double expect = (m.is_last(a) && m.is_last(b)) ? whole : whole + (a.d - b.d) / 31.0;
      ASSERT_DOUBLE_EQ(cal::months_between(j1, j2), expect);
    }
  }
  auto mb = [](MDate a, MDate b) {
    return cal::months_between(cal::date2j(a.y, a.m, a.d), cal::date2j(b.y, b.m, b.d));
  };
  EXPECT_EQ(mb({2021, 3, 31}, {2021, 2, 28}), 1.0);
  EXPECT_DOUBLE_EQ(mb({2021, 3, 30}, {2021, 2, 28}), 1.0 + 2.0 / 31);
  EXPECT_EQ(mb({2021, 1, 1}, {2021, 3, 1}), -2.0);
}

TEST(Calendar, MonthsBetweenTimestamps) {
  auto clock = [](int y, int mo, int d, int h, int mi, int s) {
    return cal::Clock{cal::date2j(y, mo, d), h, mi, s};
  };
  // With equal days of the month the clock times are ignored, and the 22 hours between them add
  // nothing.
  EXPECT_EQ(cal::months_between(clock(2021, 3, 15, 23, 0, 0), clock(2021, 1, 15, 1, 0, 0)), 2.0);
  EXPECT_DOUBLE_EQ(cal::months_between(clock(2021, 2, 16, 12, 0, 0), clock(2021, 2, 15, 0, 0, 0)),
                   1.5 / 31);
  // The same holds when both dates are month ends, even though the days are 31 and 28.
  EXPECT_EQ(cal::months_between(clock(2021, 3, 31, 10, 0, 0), clock(2021, 2, 28, 0, 0, 0)), 1.0);
  // The months differ by 1 and the days by 1 - 28 = -27; the one second is added before the
  // division by 31, so the result is well below 1.
  EXPECT_DOUBLE_EQ(cal::months_between(clock(2021, 3, 1, 0, 0, 1), clock(2021, 2, 28, 0, 0, 0)),
                   1.0 + (-27 * 86400 + 1) / 86400.0 / 31);
}

TEST(Calendar, DayNames) {
  using E = cal::DayNameEncoding;
  struct Case {
    const char* name;
    E encoding;
    int weekday;  // -1: not a day name
  };
  // English names match on their first three letters in any case, so Monat counts as Monday while
  // Mo is too short. Other names depend on the encoding: the same bytes match under utf8 and not
  // under other, longer text may follow, and a cut-off character matches nothing.
  const Case cases[] = {
      {"monday", E::other, 1},
      {"MON", E::other, 1},
      {"Mondays", E::other, 1},
      {"Monat", E::other, 1},
      {"sUn", E::other, 0},
      {"saturday", E::other, 6},
      {"Mo", E::other, -1},
      {"", E::other, -1},
      {"xyz", E::other, -1},
      {"\xE6\xB0\xB4", E::utf8, 3},
      {"\xE6\xB0\xB4\xE6\x9B\x9C\xE6\x97\xA5", E::utf8, 3},
      {"\xE6\xB0\xB4", E::other, -1},
      {"\xE6\xB0", E::utf8, -1},
      {"\xBF\xE5", E::euc_jp, 3},
      {"\xC5\xDA", E::euc_jis_2004, 6},
      {"\xBF\xE5", E::utf8, -1},
  };
  for (const Case& c : cases) {
    int row = -1;
    const auto w = cal::day_of_name(c.name, c.encoding, row);
    EXPECT_EQ(w.value_or(-1), c.weekday) << c.name;
  }
  // A text with a zero byte in front is no English name.
  int row = -1;
  // The explicit length keeps the zero byte in the text; without it the literal would arrive as an
  // empty string.
  EXPECT_FALSE(cal::day_of_name(std::string_view("\0mon", 4), E::other, row).has_value());

  // The row that matched is remembered and searched first; a miss forgets it.
  row = -1;
  // Day names of the same row leave its index in place. An English name is found outside those
  // rows, so it sets the index back to -1.
  EXPECT_EQ(cal::day_of_name("\xE9\x87\x91", E::utf8, row).value_or(-1), 5);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(cal::day_of_name("\xE6\x9C\x88", E::utf8, row).value_or(-1), 1);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(cal::day_of_name("tue", E::utf8, row).value_or(-1), 2);
  EXPECT_EQ(row, -1);
}

TEST(Calendar, FormatCodes) {
  struct Case {
    const char* format;
    std::optional<Unit> unit;
  };
  const Case cases[] = {
      {"YYYY", Unit::year},     {"yyyy", Unit::year},       {"SYEAR", Unit::year},
      {"IYYY", Unit::iso_year}, {"q", Unit::quarter},       {"WW", Unit::week_of_year},
      {"IW", Unit::iso_week},   {"w", Unit::week_of_month}, {"DY", Unit::week_sunday},
      {"RM", Unit::month},      {"SCC", Unit::century},     {"j", Unit::day},
      {"HH24", Unit::hour},     {"mi", Unit::minute},       {"YYYYY", std::nullopt},
      {"yyyy ", std::nullopt},  {"", std::nullopt},         {"M", std::nullopt},
      {"HH25", std::nullopt},   {"\xC3\xBF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cal::unit_of_format(c.format), c.unit) << c.format;
  EXPECT_FALSE(cal::unit_of_format(std::string_view("\0", 1)).has_value());
  // Y alone is a valid code, so this fails if the lookup stops at the zero byte and ignores the
  // length.
  EXPECT_FALSE(cal::unit_of_format(std::string_view("Y\0", 2)).has_value());
  for (const char* code : kAllCodes) EXPECT_TRUE(cal::unit_of_format(code).has_value()) << code;
}

TEST(Calendar, IsoYearStart) {
  const Model& m = model();
  for (int64_t j = sweep_first(); j < sweep_end(); ++j) {
    const cal::Ymd a = cal::j2date(j);
    ASSERT_EQ(cal::iso_year_start(a.year, a.month, a.day), m.iso_start_of(m.iso_year(j))) << j;
  }
}

TEST(Calendar, RoundAndTruncSweep) {
  const Model& m = model();
  // The years start on every weekday and include leap years. 1900, 1901, 2000 and 2001 lie where a
  // century is truncated differently, 1949, 1950, 2049 and 2050 where it rounds differently.
  const int years[] = {1900, 1901, 1949, 1950, 1999, 2000, 2001, 2004, 2009, 2010, 2015, 2016, 2020,
                       2021, 2022, 2023, 2024, 2026, 2027, 2028, 2032, 2037, 2049, 2050, 2100};
  for (const char* code : kAllCodes) {
    const Unit u = *cal::unit_of_format(code);
    for (int y : years) {
      for (int64_t j = m.first_jd(y); j < m.first_jd(y + 1); ++j) {
        ASSERT_EQ(cal::trunc_date(j, u), m.trunc(j, u)) << code << " trunc " << j;
        ASSERT_EQ(cal::round_date(j, u), m.round(j, u)) << code << " round " << j;
      }
    }
  }
}

TEST(Calendar, RoundAndTruncExamples) {
  auto d = [](int y, int mo, int dd) { return cal::date2j(y, mo, dd); };
  struct Case {
    const char* format;
    bool round;
    int64_t in, out;
  };
  // Centuries turn at different points on the two sides of year 1. 2050, the 50th year of its
  // century, rounds up to 2101, while -50, the 50th year of -99 to 0, goes back to -99 and only
  // -49 goes up to 1.
  const Case cases[] = {
      {"YYYY", true, d(2021, 6, 30), d(2021, 1, 1)},
      {"YYYY", true, d(2021, 7, 1), d(2022, 1, 1)},
      {"Q", true, d(2021, 2, 15), d(2021, 1, 1)},
      {"Q", true, d(2021, 2, 16), d(2021, 4, 1)},
      {"Q", true, d(2021, 11, 16), d(2022, 1, 1)},
      {"MM", true, d(2021, 3, 15), d(2021, 3, 1)},
      {"MM", true, d(2021, 3, 16), d(2021, 4, 1)},
      {"CC", false, d(2000, 6, 1), d(1901, 1, 1)},
      {"CC", false, d(2000, 1, 1), d(1901, 1, 1)},
      {"CC", false, d(2001, 1, 1), d(2001, 1, 1)},
      {"CC", false, d(1999, 6, 1), d(1901, 1, 1)},
      {"CC", true, d(2049, 12, 31), d(2001, 1, 1)},
      {"CC", true, d(2050, 1, 1), d(2101, 1, 1)},
      {"CC", true, d(2000, 6, 1), d(2001, 1, 1)},
      {"IYYY", false, d(2021, 1, 1), d(2019, 12, 30)},
      {"IW", false, d(2021, 1, 1), d(2020, 12, 28)},
      // Before year 1 the centuries are -99..0, -199..-100, ...
      {"CC", false, d(0, 6, 1), d(-99, 1, 1)},
      {"CC", false, d(-99, 6, 1), d(-99, 1, 1)},
      {"CC", false, d(-100, 6, 1), d(-199, 1, 1)},
      {"CC", true, d(-50, 6, 1), d(-99, 1, 1)},
      {"CC", true, d(-49, 6, 1), d(1, 1, 1)},
      {"CC", true, d(-150, 6, 1), d(-199, 1, 1)},
  };
  for (const Case& c : cases) {
    const Unit u = *cal::unit_of_format(c.format);
    const int64_t got = c.round ? cal::round_date(c.in, u) : cal::trunc_date(c.in, u);
    EXPECT_EQ(got, c.out) << c.format << (c.round ? " round " : " trunc ") << c.in;
  }
  // A truncation never moves a date forward, whatever the year.
  for (int64_t j = cal::date2j(-1000, 1, 1); j < cal::date2j(3000, 1, 1); j += 17)
    for (const char* code : kAllCodes) ASSERT_LE(cal::trunc_date(j, *cal::unit_of_format(code)), j);
}

TEST(Calendar, TimestampFieldRules) {
  auto at = [](int y, int mo, int d, int h, int mi, int s) {
    return cal::Clock{cal::date2j(y, mo, d), h, mi, s};
  };
  // The flag is compared as well: units of a day or longer set it and zero the time, while hour
  // and minute leave it false even when the carry moves the date.
  auto same = [](const cal::TimeResult& r, const cal::Clock& c, bool recomputed) {
    return r.jd == c.jd && r.hour == c.hour && r.minute == c.minute && r.second == c.second &&
           r.recomputed == recomputed;
  };
  auto u = [](const char* f) { return *cal::unit_of_format(f); };
  // June 30 skips the noon step. Rounded as the next day, July 1, it would give 2022.
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 6, 30, 23, 0, 0), u("YYYY")), at(2021, 1, 1, 0, 0, 0), true));
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 3, 15, 12, 0, 0), u("MM")), at(2021, 3, 1, 0, 0, 0), true));
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 3, 16, 0, 0, 0), u("MM")), at(2021, 4, 1, 0, 0, 0), true));
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 3, 14, 12, 0, 0), u("MM")), at(2021, 3, 1, 0, 0, 0), true));
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 6, 30, 12, 0, 0), u("YYYY")), at(2021, 1, 1, 0, 0, 0), true));
  // Minute 45 rounds hour 23 up to 24, which must become hour 0 of the following day.
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 5, 5, 23, 45, 10), u("HH")), at(2021, 5, 6, 0, 0, 0), false));
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 5, 5, 12, 34, 30), u("MI")), at(2021, 5, 5, 12, 35, 0), false));
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 5, 5, 12, 34, 29), u("MI")), at(2021, 5, 5, 12, 34, 0), false));
  // The carry from second 30 runs through minute, hour, day, month and year.
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 12, 31, 23, 59, 30), u("MI")), at(2022, 1, 1, 0, 0, 0), false));
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 5, 5, 12, 0, 0), u("DD")), at(2021, 5, 6, 0, 0, 0), true));
  EXPECT_TRUE(
      same(cal::round_time(at(2021, 5, 5, 11, 59, 59), u("DD")), at(2021, 5, 5, 0, 0, 0), true));
  EXPECT_TRUE(
      same(cal::trunc_time(at(2021, 5, 5, 13, 14, 15), u("HH")), at(2021, 5, 5, 13, 0, 0), false));
  EXPECT_TRUE(
      same(cal::trunc_time(at(2021, 5, 5, 13, 14, 15), u("MI")), at(2021, 5, 5, 13, 14, 0), false));
  EXPECT_TRUE(
      same(cal::trunc_time(at(2021, 5, 5, 13, 14, 15), u("DD")), at(2021, 5, 5, 0, 0, 0), true));
  EXPECT_TRUE(
      same(cal::trunc_time(at(2021, 5, 5, 13, 14, 15), u("Q")), at(2021, 4, 1, 0, 0, 0), true));

  // Before noon a timestamp rounds like its date; from noon on like the next day, except on the
  // days that skip the noon step.
  const Model& m = model();
  for (const char* code : kAllCodes) {
    const Unit unit = u(code);
    // These three units follow the clock directly and are covered by the examples above.
    if (unit == Unit::day || unit == Unit::hour || unit == Unit::minute) continue;
    for (int y : {2020, 2021, 2022, 2026}) {
      for (int64_t j = m.first_jd(y); j < m.first_jd(y + 1); ++j) {
        const MDate a = m.date(j);
        // The last second before noon, so together with the noon check below both sides of the
        // boundary are tested.
        ASSERT_EQ(cal::round_time({j, 11, 59, 59}, unit).jd, m.round(j, unit));
        bool skip = false;
        switch (unit) {
          case Unit::year:
            skip = a.m == 6 && a.d == 30;
            break;
          case Unit::iso_year:
            // Late December skips from the 28th when the next ISO year starts by January 1,
            // otherwise from the 30th. ISO year 2022 starts on January 3, so in 2021 the skip
            // begins on December 30.
            skip = (a.m == 1 && a.d <= 7) || (a.m == 6 && a.d == 30) ||
                   (a.m == 12 && a.d >= 28 &&
                    (m.iso_start_of(y + 1) <= m.first_jd(y + 1) || a.d >= 30));
            break;
          case Unit::quarter:
            // The 15th of February, May, August and November: one day on, the 16th, would already
            // round up to the next quarter.
            skip = a.d == 15 && a.m % 3 == 2;
            break;
          case Unit::week_of_year:
          case Unit::iso_week:
            // The next day is January 1, which belongs to a new year and, for week_of_year, to
            // weeks that start on another weekday.
            skip = a.m == 12 && a.d == 31;
            break;
          case Unit::week_of_month:
            // The next day opens a new month, whose weeks are counted from the weekday of its own
            // first day.
            skip = m.is_last(a);
            break;
          case Unit::month:
            skip = a.d == 15;
            break;
          // week_sunday and century have no exception, so from noon on they follow the next day
          // throughout.
          default:
            break;
        }
        // On a skipped day noon changes nothing: 2021-03-15 12:00 by month rounds as March 15 to
        // March 1, where March 16 would give April 1.
        ASSERT_EQ(cal::round_time({j, 12, 0, 0}, unit).jd, m.round(skip ? j : j + 1, unit))
            << code << ' ' << a.y << '-' << a.m << '-' << a.d;
      }
    }
  }
}
