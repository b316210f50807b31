// The PostgreSQL store's engine (pg_engine.cpp over libpq; pg_engine_absent.cpp in a build
// without libpq, where every connection is refused as unavailable).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/store/engine.h"

namespace razud::host::store {

struct StoreLocation;

// A connection of the host's pool to the location's server, its schema first on the search path;
// waits for locks end after busyTimeoutMs. Throws StoreUnavailable when the server cannot be
// reached or the pool stays full for busyTimeoutMs.
std::unique_ptr<Engine> connectPostgres(const StoreLocation& location, bool create,
                                        int busyTimeoutMs);
// The schema of the hosts' own tables (lower case: a database's schema is its upper-case
// name). Their changes take no database's writer turn.
inline constexpr const char* kHostSchema = "razud";

// A connection of its own, outside the pool, that listens on one notification channel.
class PostgresNotices {
 public:
  virtual ~PostgresNotices() = default;
  // Waits up to timeoutMs for notifications; the payloads of those that came (none on time-out
  // or after interrupt()). Throws StoreUnavailable when the connection is lost.
  virtual std::vector<std::string> wait(int timeoutMs) = 0;
  // Makes the wait of another thread, and every later one, return at once.
  virtual void interrupt() noexcept = 0;
};
// LISTENs on channel; throws StoreUnavailable when the server cannot be reached.
std::unique_ptr<PostgresNotices> listenPostgres(const std::string& connInfo,
                                                const std::string& channel);

// Whether this build has the PostgreSQL store.
bool postgresAvailable();
// What the host process has sent to PostgreSQL so far: commands (each statement, BEGIN and
// COMMIT) and round trips (the times it waited for an answer).
struct PostgresTraffic {
  uint64_t commands = 0;
  uint64_t roundTrips = 0;
};
PostgresTraffic postgresTraffic();
// The most connections to PostgreSQL the host process holds at once.
void setPostgresPoolLimit(int connections);
// A connection string fit for logs and messages: its password (and other secrets) masked.
std::string maskedConnInfo(const std::string& connInfo);
// Whether the connection string gives a password.
bool connInfoHasPassword(const std::string& connInfo);
// Empty when the connection string parses; else what is wrong with it.
std::string checkConnInfo(const std::string& connInfo);

}  // namespace razud::host::store
