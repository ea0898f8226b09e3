// The business-day calendar of the session (plvdate). The rules live in core/bizdays; this
// module keeps the session's calendar and moves dates between the server's type and Julian days.
#include "core/bizdays.h"
#include "pg/pg.h"

extern "C" {
#include "miscadmin.h"
#include "utils/date.h"
}

namespace biz = zimpra::core::bizdays;
namespace cal = zimpra::core::calendar;

namespace {

// One per process, as the session's calendar: plain data, so it needs no clean-up.
biz::Calendar session_calendar;

// Long walks (years of days) stay cancellable; a cancel comes back as a C++ exception.
void check_interrupts() {
  // CHECK_FOR_INTERRUPTS can raise a server error, which leaves by longjmp and would skip the C++
  // frames of the walk that called back here; pg_call turns it into an exception, so they unwind.
  zimpra::pg::pg_call([] { CHECK_FOR_INTERRUPTS(); });
}

// Infinite dates have no days to walk: the walk would never end.
int64_t jd_of_finite(DateADT d) {
  // Dates passed in go through this check, even where nothing is walked: infinity has no year or
  // month either.
  if (DATE_NOT_FINITE(d))
    ereport(ERROR, errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range"),
            errdetail("Business days are counted on finite dates only."));
  // Widened before the addition, so a date near the 32-bit limit cannot overflow. The server
  // counts days from 2000-01-01: date 0 becomes Julian day 2451545.
  return static_cast<int64_t>(d) + POSTGRES_EPOCH_JDATE;
}

// Inverse of jd_of_finite: 2451546 gives 1, which is 2000-01-02.
DateADT date_of_jd(int64_t jd) { return static_cast<DateADT>(jd - POSTGRES_EPOCH_JDATE); }

// The view owns nothing and has no terminating NUL: it points into the argument, or into its
// detoasted copy, and must not be kept beyond the call.
std::string_view name_arg(FunctionCallInfo fcinfo, int n) {
  return zimpra::pg::text_view(PG_GETARG_TEXT_PP(n));
}

}  // namespace

ZIMPRA_FUNCTION(plvdate_add_bizdays) {
  const DateADT d = PG_GETARG_DATEADT(0);
  const int32 n = PG_GETARG_INT32(1);
  // Returned before the finite check and the calendar: zero days leave an infinite date or a
  // non-business day as it is.
  if (n == 0) PG_RETURN_DATEADT(d);
  PG_RETURN_DATEADT(date_of_jd(session_calendar.add_bizdays(jd_of_finite(d), n, check_interrupts)));
}

ZIMPRA_FUNCTION(plvdate_next_bizday) {
  PG_RETURN_DATEADT(date_of_jd(
      session_calendar.add_bizdays(jd_of_finite(PG_GETARG_DATEADT(0)), 1, check_interrupts)));
}

ZIMPRA_FUNCTION(plvdate_prev_bizday) {
  // The same walk as plvdate_add_bizdays; the sign of the count gives the direction.
  PG_RETURN_DATEADT(date_of_jd(
      session_calendar.add_bizdays(jd_of_finite(PG_GETARG_DATEADT(0)), -1, check_interrupts)));
}

ZIMPRA_FUNCTION(plvdate_nearest_bizday) {
  PG_RETURN_DATEADT(date_of_jd(
      session_calendar.nearest_bizday(jd_of_finite(PG_GETARG_DATEADT(0)), check_interrupts)));
}

ZIMPRA_FUNCTION(plvdate_bizdays_between) {
  PG_RETURN_INT32(session_calendar.bizdays_between(
      jd_of_finite(PG_GETARG_DATEADT(0)), jd_of_finite(PG_GETARG_DATEADT(1)), check_interrupts));
}

ZIMPRA_FUNCTION(plvdate_isbizday) {
  PG_RETURN_BOOL(session_calendar.is_bizday(jd_of_finite(PG_GETARG_DATEADT(0))));
}

ZIMPRA_FUNCTION(plvdate_set_nonbizday_dow) {
  // Changes process memory only, as the other setters do: a rollback does not undo it, and it
  // affects later calls in this session alone.
  session_calendar.set_nonbizday_dow(name_arg(fcinfo, 0));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvdate_unset_nonbizday_dow) {
  session_calendar.unset_nonbizday_dow(name_arg(fcinfo, 0));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvdate_set_nonbizday_day) {
  session_calendar.set_nonbizday_day(jd_of_finite(PG_GETARG_DATEADT(0)), PG_GETARG_BOOL(1));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvdate_unset_nonbizday_day) {
  session_calendar.unset_nonbizday_day(jd_of_finite(PG_GETARG_DATEADT(0)), PG_GETARG_BOOL(1));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvdate_use_easter) {
  session_calendar.use_easter(PG_GETARG_BOOL(0));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvdate_using_easter) { PG_RETURN_BOOL(session_calendar.using_easter()); }

ZIMPRA_FUNCTION(plvdate_use_great_friday) {
  session_calendar.use_great_friday(PG_GETARG_BOOL(0));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvdate_using_great_friday) {
  PG_RETURN_BOOL(session_calendar.using_great_friday());
}

ZIMPRA_FUNCTION(plvdate_include_start) {
  session_calendar.include_start(PG_GETARG_BOOL(0));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvdate_including_start) { PG_RETURN_BOOL(session_calendar.including_start()); }

ZIMPRA_FUNCTION(plvdate_default_holidays) {
  session_calendar.default_holidays(name_arg(fcinfo, 0));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvdate_isleapyear) {
  const DateADT d = PG_GETARG_DATEADT(0);
  PG_RETURN_BOOL(cal::is_leap(cal::j2date(jd_of_finite(d)).year));
}

ZIMPRA_FUNCTION(plvdate_days_inmonth) {
  const cal::Ymd ymd = cal::j2date(jd_of_finite(PG_GETARG_DATEADT(0)));
  // The length is the distance between the firsts of two months: for February 2024, 2460371 -
  // 2460342 = 29. In December the month passed is 13, which date2j must take as January of the
  // next year.
  PG_RETURN_INT32(static_cast<int32>(cal::date2j(ymd.year, ymd.month + 1, 1) -
                                     cal::date2j(ymd.year, ymd.month, 1)));
}

// The caller gets a palloc'd copy, not a pointer to the constant itself.
ZIMPRA_FUNCTION(plvdate_version) { PG_RETURN_CSTRING(pstrdup(biz::kVersion)); }
