/*
 * Keeps what the sessions share: the loaded schemas, remembered password checks, the list of
 * opens, wait stamps and the per-database logs. An open passes through it in order: schema() finds
 * the database, passwordClass() turns the password into an access class, registerOpen() claims the
 * database for the session's owner number, and unregisterOpen() later gives that claim back. One
 * mutex guards the maps used on this path, a second the logging flags and the log files, so a slow
 * log write does not hold up an open.
 */
#include "host/store/service.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <ctime>

#include "host/common/password_hash.h"
#include "host/store/pg_engine.h"
#include "host/store/session.h"
#include "host/store/sqlite_files.h"

namespace razud::host::store {

namespace {
std::string digest(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), out, &n, EVP_sha256(), nullptr);
  // The digest is raw bytes and may contain NULs, so the length is passed along; a C string would
  // be cut at the first one.
  return std::string(reinterpret_cast<const char*>(out), n);
}
}  // namespace

// logger_ reads ownLogger_ while it is initialised, so ownLogger_ must stay declared before it in
// the class: members are initialised in declaration order, not in the order of this list.
Service::Service(const HostConfig& config, Logger* logger)
    : config_(config),
      ownLogger_(logger ? nullptr : std::make_unique<Logger>()),
      logger_(logger ? logger : ownLogger_.get()),
      locks_(config.maxLocksPerSession, config.maxLocks),
      guesses_(config) {
  setConcurrentHashes(config.concurrentHashes);
  shareDatabaseFiles(config.shareDatabaseFiles);
  if (remoteStore()) {
    setPostgresPoolLimit(config.pgPoolConnections);
    sharedLocks_ = std::make_unique<SharedLocks>(config.pgConnInfo, 10000);
  }
}

std::unique_ptr<RequestHandler> Service::newSession(SessionInfo& session) {
  return std::make_unique<Session>(*this, session);
}

std::string Service::databasePath(const std::string& name) const {
  std::string dir = config_.dataDir.empty() ? "." : config_.dataDir;
  return dir + "/" + name + ".db";
}

StoreLocation Service::location(const std::string& name) const {
  if (remoteStore()) return StoreLocation::postgres(config_.pgConnInfo, name);
  return databasePath(name);
}

std::string Service::filesDir() const {
  return config_.effectiveFilesDir();
}

std::shared_ptr<const Schema> Service::schema(const std::string& name) {
  {
    // The lock is dropped before the load, so opens of other databases go on meanwhile. Two
    // sessions may then load the same schema at once; emplace below keeps the first one, and both
    // callers return that.
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = schemas_.find(name);
    if (it != schemas_.end()) return it->second;
  }

  std::shared_ptr<const Schema> loaded;
  if (remoteStore()) {
    // A database is a schema holding the meta tables; an unavailable server is not "no database".
    Connection c(location(name), false, 10000);
    Statement probe(c, "SELECT 1 FROM pg_namespace WHERE nspname = ?");
    probe.bind(1, std::string_view(name));
    if (!probe.step()) return nullptr;
    loaded = Database::loadSchema(c);
    std::lock_guard<std::mutex> guard(mutex_);
    return schemas_.emplace(name, loaded).first->second;
  }
  std::string path = databasePath(name);
  std::error_code ec;
  // The error_code form does not throw, so a path that cannot be examined also counts as no
  // database.
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  try {
    Connection c(path, false, 10000);
    loaded = Database::loadSchema(c);
  } catch (const SchemaDamaged&) {
    throw;
  } catch (const StorageError& e) {
    // Busy and locked are passing states and go out unchanged. Other storage errors become
    // SchemaDamaged, which a session reports as a schema error rather than by its storage code.
    if (e.primary() == SQLITE_BUSY || e.primary() == SQLITE_LOCKED) throw;
    throw SchemaDamaged(std::string("not a database of this host: ") + e.what());
  }
  std::lock_guard<std::mutex> guard(mutex_);
  return schemas_.emplace(name, loaded).first->second;
}

int Service::passwordClass(const std::string& database, const Schema& schema,
                           const std::string& password, const std::string& peerAddress,
                           bool* throttled, bool* firstRefusal) {
  if (schema.passwords.empty()) return 255;  // a database without passwords is open to all
  if (password.empty()) return -1;
  // Every check counts, remembered outcomes too: otherwise a remembered right password would
  // tell a guesser that its guess is right while wrong ones are refused unchecked.
  std::vector<std::string> keys = {"address " + peerAddress, "database " + database};
  if (!guesses_.admit(keys, firstRefusal)) {
    if (throttled) *throttled = true;
    return -1;
  }
  // The check runs after admit() has let it through, and a refusal is reported under both keys.
  int result = checkPassword(database, schema, password);
  if (result < 0) guesses_.failed(keys);
  return result;
}

int Service::checkPassword(const std::string& database, const Schema& schema,
                           const std::string& password) {
  // The map holds a digest in place of the password. The NUL keeps the end of the name apart from
  // the first digest byte.
  std::string key = database + '\0' + digest(password);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = verified_.find(key);
    if (it != verified_.end()) return it->second;
  }
  int result = -1;
  // The first matching entry decides the class, so the order of schema.passwords matters when one
  // password stands there twice. The hashing runs without mutex_, which would otherwise stall
  // other sessions.
  for (const PasswordEntry& p : schema.passwords) {
    if (verifyPassword(password, p.hash)) {
      result = p.accessClass;
      break;
    }
  }
  // Refusals are remembered too, so a client repeating a wrong password does not cost a hash
  // each time; the memory is bounded.
  std::lock_guard<std::mutex> guard(mutex_);
  // A full map is emptied as a whole; the only cost is that each password is hashed once more.
  if (verified_.size() >= 4096) verified_.clear();
  verified_[key] = result;
  return result;
}

bool Service::registerOpen(const std::string& database, uint64_t owner, int base, bool exclusive) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<OpenEntry>& list = opens_[database];
  for (const OpenEntry& e : list) {
    // A session never clashes with itself: if owner 5 holds an exclusive open, owner 5 may open
    // again, while owner 6 gets false.
    if (e.owner == owner) continue;
    if (e.exclusive || exclusive) return false;
  }
  list.push_back({owner, base, exclusive});
  return true;
}

void Service::unregisterOpen(const std::string& database, uint64_t owner, int base) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<OpenEntry>& list = opens_[database];
  for (auto it = list.begin(); it != list.end(); ++it) {
    // One session may have the same database open several times; base picks the entry to drop, and
    // the others stay registered.
    if (it->owner == owner && it->base == base) {
      list.erase(it);
      break;
    }
  }
}

std::atomic<int64_t>* Service::waitStamp(const std::string& database) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto& stamp = waitStamps_[database];
  // The stamp lives on the heap and is never erased, so callers may keep the pointer and use it
  // without mutex_ for as long as the service lives.
  if (!stamp) stamp = std::make_unique<std::atomic<int64_t>>(0);
  return stamp.get();
}

uint32_t Service::newTransactionId() {
  for (;;) {
    uint32_t id = ++transactions_;
    // After 255 comes 257, as 256 has a zero low byte. This also skips 0 when the counter wraps,
    // leaving 0 free to mean "no transaction" in a session.
    if ((id & 0xff) != 0) return id;  // byte 0 of an id is never NUL
  }
}

void Service::setLogging(const std::string& database, bool on) {
  std::lock_guard<std::mutex> guard(logMutex_);
  logging_[database] = on;
}

bool Service::logging(const std::string& database) {
  std::lock_guard<std::mutex> guard(logMutex_);
  auto it = logging_.find(database);
  return it != logging_.end() && it->second;
}

void Service::log(const std::string& database, int connection, const std::string& line,
                  bool forced) {
  if (!forced && !logging(database)) return;
  std::string dir =
      config_.logDir.empty() ? (config_.dataDir.empty() ? "." : config_.dataDir) : config_.logDir;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string text = std::string(stamp) + " session " + std::to_string(connection) + " " + line;
  // Line breaks inside the text become blanks, so one event stays one line whatever a client sent.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  text += '\n';
  // Taken only now because logging() above locks the same mutex, which is not recursive. If the
  // file cannot be opened, the line is dropped and the caller goes on.
  std::lock_guard<std::mutex> guard(logMutex_);
  if (FILE* f = std::fopen((dir + "/" + logName(database)).c_str(), "a")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

bool writerWaits(Connection& c, const std::atomic<int64_t>* stamp, int64_t now) {
  constexpr int64_t kRecentWaitMs = 250;
  // With a stamp of 10000, a waiter counts at 10249 but no longer at 10250. A recent stamp answers
  // at once, without asking the engine.
  if (stamp && now - stamp->load() < kRecentWaitMs) return true;
  return c.remote() && c.engine()->writerAwaited();
}

int holdCheckDelayMs(int64_t since, uint32_t holdMs) {
  // For since 1000 and holdMs 5000, a call at 3000 gives 3000 ms and one at 5950 gives 100, not
  // 50. The arithmetic is signed, so an overdue transaction gives a negative rest instead of a
  // huge one.
  int64_t left = since + static_cast<int64_t>(holdMs) - steadyMilliseconds();
  return left > 100 ? static_cast<int>(left) : 100;
}

}  // namespace razud::host::store
