-- The business-day calendar of the session. Its state is the session's own and is not copied
-- to parallel workers: readers are PARALLEL RESTRICTED, writers UNSAFE.
CREATE SCHEMA plvdate;
GRANT USAGE ON SCHEMA plvdate TO PUBLIC;
COMMENT ON SCHEMA plvdate IS 'Business days: weekday masks, holidays, Easter rules';

CREATE FUNCTION plvdate.add_bizdays(day date, days integer)
RETURNS date
AS 'MODULE_PATHNAME', 'plvdate_add_bizdays'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.add_bizdays(date, integer) IS 'The date that many business days after (negative: before) the given day';

CREATE FUNCTION plvdate.nearest_bizday(day date)
RETURNS date
AS 'MODULE_PATHNAME', 'plvdate_nearest_bizday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.nearest_bizday(date) IS 'The nearer of the previous and the next business day (the previous on a tie)';

CREATE FUNCTION plvdate.next_bizday(day date)
RETURNS date
AS 'MODULE_PATHNAME', 'plvdate_next_bizday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.next_bizday(date) IS 'The first business day after the given day';

CREATE FUNCTION plvdate.prev_bizday(day date)
RETURNS date
AS 'MODULE_PATHNAME', 'plvdate_prev_bizday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.prev_bizday(date) IS 'The last business day before the given day';

CREATE FUNCTION plvdate.bizdays_between(day1 date, day2 date)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvdate_bizdays_between'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.bizdays_between(date, date) IS 'Business days from the earlier to the later day, both included unless include_start is off';

CREATE FUNCTION plvdate.isbizday(day date)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_isbizday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.isbizday(date) IS 'Whether the day is a business day';

CREATE FUNCTION plvdate.set_nonbizday(dow text)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_set_nonbizday_dow'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.set_nonbizday(text) IS 'Marks a weekday (full English name) as non-business';

CREATE FUNCTION plvdate.unset_nonbizday(dow text)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_unset_nonbizday_dow'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.unset_nonbizday(text) IS 'Marks a weekday (full English name) as business again';

CREATE FUNCTION plvdate.set_nonbizday(day date, repeat boolean DEFAULT false)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_set_nonbizday_day'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.set_nonbizday(date, boolean) IS 'Registers a holiday: yearly (day and month) when repeat, else one-off';

CREATE FUNCTION plvdate.unset_nonbizday(day date, repeat boolean DEFAULT false)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_unset_nonbizday_day'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.unset_nonbizday(date, boolean) IS 'Removes a registered yearly (repeat) or one-off holiday';

CREATE FUNCTION plvdate.use_easter(useit boolean DEFAULT true)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_use_easter'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.use_easter(boolean) IS 'Switches Easter Sunday and Easter Monday as holidays on or off';

CREATE FUNCTION plvdate.using_easter()
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_using_easter'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.using_easter() IS 'Whether Easter Sunday and Monday are holidays';

CREATE FUNCTION plvdate.use_great_friday(useit boolean DEFAULT true)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_use_great_friday'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.use_great_friday(boolean) IS 'Switches Good Friday as a holiday on or off';

CREATE FUNCTION plvdate.using_great_friday()
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_using_great_friday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.using_great_friday() IS 'Whether Good Friday is a holiday';

CREATE FUNCTION plvdate.include_start(include boolean DEFAULT true)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_include_start'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.include_start(boolean) IS 'Whether bizdays_between counts its start day';

CREATE FUNCTION plvdate.including_start()
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_including_start'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.including_start() IS 'Whether bizdays_between counts its start day';

CREATE FUNCTION plvdate.default_holidays(country text)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_default_holidays'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.default_holidays(text) IS 'Loads a predefined holiday set: czech, germany, poland, austria, slovakia, russia, gb, usa';

CREATE FUNCTION plvdate.isleapyear(day date)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_isleapyear'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvdate.isleapyear(date) IS 'Whether the year of the day is a leap year';

CREATE FUNCTION plvdate.days_inmonth(day date)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvdate_days_inmonth'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvdate.days_inmonth(date) IS 'The number of days of the month of the day';

CREATE FUNCTION plvdate.version()
RETURNS cstring
AS 'MODULE_PATHNAME', 'plvdate_version'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvdate.version() IS 'The version text of the business-day calendar';
