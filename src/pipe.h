// Limits of the messaging family and the layouts that cross processes: the pipe slot, the queue
// item and the message with its items.
#pragma once

#include "pg/pg.h"

#define SHMEMMSGSZ 30720  // the shared segment
#define LOCALMSGSZ 8192   // a session's output buffer
#define MAX_PIPES 30
#define MAX_EVENTS 30
#define MAX_LOCKS 256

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
  message_buffer* ptr;
  queue_item* next_item;
};

struct pipe_slot {
  int32 identity;       // fresh for every pipe that takes the slot
  bool is_valid;        // in use
  bool registered;      // explicit pipe
  int16 name_encoding;  // the encoding of the database the name came from
  char* pipe_name;
  char* creator;  // owner name of a private pipe, else none
  Oid uid;        // owner role of a private pipe, else InvalidOid
  queue_item* items;
  queue_item* last_item;
  int16 count;
  int16 limit;
  int32 size;
};
// The pipe table keeps its block class.
static_assert(sizeof(pipe_slot) == 56);
