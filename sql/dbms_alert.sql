-- Alerts: named events that sessions register for, signal inside a transaction and receive once
-- that transaction has committed. Registrations and pending alerts are shared and the signals of
-- a transaction belong to the backend process, so every function is VOLATILE and PARALLEL UNSAFE,
-- but for the two that touch nothing (PARALLEL RESTRICTED).
CREATE SCHEMA dbms_alert;
GRANT USAGE ON SCHEMA dbms_alert TO PUBLIC;
COMMENT ON SCHEMA dbms_alert IS 'Alerts signalled at commit and received by registered sessions';

CREATE FUNCTION dbms_alert.register(name text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_register'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.register(text)
  IS 'Registers the session for an alert: it receives the alert''s signals committed from now on';

CREATE FUNCTION dbms_alert.remove(name text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_remove'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.remove(text)
  IS 'Unregisters the session from an alert and discards its pending signals of it';

CREATE FUNCTION dbms_alert.removeall()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_removeall'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.removeall()
  IS 'Unregisters the session from every alert and discards all its pending signals';

CREATE FUNCTION dbms_alert.signal(name text, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_signal'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.signal(text, text)
  IS 'Signals an alert with a message (or NULL); registered sessions receive it when the transaction commits';

CREATE FUNCTION dbms_alert.waitany(timeout integer, OUT name text, OUT message text,
                                   OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_alert_waitany'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.waitany(integer)
  IS 'Waits up to timeout seconds (NULL: 86400000) for the oldest pending alert of any registered name; status 1 on time-out';

CREATE FUNCTION dbms_alert.waitany(OUT name text, OUT message text, OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_alert_waitany_maxwait'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.waitany()
  IS 'Waits up to 86400000 seconds for the oldest pending alert of any registered name';

CREATE FUNCTION dbms_alert.waitone(name text, timeout integer, OUT message text,
                                   OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_alert_waitone'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.waitone(text, integer)
  IS 'Waits up to timeout seconds (NULL: 86400000) for the oldest pending signal of one alert; status 1 on time-out';

CREATE FUNCTION dbms_alert.waitone(name text, OUT message text, OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_alert_waitone_maxwait'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.waitone(text)
  IS 'Waits up to 86400000 seconds for the oldest pending signal of one alert';

CREATE FUNCTION dbms_alert.set_defaults(sensitivity numeric)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_set_defaults'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_alert.set_defaults(numeric)
  IS 'Not supported: always raises feature not supported';

CREATE FUNCTION dbms_alert.defered_signal()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_defered_signal'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_alert.defered_signal() IS 'Does nothing and returns NULL';
