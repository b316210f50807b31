// The settings of razud-host (razud-host.ini) and what a session knows about itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "wire/protocol.h"

namespace razud::host {

struct HostConfig {
  // [Server]
  std::string address = "127.0.0.1";
  uint16_t port = 7000;
  uint16_t movePort = 0;          // 0: no port move
  int maxConnections = 32;
  int16_t version = wire::kDefaultServerVersion;
  int16_t hostType = 1;           // UNIX
  bool requireLogon = false;
  bool scramble = false;
  bool showMessage53 = false;
  // Tls: every connection runs a TLS handshake first (certificate chain and key in PEM files);
  // clients of the plain protocol are refused.
  bool tls = false;
  std::string tlsCertificate;
  std::string tlsKey;
  uint32_t lockTimeoutMs = 5000;
  uint32_t maxLocksPerSession = 10000;  // locks one session may hold at once
  uint32_t maxLocks = 100000;           // locks all sessions together may hold
  // Longest time a transaction may hold a database's write lock while other sessions wait for
  // it; past it the transaction is rolled back and its connection closed (0: no limit).
  uint32_t transactionHoldMs = 5000;
  uint32_t lockoutSeconds = 300;  // a user name stays locked this long after five failed checks
  // Password guessing (database opens and user checks, per client address and per database):
  // failures before cool-downs start, and the first cool-down (doubling up to LockoutSeconds).
  uint32_t freeGuesses = 5;
  uint32_t guessDelayMs = 1000;
  int concurrentHashes = 2;       // password hashes computed at once
  // A request whose first byte has arrived must arrive whole within this time.
  uint32_t requestTimeoutMs = 10000;
  // A session with no request for this long is closed (0: never).
  uint32_t idleSeconds = 3600;
  // The same for a session that has neither logged on nor opened a database.
  uint32_t newSessionIdleSeconds = 30;
  // Slots that only sessions which have logged on or opened a database may fill; -1 until
  // finishHostConfig sets the default (a quarter of MaxConnections).
  int reservedConnections = -1;
  int maxCursors = 64;             // relational cursors of one session
  int maxResultRows = 1000000;    // rows held by the result sets of one session
  // Store: where the databases live. "sqlite": one file per database in DataDir; "postgresql":
  // one schema per database in the PostgreSQL database PgConnInfo names (a libpq connection
  // string; empty: the PG* environment variables). Keep the password out of the string (use
  // PGPASSWORD or a ~/.pgpass file): the string is shown, masked, in the log.
  enum class StoreKind { kSqlite, kPostgres };
  StoreKind store = StoreKind::kSqlite;
  std::string pgConnInfo;
  int pgPoolConnections = 32;     // connections to PostgreSQL the host holds at once
  // ShareDatabaseFiles: SQLite databases stay open to other programs (sqlite3, a backup, a second
  // razud-host) while this host uses them, at the cost of SQLite's file locks on every read;
  // off, the host keeps a database it uses alone to itself.
  bool shareDatabaseFiles = false;
  std::string dataDir = ".";
  std::string filesDir;           // loadHostConfig fills in DataDir/files when not set
  std::string logDir;             // loadHostConfig fills in DataDir when not set
  // [Users]: user name (upper case) -> PBKDF2 hash line
  std::map<std::string, std::string> users;
  // [UserExits]: exit name (upper case) -> fixed text or template
  std::map<std::string, std::string> userExits;

  // FilesDir when not set: the folder "files" in DataDir.
  std::string defaultFilesDir() const { return (dataDir.empty() ? std::string(".") : dataDir) + "/files"; }
  std::string effectiveFilesDir() const { return filesDir.empty() ? defaultFilesDir() : filesDir; }
  const std::string& effectiveLogDir() const { return logDir.empty() ? dataDir : logDir; }
};

struct SessionInfo {
  int connectionNumber = 0;
  std::string peerAddress;        // the client's IP address as text
  std::string user;               // upper case, empty until a user check succeeded
  std::string sessionText;        // set by the client with host parameter 4
  int openDatabases = 0;          // kept by the database service: databases open in the session
};

}  // namespace razud::host
