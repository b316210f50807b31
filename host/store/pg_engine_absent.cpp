// A build without libpq: the PostgreSQL store is not there, and says so.
#include "host/store/pg_engine.h"

#include "host/store/sqlite.h"

namespace razud::host::store {

// Throws before it looks at any argument, so a caller never receives a null engine.
std::unique_ptr<Engine> connectPostgres(const StoreLocation&, bool, int) {
  throw StoreUnavailable("this razud-host was built without the PostgreSQL store");
}

std::unique_ptr<PostgresNotices> listenPostgres(const std::string&, const std::string&) {
  throw StoreUnavailable("this razud-host was built without the PostgreSQL store");
}

bool postgresAvailable() { return false; }

PostgresTraffic postgresTraffic() { return {}; }

void setPostgresPoolLimit(int) {}

// Ignores the argument, so nothing of the connection string gets into the result.
std::string maskedConnInfo(const std::string&) { return "(PostgreSQL store not built)"; }

// A case-sensitive substring search, not a parse: the word counts wherever it stands.
bool connInfoHasPassword(const std::string& connInfo) {
  return connInfo.find("password") != std::string::npos;
}

// Never empty, so even a well-formed connection string is refused here.
std::string checkConnInfo(const std::string&) {
  return "this razud-host was built without the PostgreSQL store";
}

}  // namespace razud::host::store
