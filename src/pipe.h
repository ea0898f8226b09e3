// Limits of the messaging family and the layouts that cross processes: the pipe slot, the queue
// item and the message with its items.
#pragma once

#include "core/shm_offset.h"
#include "pg/pg.h"

// An address stored in the shared segment: an offset from its start.
template <typename T>
using shm_ptr = zimpra::core::shm::Offset<T>;

// The segment's size and the largest message come from settings read at server start
// (zimpra.shared_memory_size, zimpra.max_message_size; 30720 and 8192 by default), and the
// tables are sized from the segment (30 pipes, 30 events, 256 session locks by default). The
// table sizes are known once the process has attached to the segment.
constexpr int DEFAULT_SEGMENT_SIZE = 30720;
constexpr int LARGEST_SEGMENT_SIZE = 1 << 30;
constexpr int DEFAULT_MAX_MESSAGE_SIZE = 8192;
constexpr int LARGEST_MAX_MESSAGE_SIZE = 1 << 29;
extern int zimpra_shared_memory_size;
extern int zimpra_max_message_size;
struct shm_table_sizes {
  int pipes;
  int events;
  int locks;
};
extern shm_table_sizes shm_tables;

// The largest message as the segment was made with it; attaches on first use.
int segment_max_message_size();
// Set when the library was preloaded: the settings are then the segment's sizes (they change
// only with a restart). Without preloading they may have changed since the segment was made.
extern bool zimpra_shmem_reserved;
extern int shm_max_message_size;

// The largest message: a session's output buffer.
inline int local_message_size() {
  if (zimpra_shmem_reserved) return zimpra_max_message_size;
  return shm_max_message_size != 0 ? shm_max_message_size : segment_max_message_size();
}
#define LOCALMSGSZ (local_message_size())
#define MAX_PIPES (shm_tables.pipes)
#define MAX_EVENTS (shm_tables.events)
#define MAX_LOCKS (shm_tables.locks)

// Time-outs are whole seconds.
constexpr int MAX_PIPE_TIMEOUT = 86400000;
// Pipe limits are stored in 16 bits; -1 means no count limit.
constexpr int MAX_PIPE_LIMIT = 32767;

// Item type codes.
enum message_data_type {
  IT_NO_MORE_ITEMS = 0,
  IT_NUMBER = 9,
  IT_VARCHAR = 11,
  IT_DATE = 12,
  IT_TIMESTAMP = 13,
  IT_BYTEA = 23,
  IT_RECORD = 24,
};

struct message_data_item {
  int32 size;  // data bytes
  int32 type;
  Oid tupType;  // composite type of a record item, else 0
  // A record item: the encoding its text fields were sent in (the sender's client encoding).
  // Zero for every other item.
  int32 encoding;
  // the data follow, padded to a multiple of 8
};

// Where a queued message came from: its text is in that database's encoding.
struct message_origin {
  Oid database;
  int32 encoding;
};

struct message_buffer {
  int32 size;  // bytes in use, header included
  int32 items_count;
  union {
    message_data_item* next;  // in the process that holds the buffer
    message_origin origin;    // while the message is queued in the segment
  };
  // the items follow
};

constexpr int MESSAGE_HEADER_SIZE = 16;
constexpr int ITEM_HEADER_SIZE = 16;
static_assert(sizeof(message_buffer) == MESSAGE_HEADER_SIZE);
static_assert(sizeof(message_data_item) == ITEM_HEADER_SIZE);

struct queue_item {
  shm_ptr<message_buffer> ptr;
  shm_ptr<queue_item> next_item;
};

struct pipe_slot {
  int32 identity;       // fresh for every pipe that takes the slot
  bool is_valid;        // in use
  bool registered;      // explicit pipe
  int16 name_encoding;  // the encoding of the database the name came from
  shm_ptr<char> pipe_name;
  shm_ptr<char> creator;  // owner name of a private pipe, else none
  Oid uid;                // owner role of a private pipe, else InvalidOid
  int32 count;            // without a count limit, more messages than 16 bits would count
  shm_ptr<queue_item> items;
  shm_ptr<queue_item> last_item;
  int16 limit;
  int32 size;
};
// The pipe table keeps its block class.
static_assert(sizeof(pipe_slot) == 56);
