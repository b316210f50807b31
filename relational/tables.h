// The per-process tables of relational connections (10) and cursors (256). Handles are the
// 1-based positions of their entries. The tables are not locked: one process must not run
// relational calls on them from two threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "razud32/common.h"

namespace razud::relational {

inline constexpr int32_t kConnectionCount = 10;
inline constexpr int32_t kCursorCount = 256;
inline constexpr size_t kFileSpecSize = 128;  // 127 characters and a terminator

struct Connection {
  uint32_t inUse = 0;          // 1 while the handle is allocated
  uint32_t ownsLink = 0;       // 1 when this connection opened its link itself
  uint32_t serverId = 0;       // the server's id for the connection; 0 until connected
  char fileSpec[kFileSpecSize] = {};  // FileSpec of the dictionary, sent with the connect
  int32_t sharedWith = 0;      // handle of the owning connection whose link this one uses
  RzLink link{-1, 0};          // the link carrying the requests; second word always 0

  void clear() { *this = Connection(); }
};

struct Cursor {
  uint32_t inUse = 0;
  int32_t connection = 0;      // handle of the connection the cursor belongs to
  uint32_t serverId = 0;       // the server's id for the cursor
  uint32_t rowLength = 0;      // row length the last select announced

  void clear() { *this = Cursor(); }
};

std::array<Connection, kConnectionCount>& connectionTable();
std::array<Cursor, kCursorCount>& cursorTable();

// The entry of a handle in use, or null when the handle is outside its range or not in use.
Connection* findConnection(int32_t handle);
Cursor* findCursor(int32_t handle);

// LookupConnection: 0 with *entry set, or 302.
uint32_t lookupConnection(int32_t handle, Connection** entry);
// LookupCursor: 0 with both entries set; 303 for the cursor, 302 for its connection.
uint32_t lookupCursor(int32_t handle, Connection** connection, Cursor** cursor);

int32_t handleOf(const Connection* entry);
int32_t handleOf(const Cursor* entry);

// Frees every cursor of a connection.
void freeCursorsOf(int32_t connection);

}  // namespace razud::relational
