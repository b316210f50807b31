/*
 * Turns the text of a settings profile into a HostConfig and reports what is wrong with it as
 * text, an empty string meaning success. applyHostSettings reads the values through a
 * SettingsDocument, which records the [Server] keys asked for, and a second pass over the raw text
 * then warns of the rest. loadHostConfigFile does the same for a file and puts its path before the
 * messages. finishHostConfig fills in defaults and checks settings against one another, so it has
 * to run after the settings are applied: it derives values from them.
 */
#include "host/server/config_loader.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>
#include <set>

#include "host/common/password_hash.h"
#include "platform/filesystem.h"
#include "platform/profile.h"

namespace razud::host {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 may have.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Lines are split at "\n" alone, so a file with CRLF endings leaves a "\r" here; kept, it would
  // become part of a section or key name.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The settings document, remembering which keys of [Server] the loader asked for: whatever else
// that section holds is a key razud-host does not know (a typo such as "Prt=7001").
class SettingsDocument {
 public:
  explicit SettingsDocument(std::string_view text) : doc_(platform::ProfileDocument::parse(text)) {}
  std::optional<std::string_view> find(std::string_view section, std::string_view key) const {
    // Noted before the lookup, whether or not the key is present, and in upper case so that "port"
    // and "Port" count as one key. Lookups in other sections are not noted.
    if (upper(section) == "SERVER") asked_.insert(upper(key));
    return doc_.find(section, key);
  }
  std::vector<std::string_view> keys(std::string_view section) const { return doc_.keys(section); }
  bool asked(std::string_view key) const { return asked_.count(upper(key)) != 0; }

 private:
  platform::ProfileDocument doc_;
  // Mutable because find() is const to its callers, yet has to note the key.
  mutable std::set<std::string> asked_;
};

// "line N: unknown key K in [Server] (ignored)" for every [Server] entry nobody asked for.
std::vector<std::string> unknownServerKeys(std::string_view text, const SettingsDocument& doc) {
  // Scans the raw text again because the warnings need line numbers. It must run after the last
  // [Server] lookup, or keys not yet asked for would be reported as unknown.
  std::vector<std::string> warnings;
  std::string section;
  size_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    // Without a further "\n" the rest becomes empty and ends the loop, so a last line lacking a
    // newline is still examined.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank lines and comments are skipped, so the number matches what an editor
    // shows.
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // For "[Server]" close is 7, and six characters from index 1 give "Server". Without a "]"
      // the rest of the line is taken as the name.
      section = upper(trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      continue;
    }
    size_t eq = line.find('=');
    if (section != "SERVER" || eq == std::string_view::npos) continue;
    std::string_view key = trimmed(line.substr(0, eq));
    if (!key.empty() && !doc.asked(key)) {
      warnings.push_back("line " + std::to_string(number) + ": unknown key " + std::string(key) +
                         " in [Server] (ignored)");
    }
  }
  return warnings;
}

std::optional<long long> parseInteger(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars accepts a minus sign but no plus, so "+5" needs its sign removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "70x" stops early and is refused, as are an empty text and a
  // number too large for long long.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reads an integer key into out when present; checks it against [low, high].
template <typename T>
std::string readInteger(const SettingsDocument& doc, const char* key, long long low,
                        long long high, T& out) {
  // An absent key is no error and leaves out at the value it had, which is how the defaults in
  // HostConfig survive.
  auto value = doc.find("Server", key);
  if (!value) return {};
  auto number = parseInteger(*value);
  if (!number || *number < low || *number > high) {
    return std::string("[Server] ") + key + "=" + std::string(*value) + ": expected a number from " +
           std::to_string(low) + " to " + std::to_string(high);
  }
  // Reached only within [low, high], so the cast loses nothing as long as the caller's bounds fit
  // T. With Port=70000 the range test has already returned an error and out is unchanged.
  out = static_cast<T>(*number);
  return {};
}

std::string readBool(const SettingsDocument& doc, const char* key, bool& out) {
  auto value = doc.find("Server", key);
  if (!value) return {};
  if (!parseBoolSetting(*value, &out)) {
    return std::string("[Server] ") + key + "=" + std::string(*value) +
           ": expected 1, yes, true or on, or 0, no, false or off";
  }
  return {};
}

void readText(const SettingsDocument& doc, const char* key, std::string& out) {
  // A key present with an empty value overwrites the default too; finishHostConfig later replaces
  // empty directories and refuses an empty address.
  if (auto value = doc.find("Server", key)) out = std::string(*value);
}

}  // namespace

// Compares without regard to case and writes out only when it returns true, so readBool keeps the
// old value on a bad word. An empty value counts as false.
bool parseBoolSetting(std::string_view value, bool* out) {
  std::string word = upper(value);
  if (word.empty() || word == "NO" || word == "FALSE" || word == "OFF") {
    *out = false;
    return true;
  }
  if (word == "YES" || word == "TRUE" || word == "ON") {
    *out = true;
    return true;
  }
  // Any number but zero is true: "2" and "-1" set true, "00" sets false.
  auto number = parseInteger(word);
  if (!number) return false;
  *out = *number != 0;
  return true;
}

std::string applyHostSettings(std::string_view profileText, HostConfig& config,
                              std::vector<std::string>* warnings) {
  SettingsDocument doc(profileText);
  std::string error;
  // Keeps the first error and lets reading go on. Stopping at once would leave later keys unasked,
  // and unknownServerKeys would then call them unknown. It also means that config may be partly
  // changed when an error is returned.
  auto check = [&error](std::string e) {
    if (error.empty() && !e.empty()) error = std::move(e);
  };
  readText(doc, "Address", config.address);
  check(readInteger(doc, "Port", 0, 65535, config.port));
  check(readInteger(doc, "MovePort", 0, 65535, config.movePort));
  check(readInteger(doc, "MaxConnections", 1, 10000, config.maxConnections));
  check(readInteger(doc, "Version", -32768, 32767, config.version));
  check(readInteger(doc, "HostType", -32768, 32767, config.hostType));
  check(readBool(doc, "RequireLogon", config.requireLogon));
  check(readBool(doc, "Scramble", config.scramble));
  check(readBool(doc, "ShowMessage53", config.showMessage53));
  check(readBool(doc, "Tls", config.tls));
  check(readBool(doc, "ShareDatabaseFiles", config.shareDatabaseFiles));
  readText(doc, "TlsCertificate", config.tlsCertificate);
  readText(doc, "TlsKey", config.tlsKey);
  check(readInteger(doc, "LockTimeoutMs", 0, 86400000, config.lockTimeoutMs));
  check(readInteger(doc, "LockoutSeconds", 0, 86400 * 365, config.lockoutSeconds));
  check(readInteger(doc, "MaxLocksPerSession", 1, 10000000, config.maxLocksPerSession));
  check(readInteger(doc, "MaxLocks", 1, 100000000, config.maxLocks));
  check(readInteger(doc, "TransactionHoldMs", 0, 86400000, config.transactionHoldMs));
  check(readInteger(doc, "FreeGuesses", 0, 1000, config.freeGuesses));
  check(readInteger(doc, "GuessDelayMs", 1, 3600000, config.guessDelayMs));
  check(readInteger(doc, "ConcurrentHashes", 1, 256, config.concurrentHashes));
  check(readInteger(doc, "RequestTimeoutMs", 100, 3600000, config.requestTimeoutMs));
  check(readInteger(doc, "IdleSeconds", 0, 86400 * 365, config.idleSeconds));
  check(readInteger(doc, "NewSessionIdleSeconds", 1, 86400, config.newSessionIdleSeconds));
  check(readInteger(doc, "ReservedConnections", 0, 9999, config.reservedConnections));
  check(readInteger(doc, "MaxCursors", 1, 256, config.maxCursors));
  check(readInteger(doc, "MaxResultRows", 1, 100000000, config.maxResultRows));
  // Read into a local first, since the word has to be mapped to a StoreKind; an absent or empty
  // Store leaves config.store as it was.
  std::string store;
  readText(doc, "Store", store);
  if (!store.empty()) {
    std::string kind = upper(store);
    if (kind == "SQLITE") {
      config.store = HostConfig::StoreKind::kSqlite;
    } else if (kind == "POSTGRESQL" || kind == "POSTGRES") {
      config.store = HostConfig::StoreKind::kPostgres;
    } else {
      check("[Server] Store must be sqlite or postgresql, not " + store);
    }
  }
  readText(doc, "PgConnInfo", config.pgConnInfo);
  check(readInteger(doc, "PgPoolConnections", 1, 10000, config.pgPoolConnections));
  readText(doc, "DataDir", config.dataDir);
  readText(doc, "FilesDir", config.filesDir);
  readText(doc, "LogDir", config.logDir);

  for (std::string_view name : doc.keys("Users")) {
    std::string value(doc.find("Users", name).value_or(""));
    // A bad entry is skipped while the other users are still loaded. The message names the user
    // but does not repeat the value, which might be a password typed in clear.
    if (!isPasswordHash(value)) {
      check("[Users] " + std::string(name) +
            ": not a password hash line (make one with razud-host --hash-password)");
      continue;
    }
    // Stored under the upper-case name, so lookups in users must use upper case as well.
    config.users[upper(name)] = value;
  }
  for (std::string_view name : doc.keys("UserExits")) {
    config.userExits[upper(name)] = std::string(doc.find("UserExits", name).value_or(""));
  }
  if (warnings != nullptr) *warnings = unknownServerKeys(profileText, doc);
  return error;
}

std::string loadHostConfigFile(const std::string& path, HostConfig& config,
                               std::vector<std::string>* warnings) {
  std::string text;
  // Returns before config or warnings are touched.
  if (!platform::readWholeFile(path, &text)) return "cannot read configuration file " + path;
  std::string error = applyHostSettings(text, config, warnings);
  if (warnings != nullptr) {
    // applyHostSettings has replaced the list's contents, so the path is put before this file's
    // warnings only.
    for (std::string& w : *warnings) w = path + ": " + w;
  }
  return error.empty() ? error : path + ": " + error;
}

std::string finishHostConfig(HostConfig& config) {
  // Comes first because logDir below takes its default from dataDir.
  if (config.dataDir.empty()) config.dataDir = ".";
  // Clients' files live apart from the databases by default, so that file transfer and the
  // host parameters cannot reach a database file or its password hashes.
  if (config.filesDir.empty()) config.filesDir = config.defaultFilesDir();
  if (config.logDir.empty()) config.logDir = config.dataDir;
  if (config.address.empty()) return "[Server] Address is empty";
  if (config.maxConnections < 1) return "[Server] MaxConnections must be at least 1";
  // A negative value means not set, as the file accepts only 0 to 9999. A quarter is reserved
  // then: 25 of 100 connections, or none of 3. The check above has to come first, since with
  // MaxConnections 0 the quarter would be 0 and the message below would blame the wrong key.
  if (config.reservedConnections < 0) config.reservedConnections = config.maxConnections / 4;
  if (config.reservedConnections >= config.maxConnections) {
    return "[Server] ReservedConnections must be less than MaxConnections";
  }
  if (config.tls && (config.tlsCertificate.empty() || config.tlsKey.empty())) {
    return "[Server] Tls=1 needs TlsCertificate (the certificate chain) and TlsKey (its private key)";
  }
  // MovePort 0 is exempt, so it may be 0 together with Port.
  if (config.movePort != 0 && config.movePort == config.port) {
    return "[Server] MovePort must differ from Port";
  }
  return {};
}

}  // namespace razud::host
