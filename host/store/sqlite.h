// A small RAII layer over the SQLite C API: one connection, its prepared statements and a
// per-connection cache of them. Failures of the engine surface as StorageError, which the
// request layer turns into condition 999 with SQLite's primary result code. The same classes
// reach a PostgreSQL store through an Engine (engine.h) when the location names one.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/store/engine.h"

namespace razud::host::store {

class StorageError : public std::runtime_error {
 public:
  StorageError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }            // SQLite's extended result code
  int primary() const { return code_ & 0xff; }  // SQLite's primary result code

 private:
  int code_;
};

// The schema tables of a database file are missing or inconsistent.
class SchemaDamaged : public StorageError {
 public:
  explicit SchemaDamaged(const std::string& what) : StorageError(SQLITE_CORRUPT, what) {}
};

// The store reached over the network is unavailable (down, restarting, refusing connections):
// the request layer answers condition 888 with the detail kHostStoreUnavailable.
class StoreUnavailable : public StorageError {
 public:
  explicit StoreUnavailable(const std::string& what) : StorageError(SQLITE_CANTOPEN, what) {}
};

// Where a database lives: a SQLite file, or a schema of a PostgreSQL database.
struct StoreLocation {
  StoreLocation() = default;
  StoreLocation(std::string file) : path(std::move(file)) {}  // NOLINT: a path is a location
  StoreLocation(const char* file) : path(file) {}             // NOLINT
  static StoreLocation postgres(std::string connInfo, std::string schema) {
    StoreLocation l;
    l.remote = true;
    l.connInfo = std::move(connInfo);
    l.schema = std::move(schema);
    return l;
  }
  bool remote = false;
  std::string path;      // SQLite: the database file
  std::string connInfo;  // PostgreSQL: libpq connection string (empty: the PG* variables)
  std::string schema;    // PostgreSQL: the schema that holds the database's tables
};

class Connection;

class Statement {
 public:
  Statement() = default;
  // persistent: the statement is kept for the life of its connection (SQLite then keeps it out
  // of its short-lived lookaside memory).
  Statement(sqlite3* db, std::string_view sql, bool persistent = false);
  Statement(Connection& connection, std::string_view sql, bool persistent = false);
  // A statement of SQL a request shaped: on an engine it leaves nothing behind on the server
  // (Engine::prepareTransient); on SQLite an ordinary one.
  static Statement transient(Connection& connection, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;

  // Parameters are 1-based, as in SQLite.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bindBlob(int index, const void* data, size_t n);
  Statement& bindBlob(int index, const std::vector<uint8_t>& data) {
    return bindBlob(index, data.data(), data.size());
  }
  Statement& bindNull(int index);

  // Steps once: true when a row is available, false when done.
  bool step();
  // Runs to completion and resets.
  void run();
  // Ends the statement's run and clears its parameters.
  void reset();
  // Ends the run and keeps the parameters, for a statement whose every use binds them all.
  void rewind();

  int64_t int64(int column) const;
  std::string text(int column) const;
  std::vector<uint8_t> blob(int column) const;
  // The blob into *out, reusing its storage.
  void blobInto(int column, std::vector<uint8_t>* out) const;
  bool isNull(int column) const;

 private:
  void check(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::unique_ptr<EngineStatement> remote_;  // set when the connection is an engine's
};

class Connection {
 public:
  // Opens (or, with create, creates) the database file; WAL mode and a busy timeout are set.
  // A remote location connects through its engine (create: make the schema when it is missing).
  Connection(const StoreLocation& location, bool create, int busyTimeoutMs);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The SQLite handle; null for a connection through an engine.
  sqlite3* handle() const { return db_; }
  Engine* engine() const { return engine_.get(); }
  bool remote() const { return engine_ != nullptr; }
  // From now on every wait of this connection for another connection's lock stores the time
  // (steady clock, milliseconds) in *stamp while it waits, so the holder can tell that others
  // wait for it. The busy timeout still bounds the wait.
  void markWaitsIn(std::atomic<int64_t>* stamp);
  void exec(const std::string& sql);
  void execQuietly(const std::string& sql) noexcept;
  // A prepared statement kept for the life of the connection, reset before it is handed out.
  Statement& cached(const std::string& sql);
  // The same for an access path named by a number the caller makes unique (kind, set, item):
  // the SQL text is built (by sql()) only the first time, so a hot read costs one lookup. Every
  // use binds all of the path's parameters, so the ones of the last use are not cleared first.
  template <class MakeSql>
  Statement& path(uint64_t key, MakeSql&& sql) {
    auto it = paths_.find(key);
    if (it != paths_.end()) {
      it->second->rewind();
      return *it->second;
    }
    return addPath(key, sql());
  }
  bool inTransaction() const {
    return engine_ ? engine_->inTransaction() : sqlite3_get_autocommit(db_) == 0;
  }
  // A transaction for a request: write takes the database's write lock at once (SQLite's
  // BEGIN IMMEDIATE); a read transaction keeps no writer waiting.
  void begin(bool write);
  std::string engineVersion() const;

 private:
  friend class ReadTransaction;
  Statement& addPath(uint64_t key, const std::string& sql);
  static int busyWait(void* self, int count);
  sqlite3* db_ = nullptr;
  int busyTimeoutMs_ = 0;
  int64_t busySince_ = 0;
  std::atomic<int64_t>* waitStamp_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>> cache_;
  std::unordered_map<uint64_t, std::unique_ptr<Statement>> paths_;
  std::unique_ptr<Statement> begin_, commit_;
  std::unique_ptr<Engine> engine_;
};


// The steady clock in milliseconds, as the wait stamps hold it.
int64_t steadyMilliseconds();

// One change made atomically: commits on commit(), rolls back when destroyed otherwise. Inside
// an open transaction it is a savepoint, so a failed change leaves the outer work as it was.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& connection);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  Connection& connection_;
  bool nested_ = false;
  bool done_ = false;
};

// The reads of one request see one snapshot of the database: a deferred transaction (it takes
// no lock until the first read, and never a write lock) committed at the end. Inside an open
// transaction it does nothing, as that transaction already gives one view. Only for requests
// that change nothing: a write inside a read snapshot could not wait for the write lock.
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection* connection);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Connection* connection_ = nullptr;  // null: nothing begun
};

}  // namespace razud::host::store
