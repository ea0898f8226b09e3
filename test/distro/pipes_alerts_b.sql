-- Session B of the two-session smoke: registers for an alert, tells A it is ready through a
-- pipe, then waits for A's committed signal and for A's message on another pipe.
\set ON_ERROR_STOP 1
\pset tuples_only on
\pset format unaligned
SELECT dbms_alert.register('distro_event');
SELECT dbms_pipe.pack_message('ready');
SELECT CASE WHEN dbms_pipe.send_message('distro_ready', 30) = 0 THEN 'ok - pipes: B sent ready'
            ELSE 'not ok - pipes: B could not send ready' END;
SELECT CASE WHEN status = 0 AND message = 'fired' THEN 'ok - alerts: B woke on the committed signal'
            ELSE format('not ok - alerts: B got status %s, message %s', status, message) END
FROM dbms_alert.waitone('distro_event', 60);
SELECT CASE WHEN dbms_pipe.receive_message('distro_data', 60) = 0 THEN 'ok - pipes: B received'
            ELSE 'not ok - pipes: nothing came from A within 60 s' END;
SELECT dbms_pipe.unpack_message_text() AS t \gset
SELECT dbms_pipe.unpack_message_number() AS n \gset
SELECT dbms_pipe.unpack_message_date() AS d \gset
SELECT CASE WHEN :'t' = 'from A' AND :'n' = '42.5' AND :'d' = '2024-02-29' THEN 'ok - pipes: items in order'
            ELSE format('not ok - pipes: unpacked %s, %s, %s', :'t', :'n', :'d') END;
SELECT dbms_alert.remove('distro_event');
