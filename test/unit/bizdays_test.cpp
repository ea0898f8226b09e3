/*
 * Tests business-day calendars on day numbers made from year, month and day. Each test that needs
 * a calendar builds its own, so no holidays or settings carry over. Easter dates are checked
 * against a second algorithm, walks against counts, and refused input by the SQLSTATE of the
 * thrown error.
 */
#include "core/bizdays.h"

#include <gtest/gtest.h>

namespace biz = zimpra::core::bizdays;
namespace cal = zimpra::core::calendar;

namespace {

int64_t jd(int64_t y, int m, int d) { return cal::date2j(y, m, d); }

// Easter Sunday by the anonymous Gregorian computus, independent of the formula under test.
int64_t computus(int64_t y) {
  const int64_t a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
  const int64_t f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
  const int64_t i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int64_t m = (a + 11 * h + 22 * l) / 451;
  // For 2024, h is 4, l is 5 and m is 0, so the sum is 123: 123 / 31 gives month 3, and 123 % 31 +
  // 1 gives day 31.
  const int month = static_cast<int>((h + l - 7 * m + 114) / 31);
  const int day = static_cast<int>((h + l - 7 * m + 114) % 31 + 1);
  return jd(y, month, day);
}

std::string sqlstate_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const zimpra::core::Error& e) {
    return e.sqlstate();
  }
  // No SQLSTATE equals this text, so a call that fails to throw also fails the comparison.
  return "none";
}

}  // namespace

TEST(Bizdays, EasterMatchesComputusEveryYear) {
  for (int64_t y = 1900; y <= 2099; ++y) EXPECT_EQ(biz::easter_sunday(y), computus(y)) << y;
}

TEST(Bizdays, EasterHolidaysInTheInitialState) {
  biz::Calendar c;
  for (int64_t y = 1900; y <= 2099; ++y) {
    const int64_t e = computus(y);
    EXPECT_FALSE(c.is_bizday(e - 2)) << y;
    EXPECT_FALSE(c.is_bizday(e + 1)) << y;
    EXPECT_TRUE(c.is_bizday(e - 3)) << y;  // Maundy Thursday
    EXPECT_TRUE(c.is_bizday(e + 2)) << y;  // the Tuesday after
  }
  EXPECT_EQ(sqlstate_of([&] { c.is_bizday(jd(2100, 3, 1)); }), "22008");
  EXPECT_EQ(sqlstate_of([&] { c.is_bizday(jd(1899, 4, 27)); }), "22008");
  EXPECT_TRUE(c.is_bizday(jd(2100, 5, 3)));  // outside March and April the years are free
}

// Walking n business days and counting them back agree for every start and distance.
TEST(Bizdays, AddAndCountAgree) {
  biz::Calendar c;
  c.default_holidays("germany");
  c.set_nonbizday_day(jd(2024, 7, 17), false);
  for (int64_t d = jd(2023, 12, 1); d < jd(2025, 2, 1); d += 3) {
    for (int n = 1; n <= 40; n += 7) {
      const int64_t fwd = c.add_bizdays(d, n);
      const int64_t back = c.add_bizdays(d, -n);
      EXPECT_TRUE(c.is_bizday(fwd));
      // The count includes both ends, so a start that is itself a business day is taken off:
      // Monday to Tuesday counts 2 for a walk of 1.
      EXPECT_EQ(c.bizdays_between(d, fwd) - (c.is_bizday(d) ? 1 : 0), n) << d << " " << n;
      EXPECT_EQ(c.bizdays_between(back, d) - (c.is_bizday(d) ? 1 : 0), n) << d << " " << -n;
    }
  }
}

TEST(Bizdays, WalksStopAtTheDateRange) {
  biz::Calendar c;
  // The Easter rules raise 22008 as well, for March and April outside 1900 to 2099. With them off,
  // that code can only come from the date range here.
  c.use_easter(false);
  c.use_great_friday(false);
  EXPECT_EQ(sqlstate_of([&] { c.add_bizdays(cal::kDateEndJulian - 3, 5); }), "22008");
  EXPECT_EQ(sqlstate_of([&] { c.add_bizdays(cal::kMinJulian + 2, -5); }), "22008");
  int checks = 0;
  // A static can be used without a capture, which keeps the lambda below convertible to a plain
  // function pointer.
  static int* counter = nullptr;
  counter = &checks;
  c.bizdays_between(jd(1, 1, 1), jd(3000, 1, 1), [] { ++*counter; });
  EXPECT_GT(checks, 10);
}

TEST(Bizdays, RegistrationLimitsAndErrors) {
  biz::Calendar c;
  for (int i = 0; i < biz::MAX_holidays; ++i) c.set_nonbizday_day(jd(2001, 1, 1) + i, true);
  EXPECT_EQ(sqlstate_of([&] { c.set_nonbizday_day(jd(2001, 6, 1), true); }), "54000");
  // the limit is tested before the duplicate
  EXPECT_EQ(sqlstate_of([&] { c.set_nonbizday_day(jd(2001, 1, 1), true); }), "54000");
  // Frees one slot, so the limit no longer hides the duplicate check.
  c.unset_nonbizday_day(jd(1999, 1, 5), true);  // the same day and month, any year
  EXPECT_EQ(sqlstate_of([&] { c.set_nonbizday_day(jd(2001, 1, 1), true); }), "42710");
  EXPECT_EQ(sqlstate_of([&] { c.unset_nonbizday_day(jd(2001, 12, 1), false); }), "42704");
  EXPECT_EQ(sqlstate_of([&] { c.set_nonbizday_dow("Mon"); }), "22007");
  for (const char* d : {"monday", "TUESDAY", "Wednesday", "thursday"}) c.set_nonbizday_dow(d);
  // Saturday and Sunday are off from the start, so Friday, bit 5 counting from Sunday as 0, is the
  // last business day left and cannot be given up.
  EXPECT_EQ(sqlstate_of([&] { c.set_nonbizday_dow("friday"); }), "22000");
  EXPECT_EQ(c.nonbizdays(), 0x7F & ~(1 << 5));
  EXPECT_EQ(sqlstate_of([&] { c.default_holidays("mars"); }), "22007");
  EXPECT_EQ(c.holiday_set(), -1);
  EXPECT_EQ(c.nonbizdays(), 0x7F & ~(1 << 5));  // the rest of the state is kept
}
