// The database service shared by all sessions: configuration, schemas of the databases in
// DataDir, who has which database open, the lock manager, transaction ids and the database logs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/common/logger.h"
#include "host/host_config.h"
#include "host/request_handler.h"
#include "host/common/guess_throttle.h"
#include "host/store/lock_manager.h"
#include "host/store/relational_handler.h"
#include "host/store/schema.h"
#include "host/store/shared_locks.h"
#include "host/store/sqlite.h"

namespace razud::host::store {

class Service : public DatabaseService {
 public:
  // logger: where the service reports its faults; null for a log of its own on stderr.
  explicit Service(const HostConfig& config, Logger* logger = nullptr);
  std::unique_ptr<RequestHandler> newSession(SessionInfo& session) override;

  // The relational layer the sessions hand relational requests to; installed before the first
  // session begins. Without one, relational requests are refused as unknown requests.
  void setRelationalLayer(RelationalLayer layer) { relational_ = std::move(layer); }
  // A session's relational handler; null without a relational layer.
  std::unique_ptr<RelationalHandler> newRelationalHandler(SessionInfo& session) {
    return relational_ ? relational_(*this, session) : nullptr;
  }

  const HostConfig& config() const { return config_; }
  LockManager& locks() { return locks_; }
  // The locks shared with the other hosts of a PostgreSQL store; null on SQLite.
  SharedLocks* sharedLocks() { return sharedLocks_.get(); }
  Logger& logger() { return *logger_; }
  std::string databasePath(const std::string& name) const;
  // Where a database lives in the configured store (its file, or its PostgreSQL schema).
  StoreLocation location(const std::string& name) const;
  bool remoteStore() const { return config_.store == HostConfig::StoreKind::kPostgres; }
  std::string filesDir() const;

  // The schema of a database (read once); null when there is no such database.
  std::shared_ptr<const Schema> schema(const std::string& name);
  // The access class a password grants, or -1 when it is refused.
  // A check that failures from the client's address or on the database have made wait too long
  // is refused without looking at the password (throttled set).
  int passwordClass(const std::string& database, const Schema& schema, const std::string& password,
                    const std::string& peerAddress = {}, bool* throttled = nullptr,
                    bool* firstRefusal = nullptr);

  // Registers an open; false when it clashes with an exclusive open of another session.
  bool registerOpen(const std::string& database, uint64_t owner, int base, bool exclusive);
  void unregisterOpen(const std::string& database, uint64_t owner, int base);

  // Where the connections of a database mark that they wait for another's lock.
  std::atomic<int64_t>* waitStamp(const std::string& database);

  uint64_t newOwner() { return ++owners_; }
  uint32_t newTransactionId();

  // The database log in LogDir: one line per event while logging is on (always for forced).
  void setLogging(const std::string& database, bool on);
  bool logging(const std::string& database);
  void log(const std::string& database, int connection, const std::string& line,
           bool forced = false);
  std::string logName(const std::string& database) const { return database + ".log"; }

 private:
  int checkPassword(const std::string& database, const Schema& schema, const std::string& password);
  struct OpenEntry {
    uint64_t owner;
    int base;
    bool exclusive;
  };
  HostConfig config_;
  std::unique_ptr<Logger> ownLogger_;
  Logger* logger_;
  LockManager locks_;
  std::unique_ptr<SharedLocks> sharedLocks_;
  RelationalLayer relational_;
  GuessThrottle guesses_;  // failed opens by client address and by database
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Schema>> schemas_;
  std::map<std::string, int> verified_;  // database and password digest -> class
  std::map<std::string, std::vector<OpenEntry>> opens_;
  std::map<std::string, bool> logging_;
  std::map<std::string, std::unique_ptr<std::atomic<int64_t>>> waitStamps_;
  std::mutex logMutex_;
  std::atomic<uint64_t> owners_{0};
  std::atomic<uint32_t> transactions_{0};
};

// The write-lock watchdog's two measures, for the database calls' transactions and the
// relational ones alike. Whether another writer waits now for the write lock a transaction
// holds on c: a waiter of this host renews its database's wait stamp (Service::waitStamp, may be
// null) every few milliseconds; a shared store knows the waiters of every host itself.
bool writerWaits(Connection& c, const std::atomic<int64_t>* stamp, int64_t now);
// How long a session may wait for its next request before the watchdog looks at a writing
// transaction begun at since (steadyMilliseconds()): until holdMs has passed, then every 100 ms.
int holdCheckDelayMs(int64_t since, uint32_t holdMs);

}  // namespace razud::host::store
