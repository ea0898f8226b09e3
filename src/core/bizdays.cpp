/*
 * Decides which days are working days and walks or counts them over Julian day numbers. is_bizday
 * puts a day through four tests: a weekday mask, a sorted list of single dates, the Easter rules,
 * and a sorted list of day-and-month holidays. The walks of add_bizdays, nearest_bizday and
 * bizdays_between rest on it. The registration methods edit that state and keep both lists sorted,
 * since the lookups are binary searches; default_holidays replaces the state with a country's row
 * from a fixed table.
 */
#include "core/bizdays.h"

#include <algorithm>
#include <iterator>

namespace zimpra::core::bizdays {

namespace {

using calendar::ascii_iequal;

// default_holidays copies a row without sorting it, so days out of order here would break the
// binary search in is_bizday. A row's position matters too: it becomes country_, and
// easter_holiday singles out row 0.
struct HolidaySet {
  const char* name;
  bool easter;
  bool great_friday;
  int count;
  Holiday days[MAX_holidays];  // (day, month), sorted by month, then day
};

constexpr uint8_t kWeekend = (1 << 0) | (1 << 6);

// One row a country, as the calendars are usually written down.
// clang-format off
const HolidaySet kHolidaySets[] = {
    {"Czech", true, true, 11,
     {{1, 1}, {1, 5}, {8, 5}, {5, 7}, {6, 7}, {28, 9}, {28, 10}, {17, 11}, {24, 12}, {25, 12},
      {26, 12}}},
    {"Germany", true, true, 9,
     {{1, 1}, {1, 5}, {25, 5}, {4, 6}, {5, 6}, {15, 8}, {3, 10}, {25, 12}, {26, 12}}},
    {"Poland", true, false, 9,
     {{1, 1}, {1, 5}, {3, 5}, {15, 6}, {15, 8}, {1, 11}, {11, 11}, {25, 12}, {26, 12}}},
    {"Austria", true, false, 13,
     {{1, 1}, {6, 1}, {1, 5}, {25, 5}, {4, 6}, {5, 6}, {15, 6}, {15, 8}, {26, 10}, {1, 11},
      {8, 12}, {25, 12}, {26, 12}}},
    {"Slovakia", true, true, 13,
     {{1, 1}, {6, 1}, {1, 5}, {8, 5}, {5, 7}, {29, 8}, {1, 9}, {15, 9}, {1, 11}, {17, 11},
      {24, 12}, {25, 12}, {26, 12}}},
    {"Russia", false, false, 12,
     {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {7, 1}, {23, 2}, {8, 3}, {1, 5}, {9, 5}, {12, 6},
      {4, 11}}},
    {"Gb", true, true, 7, {{1, 1}, {2, 1}, {1, 5}, {29, 5}, {28, 8}, {25, 12}, {26, 12}}},
    {"Usa", false, false, 10,
     {{1, 1}, {16, 1}, {20, 2}, {29, 5}, {4, 7}, {4, 9}, {9, 10}, {11, 11}, {23, 11}, {25, 12}}},
};
// clang-format on

bool holiday_less(const Holiday& a, const Holiday& b) {
  return a.month != b.month ? a.month < b.month : a.day < b.day;
}

bool holiday_equal(const Holiday& a, const Holiday& b) {
  return a.month == b.month && a.day == b.day;
}

[[noreturn]] void registration_error(const char* sqlstate, const char* detail,
                                     const char* hint = "") {
  throw Error(sqlstate, "nonbizday registration error", detail, hint);
}

// The index becomes a bit number in nonbizdays_, which is_bizday tests with calendar::j2day, so
// both must number the weekdays alike. An unknown name raises an error.
int weekday_of_name(std::string_view name) {
  for (int i = 0; i < 7; ++i)
    if (ascii_iequal(name, calendar::kEnglishDays[i])) return i;
  throw Error("22007", "invalid value for DAY/Day/day");
}

[[noreturn]] void out_of_range() { throw Error("22008", "date out of range"); }

// Days walked between two calls of the caller's check, so that a long walk can be interrupted
// without paying for a call on every day.
constexpr int kCheckEvery = 1 << 16;

}  // namespace

// Counts days from March 1 as 1. p is the spring full moon, and e the first Sunday strictly after
// it: w is 0 when p is itself a Sunday, which gives a full week's step. For 2025, a = 11, p = 44,
// w = 0 and e = 51, so April 20. Leap years enter as year / 4 with no century correction, hence
// the year limits in easter_holiday.
int64_t easter_sunday(int64_t year) {
  const int64_t a = year % 19;
  int64_t p = ((234 - 11 * a) % 30) + 21;
  if (p > 48) p -= 1;
  const int64_t w = (year + year / 4 + p + 1) % 7;
  const int64_t e = p - w + 7;
  return e <= 31 ? calendar::date2j(year, 3, static_cast<int>(e))
                 : calendar::date2j(year, 4, static_cast<int>(e - 31));
}

bool Calendar::easter_holiday(int64_t jd, const calendar::Ymd& ymd) const {
  // Easter falls between March 22 and April 25, so Good Friday and Easter Monday stay within these
  // two months. Leaving early also means that a year outside the limits raises the error only for
  // days in March and April.
  if ((!use_easter_ && !use_great_friday_) || (ymd.month != 3 && ymd.month != 4)) return false;
  if (ymd.year < 1900 || ymd.year > 2099)
    throw Error("22008", "date is out of range",
                "Easter is defined only for years between 1900 and 2099");
  const int64_t easter = easter_sunday(ymd.year);
  if (use_easter_ && (jd == easter || jd == easter + 1)) return true;
  // The Czech set knows Good Friday only from 2016 on.
  if (use_great_friday_ && jd == easter - 2) return country_ != 0 || ymd.year >= 2016;
  return false;
}

bool Calendar::is_bizday(int64_t jd) const {
  if (nonbizdays_ & (1 << calendar::j2day(jd))) return false;
  if (std::binary_search(exceptions_, exceptions_ + exceptions_count_, jd)) return false;
  const calendar::Ymd ymd = calendar::j2date(jd);
  if (easter_holiday(jd, ymd)) return false;
  const Holiday h{static_cast<uint8_t>(ymd.day), static_cast<uint8_t>(ymd.month)};
  return !std::binary_search(holidays_, holidays_ + holidays_count_, h, holiday_less);
}

// The start day is not counted, and a nonzero n ends on a working day; n = 0 returns jd even if it
// is a holiday. With only Saturday and Sunday off, Friday plus 1 passes both with left still 1 and
// stops on Monday. Running off the date range raises an error, which also bounds the loop.
int64_t Calendar::add_bizdays(int64_t jd, int32_t n, InterruptCheck check) const {
  const int step = n > 0 ? 1 : -1;
  int64_t left = n;  // 64 bits: -n of the most negative n does not fit in 32
  int steps = 0;
  while (left != 0) {
    jd += step;
    if (jd < calendar::kMinJulian || jd >= calendar::kDateEndJulian) out_of_range();
    if (is_bizday(jd)) left -= step;
    if (check != nullptr && ++steps == kCheckEvery) {
      steps = 0;
      check();
    }
  }
  return jd;
}

// jd itself is no candidate, and a tie goes to the earlier day. With a plain weekend, Saturday
// gives Friday (1 day against 2) and Sunday gives Monday.
int64_t Calendar::nearest_bizday(int64_t jd, InterruptCheck check) const {
  const int64_t prev = add_bizdays(jd, -1, check);
  const int64_t next = add_bizdays(jd, 1, check);
  return jd - prev > next - jd ? next : prev;
}

// Both ends are included and their order does not matter, so the result is not negative. Monday to
// Friday without holidays gives 5, or 4 when include_start_ is off; a first day that is not a
// working day was not counted, so nothing is taken off for it.
int32_t Calendar::bizdays_between(int64_t jd1, int64_t jd2, InterruptCheck check) const {
  const int64_t first = std::min(jd1, jd2);
  const int64_t last = std::max(jd1, jd2);
  int64_t count = 0;
  int steps = 0;
  for (int64_t d = first; d <= last; ++d) {
    if (is_bizday(d)) ++count;
    if (check != nullptr && ++steps == kCheckEvery) {
      steps = 0;
      check();
    }
  }
  if (count > 0 && !include_start_ && is_bizday(first)) --count;
  return static_cast<int32_t>(count);  // the date range holds fewer than 2^31 days
}

void Calendar::set_nonbizday_dow(std::string_view day_name) {
  // Built aside and stored only after the check, so a refused call leaves the mask as it was. 0x7F
  // is all seven weekdays off.
  const uint8_t mask = static_cast<uint8_t>(nonbizdays_ | (1 << weekday_of_name(day_name)));
  if (mask == 0x7F)
    registration_error("22000", "Constraint violation.", "One day in week have to be bizday.");
  nonbizdays_ = mask;
}

void Calendar::unset_nonbizday_dow(std::string_view day_name) {
  nonbizdays_ = static_cast<uint8_t>(nonbizdays_ & ~(1 << weekday_of_name(day_name)));
}

// A repeated day keeps only day and month and so recurs yearly (February 29 just in leap years);
// otherwise the exact Julian day is stored. Room is checked before duplicates, so a full list
// reports that first.
void Calendar::set_nonbizday_day(int64_t jd, bool repeat) {
  if (repeat) {
    if (holidays_count_ == MAX_holidays)
      registration_error("54000", "Too much registered nonbizdays.",
                         "Increase MAX_holidays in 'plvdate'.");
    const calendar::Ymd ymd = calendar::j2date(jd);
    const Holiday h{static_cast<uint8_t>(ymd.day), static_cast<uint8_t>(ymd.month)};
    if (std::binary_search(holidays_, holidays_ + holidays_count_, h, holiday_less))
      registration_error("42710", "Date is registered.");
    holidays_[holidays_count_++] = h;
    std::sort(holidays_, holidays_ + holidays_count_, holiday_less);
  } else {
    if (exceptions_count_ == MAX_EXCEPTIONS)
      registration_error("54000", "Too much registered nonrepeated nonbizdays.",
                         "Increase MAX_EXCEPTIONS in 'plvdate'.");
    if (std::binary_search(exceptions_, exceptions_ + exceptions_count_, jd))
      registration_error("42710", "Date is registered.");
    exceptions_[exceptions_count_++] = jd;
    std::sort(exceptions_, exceptions_ + exceptions_count_);
  }
}

void Calendar::unset_nonbizday_day(int64_t jd, bool repeat) {
  if (repeat) {
    const calendar::Ymd ymd = calendar::j2date(jd);
    const Holiday h{static_cast<uint8_t>(ymd.day), static_cast<uint8_t>(ymd.month)};
    Holiday* end = holidays_ + holidays_count_;
    Holiday* found =
        std::find_if(holidays_, end, [&](const Holiday& x) { return holiday_equal(x, h); });
    if (found != end) {
      // Closing the gap keeps the remaining entries in order, so no new sort is needed.
      std::copy(found + 1, end, found);
      --holidays_count_;
      return;
    }
  } else {
    int64_t* end = exceptions_ + exceptions_count_;
    int64_t* found = std::find(exceptions_, end, jd);
    if (found != end) {
      std::copy(found + 1, end, found);
      --exceptions_count_;
      return;
    }
  }
  throw Error("42704", "nonbizday unregistration error", "Nonbizday not found.");
}

void Calendar::default_holidays(std::string_view set_name) {
  country_ = -1;
  for (int i = 0; i < static_cast<int>(std::size(kHolidaySets)); ++i) {
    if (!ascii_iequal(set_name, kHolidaySets[i].name)) continue;
    const HolidaySet& set = kHolidaySets[i];
    country_ = i;
    // Dates registered earlier, single or repeated, are dropped, and the weekdays off return to
    // the weekend; include_start_ keeps its value.
    exceptions_count_ = 0;
    nonbizdays_ = kWeekend;
    use_easter_ = set.easter;
    use_great_friday_ = set.great_friday;
    std::copy(set.days, set.days + set.count, holidays_);
    holidays_count_ = set.count;
    return;
  }
  throw Error("22007", "invalid value for STATE/State/state");
}

}  // namespace zimpra::core::bizdays
