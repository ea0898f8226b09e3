-- A session packs up to the local buffer's size, its header included, and not a byte past it.
-- A message of one text item of n bytes (n a multiple of 8) takes 16 + 16 + n bytes.
SELECT max_message_bytes AS max_message FROM zimpra.shared_memory_usage();
SELECT dbms_pipe.pack_message(repeat('a', 8192 - 32 - 16)), dbms_pipe.reset_buffer();
-- Eight bytes more would end in the header's space: refused.
SELECT dbms_pipe.pack_message(repeat('a', 8192 - 32 - 8));
SELECT dbms_pipe.pack_message(repeat('a', 8192 - 32));
SELECT dbms_pipe.next_item_type() AS nothing_packed;
