// Date input and format codes: day names in every encoding, round/trunc format codes, and the
// calendar arithmetic they lead to, over the server's whole date range.
#include <cstdint>
#include <string_view>

#include "core/calendar.h"
#include "core/error.h"
#include "fuzz_input.h"

namespace cal = zimpra::core::calendar;

namespace {

// One random day runs through functions that must agree with each other, so no expected dates are
// stored. Nothing here catches, so an exception out of any of these calls ends the run as a crash.
void check_arithmetic(zimpra::fuzz::Input& in) {
  const std::int64_t jd = in.in_range(cal::kMinJulian, cal::kDateEndJulian - 1);
  const cal::Ymd d = cal::j2date(jd);
  FUZZ_CHECK(d.month >= 1 && d.month <= 12 && d.day >= 1 &&
             d.day <= cal::days_of_month(d.year, d.month));
  // Converting to year, month and day and back must give the same day number.
  FUZZ_CHECK(cal::date2j(d.year, d.month, d.day) == jd);
  const int wd = static_cast<int>(in.in_range(0, 6));
  const std::int64_t next = cal::next_day(jd, wd);
  // The answer is strictly later than jd: if jd already falls on weekday wd, it must be jd + 7.
  FUZZ_CHECK(next > jd && next <= jd + 7 && cal::j2day(next) == wd);
  const std::int64_t last = cal::last_day(jd);
  const cal::Ymd l = cal::j2date(last);
  FUZZ_CHECK(last >= jd && l.year == d.year && l.month == d.month);
  // The callers pass 32-bit month counts.
  const std::int64_t months = in.in_range(INT32_MIN, INT32_MAX);
  const std::int64_t moved = cal::add_months(jd, months);
  const cal::Ymd m = cal::j2date(moved);
  // The day may grow only by landing on a month's end: 28 February plus one month passes as 28 or
  // 31 March, but not as 30 March.
  FUZZ_CHECK(m.day <= d.day || m.day == cal::days_of_month(m.year, m.month));
  (void)cal::months_between(moved, jd);
}

void check_format(std::string_view code, zimpra::fuzz::Input& in) {
  // An unknown code returns before anything is drawn, so check_arithmetic then reads the bytes
  // that would have been used here.
  const auto unit = cal::unit_of_format(code);
  if (!unit) return;
  const std::int64_t jd = in.in_range(cal::kMinJulian, cal::kDateEndJulian - 1);
  try {
    const std::int64_t t = cal::trunc_date(jd, *unit);
    FUZZ_CHECK(t <= jd);
    // A truncated day already starts its unit, so truncating again must not move it.
    FUZZ_CHECK(cal::trunc_date(t, *unit) == t);
    (void)cal::round_date(jd, *unit);
    const cal::Clock c{in.in_range(cal::kMinJulian, cal::kTimestampEndJulian - 1),
                       static_cast<int>(in.in_range(0, 23)), static_cast<int>(in.in_range(0, 59)),
                       static_cast<int>(in.in_range(0, 59))};
    const cal::TimeResult tt = cal::trunc_time(c, *unit);
    FUZZ_CHECK(tt.jd <= c.jd && tt.hour >= 0 && tt.hour <= 23 && tt.minute >= 0 && tt.minute <= 59);
    const cal::TimeResult rt = cal::round_time(c, *unit);
    // Unlike truncation, rounding may go past c.jd, so only the clock fields are bounded: 23:45
    // taken up to the hour must read 0, not 24.
    FUZZ_CHECK(rt.hour >= 0 && rt.hour <= 23 && rt.minute >= 0 && rt.minute <= 59);
  } catch (const zimpra::core::Error& e) {
    FUZZ_CHECK(zimpra::core::valid_sqlstate(e.sqlstate()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zimpra::fuzz::Input in(data, size);
  const auto mode = in.take<std::uint8_t>();
  const auto encoding = static_cast<cal::DayNameEncoding>(mode % 4);
  int remembered = static_cast<int>(in.in_range(-1, 15));
  const zimpra::fuzz::Exact text(in.bytes(256));
  const std::string_view s(text.data(), text.size());
  try {
    const auto day = cal::day_of_name(s, encoding, remembered);
    FUZZ_CHECK(!day || (*day >= 0 && *day <= 6));
  } catch (const zimpra::core::Error& e) {
    FUZZ_CHECK(zimpra::core::valid_sqlstate(e.sqlstate()));
  }
  check_format(s, in);
  check_arithmetic(in);
  return 0;
}
