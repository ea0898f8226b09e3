-- Session A of the two-session smoke (B is pipes_alerts_b.sql, started first): waits until B is
-- registered, signals in a transaction that commits, then sends B three items.
\set ON_ERROR_STOP 1
\pset tuples_only on
\pset format unaligned
SELECT CASE WHEN dbms_pipe.receive_message('distro_ready', 60) = 0
             AND dbms_pipe.unpack_message_text() = 'ready' THEN 'ok - pipes: A heard B'
            ELSE 'not ok - pipes: B did not say ready within 60 s' END;
BEGIN;
SELECT dbms_alert.signal('distro_event', 'fired');
COMMIT;
SELECT dbms_pipe.pack_message('from A');
SELECT dbms_pipe.pack_message(42.5::numeric);
SELECT dbms_pipe.pack_message(date '2024-02-29');
SELECT CASE WHEN dbms_pipe.send_message('distro_data', 30) = 0 THEN 'ok - pipes: A sent'
            ELSE 'not ok - pipes: A could not send' END;
