/*
 * Resolves the handles of connections and cursors to their table entries and back. A cursor stores
 * its connection as a handle, not a pointer, so lookupCursor goes on through lookupConnection.
 * Both lookups leave their output pointers untouched when they fail.
 */
#include "relational/tables.h"

#include <cassert>

#include "relational/codes.h"

namespace razud::relational {

std::array<Connection, kConnectionCount>& connectionTable() {
  static std::array<Connection, kConnectionCount> table{};
  return table;
}

std::array<Cursor, kCursorCount>& cursorTable() {
  static std::array<Cursor, kCursorCount> table{};
  return table;
}

Connection* findConnection(int32_t handle) {
  if (handle < 1 || handle > kConnectionCount) return nullptr;
  Connection& e = connectionTable()[static_cast<size_t>(handle - 1)];
  return e.inUse != 0 ? &e : nullptr;
}

Cursor* findCursor(int32_t handle) {
  if (handle < 1 || handle > kCursorCount) return nullptr;
  Cursor& e = cursorTable()[static_cast<size_t>(handle - 1)];
  return e.inUse != 0 ? &e : nullptr;
}

uint32_t lookupConnection(int32_t handle, Connection** entry) {
  Connection* e = findConnection(handle);
  if (e == nullptr) return kBadConnection;
  // A sharing connection never owns a link, an owning one is never shared-with.
  assert(e->ownsLink == 0 || e->sharedWith == 0);
  *entry = e;
  return 0;
}

uint32_t lookupCursor(int32_t handle, Connection** connection, Cursor** cursor) {
  Cursor* c = findCursor(handle);
  if (c == nullptr) return kBadCursor;
  // A cursor entry can be in use while its connection's handle no longer resolves; that case
  // reports the connection's code, not the cursor's.
  if (lookupConnection(c->connection, connection) != 0) return kBadConnection;
  *cursor = c;
  return 0;
}

int32_t handleOf(const Connection* entry) {
  // Reverses the handle - 1 index above, so the entry must lie in the table: the first gives 1,
  // the tenth 10.
  return static_cast<int32_t>(entry - connectionTable().data()) + 1;
}

int32_t handleOf(const Cursor* entry) {
  return static_cast<int32_t>(entry - cursorTable().data()) + 1;
}

// Clears the local entries only; nothing is sent to the server.
void freeCursorsOf(int32_t connection) {
  for (Cursor& c : cursorTable()) {
    if (c.inUse != 0 && c.connection == connection) c.clear();
  }
}

}  // namespace razud::relational
