-- A SQL_ASCII database does not check its text: bytes that are not text of the receiving
-- database's encoding are refused when unpacked there, with the validation error, and the item
-- stays for another try. ASCII text crosses as it is.
SELECT current_database() AS home \gset
CREATE DATABASE ascii_origin ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c ascii_origin
SET client_min_messages = warning;
CREATE EXTENSION zimpra;
SELECT dbms_pipe.pack_message('plain'), dbms_pipe.pack_message(E'caf\351'),
       dbms_pipe.send_message('ascii_origin', 0);
\c :home
SELECT dbms_pipe.receive_message('ascii_origin', 0), dbms_pipe.unpack_message_text() AS ascii;
SELECT dbms_pipe.unpack_message_text();
SELECT dbms_pipe.next_item_type() AS still_text, dbms_pipe.reset_buffer();
SELECT dbms_pipe.remove_pipe('ascii_origin');
DROP DATABASE ascii_origin WITH (FORCE);
