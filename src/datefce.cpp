// Date functions: month and weekday arithmetic, rounding and truncation by format code, date
// input, the current date-time and time zones. The calendar rules live in core/calendar; this
// module moves values between the server's types and Julian days and checks the types' ranges.
#include <cstdlib>

#include "core/calendar.h"
#include "zimpra.h"

extern "C" {
#include "access/xact.h"
#include "datatype/timestamp.h"
#include "mb/pg_wchar.h"
#include "pgtime.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/formatting.h"
#include "utils/guc_hooks.h"
#include "utils/timestamp.h"
}

namespace cal = zimpra::core::calendar;

namespace {

[[noreturn]] void date_out_of_range() {
  ereport(ERROR, errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range"));
  pg_unreachable();
}

[[noreturn]] void timestamp_out_of_range() {
  ereport(ERROR, errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range"));
  pg_unreachable();
}

inline int64_t jd_of(DateADT d) { return static_cast<int64_t>(d) + POSTGRES_EPOCH_JDATE; }

inline DateADT date_of_jd(int64_t jd) {
  if (jd < cal::kMinJulian || jd >= cal::kDateEndJulian) date_out_of_range();
  return static_cast<DateADT>(jd - POSTGRES_EPOCH_JDATE);
}

// A timestamp without zone split into day and time of day; the fraction goes to *fsec.
cal::Clock clock_of_timestamp(Timestamp ts, fsec_t* fsec) {
  int64_t days = ts / USECS_PER_DAY;
  int64_t rest = ts % USECS_PER_DAY;
  if (rest < 0) {
    rest += USECS_PER_DAY;
    --days;
  }
  const int64_t secs = rest / USECS_PER_SEC;
  if (fsec != nullptr) *fsec = static_cast<fsec_t>(rest % USECS_PER_SEC);
  return {days + POSTGRES_EPOCH_JDATE, static_cast<int>(secs / 3600),
          static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60)};
}

Timestamp timestamp_of_clock(int64_t jd, int hour, int minute, int second, fsec_t fsec) {
  if (jd < cal::kMinJulian || jd >= cal::kTimestampEndJulian) timestamp_out_of_range();
  const Timestamp ts = (jd - POSTGRES_EPOCH_JDATE) * USECS_PER_DAY +
                       ((hour * INT64CONST(60) + minute) * 60 + second) * USECS_PER_SEC + fsec;
  if (!IS_VALID_TIMESTAMP(ts)) timestamp_out_of_range();
  return ts;
}

// Local fields of a timestamptz in the session time zone, read afresh on every call so that a
// SET timezone takes effect at once.
struct LocalTime {
  pg_tm tm;
  fsec_t fsec;
  int offset;
};

LocalTime local_time_of(TimestampTz ts) {
  LocalTime lt{};
  if (timestamp2tm(ts, &lt.offset, &lt.tm, &lt.fsec, nullptr, nullptr) != 0)
    timestamp_out_of_range();
  return lt;
}

cal::Clock clock_of_local(const LocalTime& lt) {
  return {cal::date2j(lt.tm.tm_year, lt.tm.tm_mon, lt.tm.tm_mday), lt.tm.tm_hour, lt.tm.tm_min,
          lt.tm.tm_sec};
}

// Rebuilds a timestamptz from local fields; with recompute the zone offset is the one valid at
// the new local time, else the given one is kept. The range is checked on the instant, not on the
// local fields: near either end of the range a valid instant can have a local date outside it
// (294277-01-01 00:00 in Tokyo is 294276-12-31 15:00 UTC).
TimestampTz timestamptz_of_clock(int64_t jd, int hour, int minute, int second, fsec_t fsec,
                                 int offset, bool recompute) {
  if (jd < cal::kMinJulian - 1 || jd > cal::kTimestampEndJulian) timestamp_out_of_range();
  if (recompute) {
    const cal::Ymd a = cal::j2date(jd);
    pg_tm tm{};
    tm.tm_year = static_cast<int>(a.year);
    tm.tm_mon = a.month;
    tm.tm_mday = a.day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    offset = DetermineTimeZoneOffset(&tm, session_timezone);
  }
  // The offset counts seconds west of UTC; 128 bits hold the sum past either end.
  const __int128 local = static_cast<__int128>(jd - POSTGRES_EPOCH_JDATE) * USECS_PER_DAY +
                         ((hour * INT64CONST(60) + minute) * 60 + second) * USECS_PER_SEC + fsec;
  const __int128 instant = local + static_cast<__int128>(offset) * USECS_PER_SEC;
  if (instant < MIN_TIMESTAMP || instant >= END_TIMESTAMP) timestamp_out_of_range();
  return static_cast<TimestampTz>(instant);
}

cal::Unit unit_of_format_arg(FunctionCallInfo fcinfo, int argno) {
  const text* format = PG_GETARG_TEXT_PP(argno);
  const auto unit = cal::unit_of_format(zimpra::pg::text_view(format));
  if (!unit)
    ereport(ERROR, errcode(ERRCODE_INVALID_DATETIME_FORMAT),
            errmsg("invalid value for %s", "round/trunc format string"));
  return *unit;
}

[[noreturn]] void invalid_day_name() {
  ereport(ERROR, errcode(ERRCODE_INVALID_DATETIME_FORMAT),
          errmsg("invalid value for %s", "DAY/Day/day"));
  pg_unreachable();
}

// The localised day-name row that matched last in this process.
int remembered_day_row = -1;

cal::DayNameEncoding day_name_encoding() {
  switch (GetDatabaseEncoding()) {
    case PG_UTF8:
      return cal::DayNameEncoding::utf8;
    case PG_EUC_JP:
      return cal::DayNameEncoding::euc_jp;
    case PG_EUC_JIS_2004:
      return cal::DayNameEncoding::euc_jis_2004;
    default:
      return cal::DayNameEncoding::other;
  }
}

Datum months_to_numeric(double months) {
  return DirectFunctionCall1(float8_numeric, Float8GetDatum(months));
}

}  // namespace

// ---- Month and weekday arithmetic ----

ZIMPRA_FUNCTION(add_months) {
  const DateADT d = PG_GETARG_DATEADT(0);
  if (DATE_NOT_FINITE(d)) PG_RETURN_DATEADT(d);
  PG_RETURN_DATEADT(date_of_jd(cal::add_months(jd_of(d), PG_GETARG_INT32(1))));
}

ZIMPRA_FUNCTION(add_months_timestamp) {
  const Timestamp ts = PG_GETARG_TIMESTAMP(0);
  if (TIMESTAMP_NOT_FINITE(ts)) PG_RETURN_TIMESTAMP(ts);
  fsec_t fsec;
  const cal::Clock c = clock_of_timestamp(ts, &fsec);
  PG_RETURN_TIMESTAMP(timestamp_of_clock(cal::add_months(c.jd, PG_GETARG_INT32(1)), c.hour,
                                         c.minute, c.second, fsec));
}

ZIMPRA_FUNCTION(add_months_timestamptz) {
  const TimestampTz ts = PG_GETARG_TIMESTAMPTZ(0);
  if (TIMESTAMP_NOT_FINITE(ts)) PG_RETURN_TIMESTAMPTZ(ts);
  const LocalTime lt = local_time_of(ts);
  const cal::Clock c = clock_of_local(lt);
  PG_RETURN_TIMESTAMPTZ(timestamptz_of_clock(cal::add_months(c.jd, PG_GETARG_INT32(1)), c.hour,
                                             c.minute, c.second, lt.fsec, lt.offset, true));
}

ZIMPRA_FUNCTION(last_day) {
  const DateADT d = PG_GETARG_DATEADT(0);
  if (DATE_NOT_FINITE(d)) PG_RETURN_DATEADT(d);
  PG_RETURN_DATEADT(date_of_jd(cal::last_day(jd_of(d))));
}

ZIMPRA_FUNCTION(last_day_timestamp) {
  const Timestamp ts = PG_GETARG_TIMESTAMP(0);
  if (TIMESTAMP_NOT_FINITE(ts)) PG_RETURN_TIMESTAMP(ts);
  fsec_t fsec;
  const cal::Clock c = clock_of_timestamp(ts, &fsec);
  PG_RETURN_TIMESTAMP(timestamp_of_clock(cal::last_day(c.jd), c.hour, c.minute, c.second, fsec));
}

ZIMPRA_FUNCTION(last_day_timestamptz) {
  const TimestampTz ts = PG_GETARG_TIMESTAMPTZ(0);
  if (TIMESTAMP_NOT_FINITE(ts)) PG_RETURN_TIMESTAMPTZ(ts);
  const LocalTime lt = local_time_of(ts);
  const cal::Clock c = clock_of_local(lt);
  PG_RETURN_TIMESTAMPTZ(timestamptz_of_clock(cal::last_day(c.jd), c.hour, c.minute, c.second,
                                             lt.fsec, lt.offset, true));
}

ZIMPRA_FUNCTION(months_between) {
  const DateADT d1 = PG_GETARG_DATEADT(0);
  const DateADT d2 = PG_GETARG_DATEADT(1);
  if (DATE_NOT_FINITE(d1) || DATE_NOT_FINITE(d2)) date_out_of_range();
  PG_RETURN_DATUM(months_to_numeric(cal::months_between(jd_of(d1), jd_of(d2))));
}

ZIMPRA_FUNCTION(months_between_timestamp) {
  const Timestamp t1 = PG_GETARG_TIMESTAMP(0);
  const Timestamp t2 = PG_GETARG_TIMESTAMP(1);
  if (TIMESTAMP_NOT_FINITE(t1) || TIMESTAMP_NOT_FINITE(t2)) timestamp_out_of_range();
  PG_RETURN_DATUM(months_to_numeric(
      cal::months_between(clock_of_timestamp(t1, nullptr), clock_of_timestamp(t2, nullptr))));
}

ZIMPRA_FUNCTION(months_between_timestamptz) {
  const TimestampTz t1 = PG_GETARG_TIMESTAMPTZ(0);
  const TimestampTz t2 = PG_GETARG_TIMESTAMPTZ(1);
  if (TIMESTAMP_NOT_FINITE(t1) || TIMESTAMP_NOT_FINITE(t2)) timestamp_out_of_range();
  PG_RETURN_DATUM(months_to_numeric(
      cal::months_between(clock_of_local(local_time_of(t1)), clock_of_local(local_time_of(t2)))));
}

ZIMPRA_FUNCTION(next_day) {
  const DateADT d = PG_GETARG_DATEADT(0);
  const text* name = PG_GETARG_TEXT_PP(1);
  const auto w =
      cal::day_of_name(zimpra::pg::text_view(name), day_name_encoding(), remembered_day_row);
  if (!w) invalid_day_name();
  if (DATE_NOT_FINITE(d)) PG_RETURN_DATEADT(d);
  PG_RETURN_DATEADT(date_of_jd(cal::next_day(jd_of(d), *w)));
}

ZIMPRA_FUNCTION(next_day_by_index) {
  const DateADT d = PG_GETARG_DATEADT(0);
  const int32 i = PG_GETARG_INT32(1);
  if (i < 1 || i > 7) invalid_day_name();
  if (DATE_NOT_FINITE(d)) PG_RETURN_DATEADT(d);
  PG_RETURN_DATEADT(date_of_jd(cal::next_day(jd_of(d), i - 1)));
}

// ---- Rounding and truncation by format ----

ZIMPRA_FUNCTION(zimpra_date_trunc) {
  const DateADT d = PG_GETARG_DATEADT(0);
  const cal::Unit unit = unit_of_format_arg(fcinfo, 1);
  if (DATE_NOT_FINITE(d)) PG_RETURN_DATEADT(d);
  PG_RETURN_DATEADT(date_of_jd(cal::trunc_date(jd_of(d), unit)));
}

ZIMPRA_FUNCTION(zimpra_date_round) {
  const DateADT d = PG_GETARG_DATEADT(0);
  const cal::Unit unit = unit_of_format_arg(fcinfo, 1);
  if (DATE_NOT_FINITE(d)) PG_RETURN_DATEADT(d);
  PG_RETURN_DATEADT(date_of_jd(cal::round_date(jd_of(d), unit)));
}

static Datum timestamp_round_or_trunc(FunctionCallInfo fcinfo, bool round) {
  const Timestamp ts = PG_GETARG_TIMESTAMP(0);
  if (TIMESTAMP_NOT_FINITE(ts)) PG_RETURN_TIMESTAMP(ts);
  const cal::Unit unit = unit_of_format_arg(fcinfo, 1);
  const cal::Clock c = clock_of_timestamp(ts, nullptr);
  const cal::TimeResult r = round ? cal::round_time(c, unit) : cal::trunc_time(c, unit);
  PG_RETURN_TIMESTAMP(timestamp_of_clock(r.jd, r.hour, r.minute, r.second, 0));
}

ZIMPRA_FUNCTION(zimpra_timestamp_trunc) { return timestamp_round_or_trunc(fcinfo, false); }

ZIMPRA_FUNCTION(zimpra_timestamp_round) { return timestamp_round_or_trunc(fcinfo, true); }

static Datum timestamptz_round_or_trunc(FunctionCallInfo fcinfo, bool round) {
  const TimestampTz ts = PG_GETARG_TIMESTAMPTZ(0);
  if (TIMESTAMP_NOT_FINITE(ts)) PG_RETURN_TIMESTAMPTZ(ts);
  const cal::Unit unit = unit_of_format_arg(fcinfo, 1);
  const LocalTime lt = local_time_of(ts);
  const cal::Clock c = clock_of_local(lt);
  const cal::TimeResult r = round ? cal::round_time(c, unit) : cal::trunc_time(c, unit);
  PG_RETURN_TIMESTAMPTZ(
      timestamptz_of_clock(r.jd, r.hour, r.minute, r.second, 0, lt.offset, r.recomputed));
}

ZIMPRA_FUNCTION(zimpra_timestamptz_trunc) { return timestamptz_round_or_trunc(fcinfo, false); }

ZIMPRA_FUNCTION(zimpra_timestamptz_round) { return timestamptz_round_or_trunc(fcinfo, true); }

// ---- Date input, current date and time zones ----

// What a call site of to_date works out once from its format (or the setting's text): the
// format as text, whether it reads a zone of its own, whether it is J.
struct ToDateSite {
  zimpra::pg::SiteKey key;
  Datum format;
  bool has_tz;
  bool julian;
};

static const ToDateSite* to_date_site(FunctionCallInfo fcinfo, std::string_view format) {
  MemoryContext cxt;
  auto* site = zimpra::pg::site_cache<ToDateSite>(fcinfo, &cxt);
  if (site->key.matches(format)) return site;
  site->key.store(cxt, format);
  char* chars = static_cast<char*>(MemoryContextAlloc(cxt, format.size() + 1));
  memcpy(chars, format.data(), format.size());
  chars[format.size()] = '\0';
  site->has_tz = datetime_format_has_tz(chars);
  pfree(chars);
  if (DatumGetPointer(site->format) != nullptr) pfree(DatumGetPointer(site->format));
  MemoryContext old = MemoryContextSwitchTo(cxt);
  site->format = PointerGetDatum(zimpra::pg::make_text(format));
  MemoryContextSwitchTo(old);
  site->julian = format.size() == 1 && (format[0] == 'J' || format[0] == 'j');
  site->key.set = true;
  return site;
}

// The wall-clock time that a value and format give, as a timestamp without zone. to_timestamp
// makes an instant in the session time zone; read back there, a time in a daylight-saving gap
// (02:30 on the night clocks jump to 03:00) would move. So unless the format reads a zone of its
// own, the instant is made in UTC, where every wall-clock time exists once and an instant's
// count of microseconds is its wall-clock time's. TM-prefixed format codes need a collation, so
// the call's own (or the default) is passed on.
static Timestamp to_local_timestamp(FunctionCallInfo fcinfo, Datum value, const ToDateSite* site) {
  const Oid collation = zimpra::pg::collation_or_default(fcinfo);
  if (site->has_tz) {
    const Datum tz = DirectFunctionCall2Coll(to_timestamp, collation, value, site->format);
    return DatumGetTimestamp(DirectFunctionCall1(timestamptz_timestamp, tz));
  }
  static pg_tz* utc = nullptr;
  if (utc == nullptr) utc = pg_tzset("UTC");
  if (session_timezone == utc)
    return DatumGetTimestampTz(
        DirectFunctionCall2Coll(to_timestamp, collation, value, site->format));
  // Put back however the call ends: a server error comes back as a C++ exception here.
  struct ZoneRestore {
    pg_tz* saved;
    ~ZoneRestore() { session_timezone = saved; }
  } restore{session_timezone};
  session_timezone = utc;
  return zimpra::pg::pg_call([&] {
    return DatumGetTimestampTz(
        DirectFunctionCall2Coll(to_timestamp, collation, value, site->format));
  });
}

ZIMPRA_FUNCTION(zimpra_to_date) {
  text* value = PG_GETARG_TEXT_PP(0);
  if (VARSIZE_ANY_EXHDR(value) == 0) PG_RETURN_NULL();

  if (PG_NARGS() < 2) {
    if (zimpra_nls_date_format != nullptr && zimpra_nls_date_format[0] != '\0')
      PG_RETURN_TIMESTAMP(to_local_timestamp(fcinfo, PointerGetDatum(value),
                                             to_date_site(fcinfo, zimpra_nls_date_format)));
    PG_RETURN_DATUM(DirectFunctionCall3(timestamp_in, CStringGetDatum(text_to_cstring(value)),
                                        ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
  }

  // As a NUL-terminated string the value is empty when it starts with a zero byte.
  if (VARDATA_ANY(value)[0] == '\0') PG_RETURN_NULL();
  const ToDateSite* site = to_date_site(fcinfo, zimpra::pg::text_view(PG_GETARG_TEXT_PP(1)));
  const Timestamp result = to_local_timestamp(fcinfo, PointerGetDatum(value), site);
  if (!zimpra_dialect_compatibility_date_limit) PG_RETURN_TIMESTAMP(result);

  if (site->julian) {
    // strtoll saturates where atoi would overflow.
    const long long day = std::strtoll(text_to_cstring(value), nullptr, 10);
    if (day <= 2299160)
      ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
              errmsg("Dates before 1582-10-05 ('J2299159') cannot be verified due to a bug in "
                     "the dialect."));
    PG_RETURN_TIMESTAMP(result);
  }
  // 1100-03-01 00:00:00 as wall-clock time.
  const Timestamp earliest = (cal::date2j(1100, 3, 1) - POSTGRES_EPOCH_JDATE) * USECS_PER_DAY;
  if (result < earliest)
    ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
            errmsg("Dates before 1100-03-01 cannot be verified due to a bug in the dialect."));
  PG_RETURN_TIMESTAMP(result);
}

// The statement's start in the zone of zimpra.timezone, whole seconds.
ZIMPRA_FUNCTION(zimpra_sysdate) {
  pg_tz* zone = zimpra_timezone_tz != nullptr ? zimpra_timezone_tz : pg_tzset("GMT");
  pg_tm tm;
  fsec_t fsec;
  int offset;
  if (timestamp2tm(GetCurrentStatementStartTimestamp(), &offset, &tm, &fsec, nullptr, zone) != 0)
    timestamp_out_of_range();
  Timestamp local;
  if (tm2timestamp(&tm, fsec, nullptr, &local) != 0) timestamp_out_of_range();
  PG_RETURN_DATUM(DirectFunctionCall2(timestamp_scale, TimestampGetDatum(local), Int32GetDatum(0)));
}

ZIMPRA_FUNCTION(zimpra_sessiontimezone) {
  PG_RETURN_TEXT_P(zimpra::pg::make_text(show_timezone()));
}

ZIMPRA_FUNCTION(zimpra_dbtimezone) {
  PG_RETURN_TEXT_P(zimpra::pg::make_text(zimpra_timezone != nullptr ? zimpra_timezone : "GMT"));
}

// A timestamptz counts microseconds from 2000-01-01 00:00 UTC, so its UTC wall-clock time is the
// same count read as a timestamp.
ZIMPRA_FUNCTION(zimpra_sys_extract_utc) { PG_RETURN_TIMESTAMP(PG_GETARG_TIMESTAMPTZ(0)); }

ZIMPRA_FUNCTION(zimpra_sys_extract_utc_dialect_date) {
  PG_RETURN_TIMESTAMP(timestamp2timestamptz_opt_overflow(PG_GETARG_TIMESTAMP(0), nullptr));
}
