/*
 * Puts one statement and transaction interface over two backends, a local SQLite file or a
 * PostgreSQL engine. The location given to a Connection picks the backend, and each Statement made
 * from it follows that choice, so most calls start by branching to the remote object. Statements
 * are prepared, bound, stepped and then reset, and a Connection keeps those meant for reuse until
 * it is destroyed. The two transaction guards open a transaction, or join one already open, and
 * end it in their destructors. Failures of SQLite calls surface as StorageError with SQLite's code
 * and text, except on the quiet cleanup paths.
 */
#include "host/store/sqlite.h"
#include "host/store/pg_engine.h"
#include "host/store/sqlite_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <utility>

namespace razud::host::store {

namespace {
// Throws the failure of a call: SQLite's code and text (or text when given). A database the
// file layer refused because another process has it to itself is busy, with the layer's text.
[[noreturn]] void throwFailure(sqlite3* db, int rc, std::string_view context, const char* text = nullptr) {
  // The handle knows the extended code, which is more exact than rc; rc serves only when there is
  // no handle.
  int code = db ? sqlite3_extended_errcode(db) : rc;
  std::string message(context);
  if (!message.empty()) message += ": ";
  if (code == SQLITE_IOERR_SHMOPEN) {
    std::string refusal = takeFileRefusal();
    if (!refusal.empty()) throw StorageError(SQLITE_BUSY, message + refusal);
  }
  message += text ? text : (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  throw StorageError(code, message);
}

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view context) { throwFailure(db, rc, context); }
}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql, bool persistent) : db_(db) {
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db, rc, "prepare");
}

// Sets either remote_ or stmt_, and the other methods choose their path by remote_. If preparing
// fails, SQLite leaves stmt_ null, so the throw leaks nothing although the destructor will not
// run.
Statement::Statement(Connection& connection, std::string_view sql, bool persistent) {
  if (connection.remote()) {
    remote_ = connection.engine()->prepare(sql);
    return;
  }
  db_ = connection.handle();
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc, "prepare");
}

Statement Statement::transient(Connection& connection, std::string_view sql) {
  if (!connection.remote()) return Statement(connection, sql);
  Statement s;
  s.remote_ = connection.engine()->prepareTransient(sql);
  return s;
}

// Finalizing null does nothing, which covers remote and moved-from statements.
Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      remote_(std::move(other.remote_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old statement must be finalized before its pointer is overwritten. Without the self
    // check above, this would destroy the very statement being kept.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    remote_ = std::move(other.remote_);
  }
  return *this;
}

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
}

Statement& Statement::bind(int index, int64_t value) {
  if (remote_) {
    remote_->bind(index, value);
    return *this;
  }
  check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (remote_) {
    remote_->bindText(index, text);
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go once this returns.
  // The length is explicit, so the text needs no terminator.
  check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bindBlob(int index, const void* data, size_t n) {
  if (remote_) {
    remote_->bindBlob(index, data, n);
    return *this;
  }
  // SQLite binds NULL for a null pointer, and an empty vector may well have one. Pointing at this
  // byte with length 0 stores an empty blob instead, which a NOT NULL column accepts and which
  // compares equal to other empty blobs.
  static const uint8_t kEmpty = 0;
  check(sqlite3_bind_blob(stmt_, index, n ? data : &kEmpty, static_cast<int>(n), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (remote_) {
    remote_->bindNull(index);
    return *this;
  }
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Statement::step() {
  if (remote_) return remote_->step();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Ends the failed run before throwing, so that it does not stay open on the connection.
  sqlite3_reset(stmt_);
  fail(db_, rc, "step");
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

// Clearing the bindings means a parameter left unbound in the next use reads as NULL, not as the
// last value.
void Statement::reset() {
  if (remote_) return remote_->reset();
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// A local statement keeps its bound values here, unlike with reset, so the same query can be
// stepped again from its first row.
void Statement::rewind() {
  if (remote_) return remote_->reset();
  sqlite3_reset(stmt_);
}

int64_t Statement::int64(int column) const {
  if (remote_) return remote_->int64(column);
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
  if (remote_) return remote_->text(column);
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  // Asked after sqlite3_column_text, since that call may convert the value and so change its byte
  // count.
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::vector<uint8_t> Statement::blob(int column) const {
  if (remote_) return remote_->blob(column);
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  // NULL and an empty blob both come back as an empty vector; isNull tells them apart.
  return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

void Statement::blobInto(int column, std::vector<uint8_t>* out) const {
  if (remote_) {
    *out = remote_->blob(column);
    return;
  }
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  if (p) {
    out->assign(p, p + n);
  } else {
    out->clear();
  }
}

bool Statement::isNull(int column) const {
  if (remote_) return remote_->isNull(column);
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Connection::Connection(const StoreLocation& location, bool create, int busyTimeoutMs)
    : busyTimeoutMs_(busyTimeoutMs) {
  if (location.remote) {
    engine_ = connectPostgres(location, create, busyTimeoutMs);
    return;
  }
  const char* vfs = storeFileSystem();
  const std::string& path = location.path;
  // NOMUTEX leaves out SQLite's own locking, so two threads must not use one connection at the
  // same time. Without the create flag a missing file is an error.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, vfs);
  if (rc != SQLITE_OK) {
    int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // A failed open can still hand back a handle, which has to be closed; its message was copied
    // first because it belongs to the handle.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StorageError(code, "open " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  try {
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

// SQLite calls this while a lock is taken, with count starting at 0 for each wait; returning 0
// gives up with SQLITE_BUSY. With a timeout of 100, the first four calls sleep 1 ms each, later
// ones 5 ms, until a call comes 100 ms or more after the first. Each call also renews the stamp,
// if one is set.
int Connection::busyWait(void* self, int count) {
  auto* c = static_cast<Connection*>(self);
  int64_t now = steadyMilliseconds();
  if (count == 0) c->busySince_ = now;
  if (c->waitStamp_) c->waitStamp_->store(now);
  if (now - c->busySince_ >= c->busyTimeoutMs_) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 4 ? 1 : 5));
  return 1;
}

void Connection::markWaitsIn(std::atomic<int64_t>* stamp) {
  waitStamp_ = stamp;
  if (engine_) return;  // the engine's server bounds its waits itself
  // A connection has one busy handler, so this replaces the timeout set at opening, and busyWait
  // applies busyTimeoutMs_ itself. SQLite keeps the pointer to this object, and the stamp must
  // outlive its use here.
  sqlite3_busy_handler(db_, &Connection::busyWait, this);
}

Connection::~Connection() {
  // Statements go before the handle: sqlite3_close_v2 would otherwise keep the database open until
  // the last one is finalized.
  cache_.clear();
  paths_.clear();
  begin_.reset();
  commit_.reset();
  if (engine_) return;  // the engine rolls back what is open when it goes
  if (db_ && sqlite3_get_autocommit(db_) == 0)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

void Connection::exec(const std::string& sql) {
  if (engine_) return engine_->exec(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string text = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throwFailure(db_, rc, "", text.c_str());
  }
}

void Connection::execQuietly(const std::string& sql) noexcept {
  if (engine_) return engine_->execQuietly(sql);
  sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

void Connection::begin(bool write) {
  if (engine_) return engine_->begin(write);
  // IMMEDIATE takes the write lock at once, so any waiting happens here and not halfway through,
  // where a transaction that has already read may be refused without a wait.
  exec(write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

std::string Connection::engineVersion() const {
  if (engine_) return engine_->version();
  return std::string("SQLite ") + sqlite3_libversion();
}

// The key is the exact SQL text, so two uses of one text share a single statement: asking again
// resets it and ends a read still in progress. The reference stays valid as the cache grows.
Statement& Connection::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    it = cache_.emplace(sql, std::make_unique<Statement>(*this, sql, true)).first;
  } else {
    it->second->reset();
  }
  return *it->second;
}

Statement& Connection::addPath(uint64_t key, const std::string& sql) {
  // When the key is already there, emplace keeps the earlier statement and drops the new one.
  return *paths_.emplace(key, std::make_unique<Statement>(*this, sql, true)).first->second;
}

ReadTransaction::ReadTransaction(Connection* connection) {
  // connection_ stays null here, so the destructor leaves the outer transaction alone.
  if (connection == nullptr || connection->inTransaction()) return;
  if (connection->remote()) {
    connection->begin(false);
    connection_ = connection;
    return;
  }
  if (!connection->begin_) {
    connection->begin_ = std::make_unique<Statement>(connection->handle(), "BEGIN", true);
    connection->commit_ = std::make_unique<Statement>(connection->handle(), "COMMIT", true);
  }
  connection->begin_->run();
  connection_ = connection;
}

ReadTransaction::~ReadTransaction() {
  if (connection_ == nullptr || !connection_->inTransaction()) return;
  // Nothing was changed, so a commit that fails leaves nothing behind but the snapshot.
  try {
    if (connection_->remote()) {
      connection_->exec("COMMIT");
    } else {
      connection_->commit_->run();
    }
  } catch (...) {
  }
  // A failed commit can leave the transaction open, which would make later guards join it.
  if (connection_->inTransaction()) connection_->execQuietly("ROLLBACK");
}

WriteTransaction::WriteTransaction(Connection& connection) : connection_(connection) {
  if (connection_.inTransaction()) {
    connection_.exec("SAVEPOINT razud_change");
    nested_ = true;
  } else {
    connection_.begin(true);
  }
}

WriteTransaction::~WriteTransaction() {
  if (done_) return;
  if (nested_) {
    connection_.execQuietly("ROLLBACK TO razud_change");
    // ROLLBACK TO undoes the changes but keeps the savepoint, so it must be released as well. With
    // equal names nested, both commands act on the innermost.
    connection_.execQuietly("RELEASE razud_change");
  } else if (connection_.inTransaction()) {
    connection_.execQuietly("ROLLBACK");
  }
}

void WriteTransaction::commit() {
  if (done_) return;
  // A nested commit only merges into the outer transaction, whose rollback still undoes it. If
  // this throws, done_ stays false and the destructor rolls back.
  connection_.exec(nested_ ? "RELEASE razud_change" : "COMMIT");
  done_ = true;
}

}  // namespace razud::host::store
