// The business-day calendar of one session: non-business weekdays, yearly and one-off holidays,
// the Easter rules and the predefined country sets, over Julian day numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/calendar.h"
#include "core/error.h"

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core::bizdays {

constexpr int MAX_holidays = 30;
constexpr int MAX_EXCEPTIONS = 50;

struct Holiday {
  uint8_t day;
  uint8_t month;
};

// Called every so many steps of a long walk, so that the caller can honour a cancel; it may
// throw, which ends the walk.
using InterruptCheck = void (*)();

class Calendar {
 public:
  // Whether jd is a business day; raises 22008 for an Easter-rule day outside 1900..2099.
  bool is_bizday(int64_t jd) const;
  // The date n business days after (n < 0: before) jd; jd itself never counts. 22008 when the
  // walk leaves the server's date range.
  int64_t add_bizdays(int64_t jd, int32_t n, InterruptCheck check = nullptr) const;
  // The nearer of the previous and next business day; the previous on a tie.
  int64_t nearest_bizday(int64_t jd, InterruptCheck check = nullptr) const;
  // Business days from the earlier to the later date, both included, less the start when
  // include start is off.
  int32_t bizdays_between(int64_t jd1, int64_t jd2, InterruptCheck check = nullptr) const;

  void set_nonbizday_dow(std::string_view day_name);
  void unset_nonbizday_dow(std::string_view day_name);
  void set_nonbizday_day(int64_t jd, bool repeat);
  void unset_nonbizday_day(int64_t jd, bool repeat);
  void default_holidays(std::string_view set_name);

  void use_easter(bool on) { use_easter_ = on; }
  bool using_easter() const { return use_easter_; }
  void use_great_friday(bool on) { use_great_friday_ = on; }
  bool using_great_friday() const { return use_great_friday_; }
  void include_start(bool on) { include_start_ = on; }
  bool including_start() const { return include_start_; }

  int holiday_set() const { return country_; }
  uint8_t nonbizdays() const { return nonbizdays_; }

 private:
  bool easter_holiday(int64_t jd, const calendar::Ymd& ymd) const;

  uint8_t nonbizdays_ = (1 << 0) | (1 << 6);  // Sunday and Saturday
  bool use_easter_ = true;
  bool use_great_friday_ = true;
  bool include_start_ = true;
  int country_ = -1;
  Holiday holidays_[MAX_holidays] = {};
  int holidays_count_ = 0;
  int64_t exceptions_[MAX_EXCEPTIONS] = {};
  int exceptions_count_ = 0;
};

// Easter Sunday of a Gregorian year from 1900 to 2099, as a Julian day.
int64_t easter_sunday(int64_t year);

constexpr const char* kVersion = "PostgreSQL PLVdate, version 3.7, October 2018";

}  // namespace zimpra::core::bizdays
