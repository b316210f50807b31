// The PostgreSQL engine of the store (libpq): the store's SQL with "?" parameters rewritten to
// "$n", every value sent as a parameter, results read in binary. Connections come from one pool
// per host process, bounded by a setting, and keep their prepared statements while pooled.
#include "host/store/pg_engine.h"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "host/store/database.h"
#include "host/store/sqlite.h"
#include "platform/host/process.h"
#include "platform/host/sockets.h"

namespace razud::host::store {

namespace {

// One server connection with the statements prepared on it (they live as long as it does).
struct PooledConnection {
  PGconn* conn = nullptr;
  std::string key;                            // the pool it returns to
  std::map<std::string, std::string> names;   // SQL -> prepared statement name
  int nextName = 0;
  uint64_t epoch = 0;  // changes whenever the server connection (and its statements) is new
};

// What the process sent to PostgreSQL and how often it waited for an answer.
std::atomic<uint64_t> commandsSent{0};
std::atomic<uint64_t> roundTrips{0};
std::atomic<uint64_t> nextEpoch{0};

void tally(uint64_t commands, uint64_t trips) {
  commandsSent.fetch_add(commands, std::memory_order_relaxed);
  roundTrips.fetch_add(trips, std::memory_order_relaxed);
}

// The results of a pipeline up to its sync: each command's result and a null after it. Stops
// early when the connection breaks.
std::vector<PGresult*> pipelineResults(PGconn* conn, int commands) {
  std::vector<PGresult*> results;
  for (int nulls = 0; nulls < 2 * commands + 2;) {
    PGresult* r = PQgetResult(conn);
    if (!r) {
      if (PQstatus(conn) != CONNECTION_OK) break;
      ++nulls;
      continue;
    }
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    results.push_back(r);
  }
  return results;
}

class Pool {
 public:
  static Pool& instance() {
    static Pool pool;
    return pool;
  }
  ~Pool() {
    if (os::processId() != pid_) return;  // a child's inherited connections are the parent's
    for (auto& [key, list] : idle_)
      for (auto& c : list) PQfinish(c->conn);
  }
  void setLimit(int limit) {
    std::lock_guard<std::mutex> guard(mutex_);
    limit_ = limit < 1 ? 1 : limit;
  }
  int limit() {
    std::lock_guard<std::mutex> guard(mutex_);
    return limit_;
  }
  // A connection to key's server and schema: an idle one, a new one, or (all in use) one given
  // back within waitMs.
  std::unique_ptr<PooledConnection> take(const std::string& key, int waitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    forgetInherited();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      auto& idle = idle_[key];
      while (!idle.empty()) {
        std::unique_ptr<PooledConnection> c = std::move(idle.front());
        idle.pop_front();
        if (PQstatus(c->conn) == CONNECTION_OK) return c;
        PQfinish(c->conn);
        --live_;
      }
      if (live_ < limit_) {
        ++live_;
        auto c = std::make_unique<PooledConnection>();
        c->key = key;
        return c;
      }
      // Full: an idle connection of another schema makes room for this one.
      bool closed = false;
      for (auto& [other, list] : idle_) {
        if (list.empty()) continue;
        PQfinish(list.front()->conn);
        list.pop_front();
        --live_;
        closed = true;
        break;
      }
      if (closed) continue;
      if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && live_ >= limit_)
        throw StoreUnavailable("all " + std::to_string(limit_) +
                               " connections to PostgreSQL are in use");
    }
  }
  void give(std::unique_ptr<PooledConnection> c) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (os::processId() != pid_) {
      (void)c.release();  // the parent's connection: see forgetInherited
      return;
    }
    if (c->conn && PQstatus(c->conn) == CONNECTION_OK) {
      idle_[c->key].push_back(std::move(c));
    } else {
      if (c->conn) PQfinish(c->conn);
      --live_;
    }
    freed_.notify_one();
  }
 private:
  // A child process (fork) shares its parent's sockets: it must neither use nor close the
  // parent's connections (closing would end the parent's sessions on the server), so it leaves
  // them alone and opens its own.
  void forgetInherited() {
    long pid = os::processId();
    if (pid == pid_) return;
    for (auto& [key, list] : idle_)
      for (auto& c : list) (void)c.release();
    idle_.clear();
    live_ = 0;
    pid_ = pid;
  }

  std::mutex mutex_;
  std::condition_variable freed_;
  int limit_ = 16;
  int live_ = 0;
  long pid_ = os::processId();
  std::map<std::string, std::deque<std::unique_ptr<PooledConnection>>> idle_;
};

// SQLSTATE classes the request layer tells apart, as SQLite result codes.
int codeOf(const char* sqlstate) {
  if (!sqlstate) return SQLITE_ERROR;
  std::string s(sqlstate);
  if (s == "55P03" || s == "40001" || s == "40P01" || s == "57014") return SQLITE_BUSY;
  if (s.compare(0, 2, "23") == 0) return SQLITE_CONSTRAINT;
  if (s.compare(0, 2, "53") == 0) return SQLITE_FULL;
  return SQLITE_ERROR;
}

bool lostConnection(PGconn* conn, const char* sqlstate) {
  if (PQstatus(conn) != CONNECTION_OK) return true;
  // Class 08 (connection exception) and the server shutting down or restarting.
  return sqlstate && (std::strncmp(sqlstate, "08", 2) == 0 || std::strncmp(sqlstate, "57P", 3) == 0);
}

// What a failed command says, for errors and logs: the server's primary message and its
// SQLSTATE, without the details and hints (they may quote the values of a row).
std::string describeFailure(const PGresult* r, PGconn* conn) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string message;
  if (primary) {
    message = primary;
    if (state) message += std::string(" (SQLSTATE ") + state + ")";
  } else {
    // libpq's own failures (a lost connection, an answer it could not read) have no fields.
    message = r && *PQresultErrorMessage(r) ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "no answer from the server" : message;
}

std::string rewriteParameters(std::string_view sql, int* count) {
  std::string out;
  out.reserve(sql.size() + 8);
  char quote = 0;
  int n = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  *count = n;
  return out;
}

uint64_t loadBe(const char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}

void ignoreNotice(void*, const char*) {}

class PgEngine;

// A statement's name on its engine's connection, good while the connection's epoch is the same.
struct PreparedName {
  std::string name;
  uint64_t epoch = 0;
};

class PgStatement : public EngineStatement {
 public:
  PgStatement(PgEngine& engine, std::string_view sql, bool transient = false);
  ~PgStatement() override { PQclear(result_); }
  void bind(int index, int64_t value) override {
    slot(index) = Value{std::to_string(value), false, false};
  }
  void bindText(int index, std::string_view text) override {
    slot(index) = Value{std::string(text), false, false};
  }
  void bindBlob(int index, const void* data, size_t n) override {
    slot(index) = Value{std::string(static_cast<const char*>(data), n), true, false};
  }
  void bindNull(int index) override { slot(index) = Value{{}, false, true}; }
  bool step() override;
  void reset() override {
    PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    for (Value& v : values_) v = Value{};
  }
  int64_t int64(int column) const override {
    if (!has(column) || PQgetisnull(result_, row_, column)) return 0;
    const char* p = PQgetvalue(result_, row_, column);
    int n = PQgetlength(result_, row_, column);
    switch (n) {
      case 8: return static_cast<int64_t>(loadBe(p, 8));
      case 4: return static_cast<int32_t>(static_cast<uint32_t>(loadBe(p, 4)));
      case 2: return static_cast<int16_t>(static_cast<uint16_t>(loadBe(p, 2)));
      case 1: return static_cast<uint8_t>(p[0]);
      default: return 0;
    }
  }
  std::string text(int column) const override {
    if (!has(column)) return {};
    return std::string(PQgetvalue(result_, row_, column),
                       static_cast<size_t>(PQgetlength(result_, row_, column)));
  }
  std::vector<uint8_t> blob(int column) const override {
    if (!has(column)) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(result_, row_, column));
    return std::vector<uint8_t>(p, p + PQgetlength(result_, row_, column));
  }
  bool isNull(int column) const override {
    return !has(column) || PQgetisnull(result_, row_, column);
  }

 private:
  struct Value {
    std::string bytes;
    bool binary = false;
    bool null = true;
  };
  Value& slot(int index) {
    if (index < 1 || index > static_cast<int>(values_.size()))
      throw StorageError(SQLITE_RANGE, "parameter " + std::to_string(index) + " out of range");
    return values_[static_cast<size_t>(index - 1)];
  }
  bool has(int column) const {
    return result_ && row_ >= 0 && row_ < PQntuples(result_) && column >= 0 &&
           column < PQnfields(result_);
  }
  PgEngine& engine_;
  std::string sql_;
  bool transient_ = false;  // run unnamed: see Engine::prepareTransient
  bool changes_ = false;    // not a SELECT
  std::vector<Value> values_;
  // The parameters as libpq takes them, rebuilt from values_ on each execution.
  std::vector<const char*> params_;
  std::vector<int> lengths_, formats_;
  std::vector<Oid> types_;
  PreparedName prepared_;
  PGresult* result_ = nullptr;
  int row_ = -1;
};

class PgEngine : public Engine {
 public:
  PgEngine(const StoreLocation& where, int busyTimeoutMs)
      : location_(where), busyTimeoutMs_(busyTimeoutMs) {
    pooled_ = Pool::instance().take(poolKey(), busyTimeoutMs);
    try {
      if (!pooled_->conn) connect();
    } catch (...) {
      if (pooled_->conn) PQfinish(pooled_->conn);
      pooled_->conn = nullptr;
      Pool::instance().give(std::move(pooled_));
      throw;
    }
  }
  ~PgEngine() override {
    settle();
    // What the session left open ends here: its transaction and the locks of its connection.
    if (pooled_->conn && PQstatus(pooled_->conn) == CONNECTION_OK) {
      if (PQtransactionStatus(pooled_->conn) != PQTRANS_IDLE) execQuietly("ROLLBACK");
      execQuietly("SELECT pg_advisory_unlock_all()");
    }
    Pool::instance().give(std::move(pooled_));
  }

  void exec(const std::string& sql) override {
    if (snapshotPending_) {
      // A read transaction that ran nothing yet: there is nothing on the server to end.
      if (sql == "COMMIT" || sql == "ROLLBACK") {
        snapshotPending_ = false;
        return;
      }
      snapshotPending_ = false;
      exec(kBeginRead);
    }
    settle();
    bool readOnly = readTransaction_ && !writerLocked_;
    if (sql == "COMMIT" || sql == "ROLLBACK" || sql.compare(0, 5, "BEGIN") == 0)
      readTransaction_ = false;
    if (sql == "COMMIT" && readOnly && !lostTransaction_ && serverInTransaction()) {
      // A read transaction changed nothing: its end need not be waited for. The answer is read
      // before the connection's next command.
      if (PQsendQuery(pooled_->conn, "COMMIT") == 1) {
        tally(1, 0);
        commitInFlight_ = true;
        return;
      }
    }
    if (lostTransaction_) {
      // The server dropped the connection inside a transaction: its work is gone.
      if (sql == "ROLLBACK") {
        lostTransaction_ = false;
        return;
      }
      if (sql.compare(0, 7, "RELEASE") != 0 && sql.compare(0, 11, "ROLLBACK TO") != 0)
        lostTransaction_ = sql != "COMMIT";
      throw StoreUnavailable("the connection to PostgreSQL was lost inside a transaction");
    }
    if (sql == "COMMIT" || sql == "ROLLBACK") writerLocked_ = false;
    PGresult* r = run([&] {
      tally(1, 1);
      return PQexec(pooled_->conn, sql.c_str());
    });
    PQclear(r);
  }
  void execQuietly(const std::string& sql) noexcept override {
    if (sql == "ROLLBACK") snapshotPending_ = false;
    settle();
    if (!pooled_->conn || PQstatus(pooled_->conn) != CONNECTION_OK) {
      if (sql == "ROLLBACK") lostTransaction_ = false;
      return;
    }
    if (sql == "ROLLBACK") writerLocked_ = false;
    tally(1, 1);
    PQclear(PQexec(pooled_->conn, sql.c_str()));
  }
  std::unique_ptr<EngineStatement> prepare(std::string_view sql) override {
    return std::make_unique<PgStatement>(*this, sql);
  }
  std::unique_ptr<EngineStatement> prepareTransient(std::string_view sql) override {
    return std::make_unique<PgStatement>(*this, sql, true);
  }
  bool inTransaction() const override {
    if (lostTransaction_ || snapshotPending_) return true;
    if (commitInFlight_) return false;  // logically ended
    return serverInTransaction();
  }
  bool serverInTransaction() const {
    if (commitInFlight_) return false;
    PGTransactionStatusType t = PQtransactionStatus(pooled_->conn);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
  }
  void begin(bool write) override {
    writerLocked_ = false;
    if (write) {
      exec("BEGIN ISOLATION LEVEL READ COMMITTED");
      lockWriter();
    } else {
      // The snapshot is taken by the first statement anyway: BEGIN goes with it, in one trip.
      settle();
      snapshotPending_ = true;
      readTransaction_ = true;
    }
  }

  // Runs a prepared statement (preparing it the first time on this connection). A read
  // transaction's deferred BEGIN, the PREPARE and the execution go as one pipeline: one round
  // trip. Returns the execution's result (null: nothing came back).
  PGresult* execute(const std::string& sql, PreparedName& prepared, int count, const Oid* types,
                    const char* const* values, const int* lengths, const int* formats) {
    PooledConnection& c = *pooled_;
    if (prepared.epoch != c.epoch || prepared.name.empty()) {
      auto it = c.names.find(sql);
      prepared.name = it == c.names.end() ? std::string() : it->second;
      prepared.epoch = c.epoch;
    }
    bool prepare = prepared.name.empty();
    if (!snapshotPending_) {
      if (prepare) {
        std::string name = "rz" + std::to_string(++c.nextName);
        tally(1, 1);
        PGresult* p = PQprepare(c.conn, name.c_str(), sql.c_str(), count, types);
        if (PQresultStatus(p) != PGRES_COMMAND_OK) return p;
        PQclear(p);
        c.names.emplace(sql, name);
        prepared.name = name;
      }
      tally(1, 1);
      return PQexecPrepared(c.conn, prepared.name.c_str(), count, values, lengths, formats, 1);
    }
    std::string name = prepare ? "rz" + std::to_string(c.nextName + 1) : prepared.name;
    if (PQenterPipelineMode(c.conn) != 1) return nullptr;
    tally(prepare ? 3 : 2, 1);
    bool sent = PQsendQueryParams(c.conn, kBeginRead, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                (!prepare || PQsendPrepare(c.conn, name.c_str(), sql.c_str(), count, types) == 1) &&
                PQsendQueryPrepared(c.conn, name.c_str(), count, values, lengths, formats, 1) == 1 &&
                PQpipelineSync(c.conn) == 1;
    std::vector<PGresult*> results;
    if (sent) results = pipelineResults(c.conn, prepare ? 3 : 2);
    PQexitPipelineMode(c.conn);
    size_t expected = prepare ? 3 : 2;
    PGresult* outcome = nullptr;
    if (results.size() == expected) {
      if (PQresultStatus(results[0]) != PGRES_COMMAND_OK) {
        outcome = results[0];
      } else {
        snapshotPending_ = false;
        if (prepare && PQresultStatus(results[1]) != PGRES_COMMAND_OK) {
          outcome = results[1];
        } else {
          if (prepare) {
            ++c.nextName;
            c.names.emplace(sql, name);
            prepared.name = name;
          }
          outcome = results.back();
        }
      }
    }
    for (PGresult* r : results)
      if (r != outcome) PQclear(r);
    return outcome;
  }
  // Runs a statement unnamed: the server parses and plans it for this execution only. A read
  // transaction's deferred BEGIN goes with it in one pipeline: one round trip.
  PGresult* executeTransient(const std::string& sql, int count, const Oid* types,
                             const char* const* values, const int* lengths, const int* formats) {
    PGconn* conn = pooled_->conn;
    if (!snapshotPending_)
      return PQexecParams(conn, sql.c_str(), count, types, values, lengths, formats, 1);
    if (PQenterPipelineMode(conn) != 1) return nullptr;
    bool sent =
        PQsendQueryParams(conn, kBeginRead, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
        PQsendQueryParams(conn, sql.c_str(), count, types, values, lengths, formats, 1) == 1 &&
        PQpipelineSync(conn) == 1;
    std::vector<PGresult*> results;
    if (sent) results = pipelineResults(conn, 2);
    PQexitPipelineMode(conn);
    PGresult* outcome = nullptr;
    if (results.size() == 2) {
      if (PQresultStatus(results[0]) != PGRES_COMMAND_OK) {
        outcome = results[0];
      } else {
        snapshotPending_ = false;
        outcome = results[1];
      }
    }
    for (PGresult* r : results)
      if (r != outcome) PQclear(r);
    return outcome;
  }

  std::string version() const override {
    int v = PQserverVersion(pooled_->conn);
    return "PostgreSQL " + std::to_string(v / 10000) + "." + std::to_string(v % 10000);
  }

  // Asks the server's lock table whether anyone waits for the writer lock this transaction
  // holds: waiters of every host are there.
  bool writerAwaited() noexcept override {
    settle();
    if (!writerLocked_ || lostTransaction_ || !pooled_->conn ||
        PQstatus(pooled_->conn) != CONNECTION_OK ||
        PQtransactionStatus(pooled_->conn) != PQTRANS_INTRANS)
      return false;
    const char* values[1] = {location_.schema.c_str()};
    tally(1, 1);
    PGresult* r = PQexecParams(
        pooled_->conn,
        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND"
        " database = (SELECT oid FROM pg_database WHERE datname = current_database()) AND"
        " classid = 1 AND objid = hashtext($1)::oid AND objsubid = 2",
        1, nullptr, values, nullptr, nullptr, 0);
    bool waited = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                  std::strcmp(PQgetvalue(r, 0, 0), "0") != 0;
    PQclear(r);
    return waited;
  }

  // Writers of one database take turns, as on SQLite: the lock is the transaction's and ends
  // with it. Reads take none.
  void lockWriter() {
    if (writerLocked_ || location_.schema == kHostSchema) return;
    if (snapshotPending_) {
      snapshotPending_ = false;
      exec(kBeginRead);
    }
    const char* values[1] = {location_.schema.c_str()};
    PGresult* r = run([&] {
      tally(1, 1);
      return PQexecParams(pooled_->conn, "SELECT pg_advisory_xact_lock(1, hashtext($1))", 1,
                          nullptr, values, nullptr, nullptr, 0);
    });
    PQclear(r);
    writerLocked_ = true;
  }

  // Runs one call of libpq and checks its result; a connection found lost outside a
  // transaction is opened again and the call tried once more.
  template <typename Call>
  PGresult* run(Call call, bool* reconnected = nullptr) {
    settle();
    for (int attempt = 0;; ++attempt) {
      if (PQstatus(pooled_->conn) != CONNECTION_OK) {
        reopen();
        if (reconnected) *reconnected = true;
      }
      // A read transaction not begun on the server yet loses nothing to a reconnection.
      bool wasInTransaction = lostTransaction_ || serverInTransaction();
      PGresult* r = call();
      ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
      if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
      const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
      std::string message = describeFailure(r, pooled_->conn);
      int code = codeOf(state);
      bool lost = lostConnection(pooled_->conn, state);
      PQclear(r);
      if (lost) {
        if (wasInTransaction) {
          lostTransaction_ = true;
          throw StoreUnavailable("PostgreSQL: " + message);
        }
        if (attempt == 0) {
          PQfinish(pooled_->conn);
          pooled_->conn = nullptr;
          continue;
        }
        throw StoreUnavailable("PostgreSQL: " + message);
      }
      throw StorageError(code, "PostgreSQL: " + message);
    }
  }

  PooledConnection& pooled() { return *pooled_; }

 private:
  static constexpr const char* kBeginRead = "BEGIN ISOLATION LEVEL REPEATABLE READ";

  // Reads the answer of a COMMIT sent without waiting.
  void settle() noexcept {
    if (!commitInFlight_) return;
    commitInFlight_ = false;
    if (!pooled_->conn) return;
    while (PGresult* r = PQgetResult(pooled_->conn)) PQclear(r);
  }

  std::string poolKey() const { return location_.connInfo + '\0' + location_.schema; }

  void reopen() {
    if (pooled_->conn) PQfinish(pooled_->conn);
    pooled_->conn = nullptr;
    pooled_->names.clear();
    connect();
  }

  void connect() {
    // The caller's connection string comes last, so its own settings win.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "razud-host", location_.connInfo.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn) throw StoreUnavailable("PostgreSQL: out of memory");
    if (PQstatus(conn) != CONNECTION_OK) {
      std::string message = PQerrorMessage(conn);
      PQfinish(conn);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      throw StoreUnavailable("cannot connect to PostgreSQL: " + message);
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    pooled_->conn = conn;
    pooled_->names.clear();
    pooled_->epoch = nextEpoch.fetch_add(1, std::memory_order_relaxed) + 1;
    // The session's settings: its schema first on the search path, waits bounded.
    std::string setup = "SET search_path TO " + quoteIdentifier(location_.schema) +
                        "; SET lock_timeout = " + std::to_string(busyTimeoutMs_) +
                        "; SET idle_in_transaction_session_timeout = 0";
    tally(1, 1);
    PGresult* r = PQexec(conn, setup.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string message = ok ? std::string() : describeFailure(r, conn);
    PQclear(r);
    if (!ok) throw StoreUnavailable("PostgreSQL session setup failed: " + message);
  }

  StoreLocation location_;
  int busyTimeoutMs_;
  std::unique_ptr<PooledConnection> pooled_;
  bool lostTransaction_ = false;
  bool writerLocked_ = false;
  bool snapshotPending_ = false;  // a read transaction whose BEGIN goes with its first statement
  bool readTransaction_ = false;  // begun by begin(false): its COMMIT may go unwaited
  bool commitInFlight_ = false;   // a read transaction's COMMIT sent, its answer not read yet
};

PgStatement::PgStatement(PgEngine& engine, std::string_view sql, bool transient)
    : engine_(engine), transient_(transient) {
  int n = 0;
  sql_ = rewriteParameters(sql, &n);
  changes_ = sql_.compare(0, 6, "SELECT") != 0;
  size_t count = static_cast<size_t>(n);
  values_.resize(count);
  params_.resize(count);
  lengths_.resize(count);
  formats_.resize(count);
  types_.resize(count);
}

bool PgStatement::step() {
  if (!result_) {
    // Changes go through the writers' turn even inside a read transaction.
    if (changes_ && engine_.inTransaction()) engine_.lockWriter();
    for (size_t i = 0; i < values_.size(); ++i) {
      const Value& v = values_[i];
      params_[i] = v.null ? nullptr : v.bytes.data();
      lengths_[i] = static_cast<int>(v.bytes.size());
      formats_[i] = v.binary ? 1 : 0;
      types_[i] = v.binary ? 17 : 0;  // bytea; the server infers the rest from the statement
    }
    int count = static_cast<int>(values_.size());
    result_ = engine_.run([&] {
      if (transient_)
        return engine_.executeTransient(sql_, count, types_.data(), params_.data(),
                                        lengths_.data(), formats_.data());
      return engine_.execute(sql_, prepared_, count, types_.data(), params_.data(),
                             lengths_.data(), formats_.data());
    });
    row_ = -1;
  }
  ++row_;
  return row_ < PQntuples(result_);
}

class PgNotices : public PostgresNotices {
 public:
  PgNotices(const std::string& connInfo, const std::string& channel) {
    std::string error;
    if (!os::makeStopPipe(stop_, &error)) throw StoreUnavailable("no pipe for notices: " + error);
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "razud-host", connInfo.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
      close();
      while (!message.empty() && message.back() == '\n') message.pop_back();
      throw StoreUnavailable("cannot connect to PostgreSQL: " + message);
    }
    PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
    std::string listen = "LISTEN " + quoteIdentifier(channel);
    tally(1, 1);
    PGresult* r = PQexec(conn_, listen.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string message = ok ? std::string() : describeFailure(r, conn_);
    PQclear(r);
    if (!ok) {
      close();
      throw StoreUnavailable("PostgreSQL: LISTEN failed: " + message);
    }
  }
  ~PgNotices() override { close(); }

  std::vector<std::string> wait(int timeoutMs) override {
    std::vector<std::string> out;
    if (take(&out)) return out;
    int fds[2] = {PQsocket(conn_), stop_[0]};
    bool ready[2] = {false, false};
    std::string error;
    if (os::waitReadable(fds, ready, 2, timeoutMs, &error) < 0)
      throw StoreUnavailable("waiting for notices: " + error);
    if (ready[1]) return out;
    if (ready[0] && PQconsumeInput(conn_) != 1)
      throw StoreUnavailable("PostgreSQL: " + describeFailure(nullptr, conn_));
    take(&out);
    return out;
  }
  void interrupt() noexcept override { os::signalStop(stop_[1]); }

 private:
  // The notifications read already; false when there are none. Throws when the connection broke.
  bool take(std::vector<std::string>* out) {
    if (PQstatus(conn_) != CONNECTION_OK)
      throw StoreUnavailable("PostgreSQL: the connection for notices was lost");
    while (PGnotify* n = PQnotifies(conn_)) {
      out->emplace_back(n->extra ? n->extra : "");
      PQfreemem(n);
    }
    return !out->empty();
  }
  void close() noexcept {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    for (int& fd : stop_) {
      if (fd >= 0) os::closeDescriptor(fd);
      fd = -1;
    }
  }
  PGconn* conn_ = nullptr;
  int stop_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<PostgresNotices> listenPostgres(const std::string& connInfo,
                                                const std::string& channel) {
  return std::make_unique<PgNotices>(connInfo, channel);
}

std::unique_ptr<Engine> connectPostgres(const StoreLocation& location, bool, int busyTimeoutMs) {
  return std::make_unique<PgEngine>(location, busyTimeoutMs);
}

bool postgresAvailable() { return true; }

PostgresTraffic postgresTraffic() {
  return {commandsSent.load(std::memory_order_relaxed), roundTrips.load(std::memory_order_relaxed)};
}

void setPostgresPoolLimit(int connections) { Pool::instance().setLimit(connections); }

std::string maskedConnInfo(const std::string& connInfo) {
  if (connInfo.empty()) return "(the PG* environment variables)";
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connInfo.c_str(), &error);
  if (!options) {
    PQfreemem(error);
    return "(a connection string that does not parse)";
  }
  std::string out;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    if (!out.empty()) out += ' ';
    bool secret = std::strcmp(o->keyword, "password") == 0 ||
                  (o->dispchar && o->dispchar[0] == '*');
    out += std::string(o->keyword) + "=" + (secret ? "********" : o->val);
  }
  PQconninfoFree(options);
  return out;
}

bool connInfoHasPassword(const std::string& connInfo) {
  PQconninfoOption* options = PQconninfoParse(connInfo.c_str(), nullptr);
  if (!options) return false;
  bool found = false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) found = true;
  PQconninfoFree(options);
  return found;
}

std::string checkConnInfo(const std::string& connInfo) {
  if (connInfo.empty()) return {};
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connInfo.c_str(), &error);
  if (options) {
    PQconninfoFree(options);
    return {};
  }
  std::string message = error ? error : "it does not parse";
  PQfreemem(error);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

}  // namespace razud::host::store
