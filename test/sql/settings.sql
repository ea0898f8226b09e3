-- The settings: defaults, accepted values and rejections that keep the old value.
SELECT name, setting, short_desc, vartype, context, enumvals
FROM pg_settings WHERE name LIKE 'zimpra.%' ORDER BY name;

SELECT current_setting('zimpra.nls_date_format') IS NULL OR current_setting('zimpra.nls_date_format') = '' AS unset;

-- sys_guid_source: case-insensitive names, stored in lower case; others rejected
SET zimpra.sys_guid_source = 'UUID_Generate_V1MC';
SHOW zimpra.sys_guid_source;
SET zimpra.sys_guid_source = 'uuid_generate_v4';
SHOW zimpra.sys_guid_source;
SET zimpra.sys_guid_source = 'Gen_Random_UUID';
SHOW zimpra.sys_guid_source;
SET zimpra.sys_guid_source = 'uuid_generate_v3';
SHOW zimpra.sys_guid_source;

-- timezone: what the server's TimeZone accepts, canonicalised the same way
SET zimpra.timezone = 'europe/prague';
SHOW zimpra.timezone;
SET zimpra.timezone = 'Mars/Olympus';
SHOW zimpra.timezone;

SET zimpra.using_substring_zero_width_in_substr = 'zimpra';
SHOW zimpra.using_substring_zero_width_in_substr;
SET zimpra.using_substring_zero_width_in_substr = 'unknown_mode';
SHOW zimpra.using_substring_zero_width_in_substr;

SET zimpra.dialect_compatibility_date_limit = off;
SET zimpra.varchar2_null_safe_concat = 'maybe';

-- umask: octal, at most four digits; the empty string is accepted
CREATE FUNCTION pg_temp.try_set(name text, value text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  detail text;
BEGIN
  PERFORM set_config(name, value, false);
  RETURN 'accepted: ' || current_setting(name);
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS detail = PG_EXCEPTION_DETAIL;
  RETURN SQLSTATE || ' ' || SQLERRM || coalesce(' / ' || nullif(detail, ''), '');
END
$$;
SELECT v, pg_temp.try_set('zimpra.umask', v)
FROM (VALUES ('0022'), ('7777'), (''), ('8'), ('00777'), ('0x1'), ('12345'), ('1238')) AS t(v);
SHOW zimpra.umask;

-- a plain user needs the privileges of zimpra_set_umask
CREATE ROLE regress_zimpra_plain;
SET ROLE regress_zimpra_plain;
SELECT pg_temp.try_set('zimpra.umask', '0022') AS without_role;
RESET ROLE;
GRANT zimpra_set_umask TO regress_zimpra_plain;
SET ROLE regress_zimpra_plain;
SELECT pg_temp.try_set('zimpra.umask', '0027') AS with_role;
RESET ROLE;
DROP ROLE regress_zimpra_plain;

-- names under the reserved prefix that the library does not define
SET zimpra.no_such_setting = 1;
SELECT pg_temp.try_set('zimpra.timezone', 'UTC') AS still_settable;
