// Connecting to and disconnecting from the relational layer, and the unload step that
// disconnects what a process left connected.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/lifecycle.h"
#include "core/settings.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "platform/profile.h"
#include "razud32/netaccess.h"
#include "razud32/relational.h"
#include "relational/frame.h"
#include "relational/internal_calls.h"
#include "relational/options.h"
#include "relational/request.h"

namespace razud::relational {
namespace {

// The enumerators index kConnectKeywords through has() and value(), so both lists must keep the
// same order.
enum ConnectKeyword { kRemoteEnvOptions, kConnectInst, kRemoteEnv, kServer, kDictionary };
constexpr Keyword kConnectKeywords[] = {
    {"REMOTEENVOPTIONS", 10, kValueRequired},
    {"QECONNECTINST", 1, kValueRequired},
    {"REMOTEENV", 9, kValueRequired},
    {"SERVER", 1, kValueRequired},
    {"DICTIONARY", 1, kValueRequired},
};

// Limits of the texts a connect reads (longer ones are refused with 11).
constexpr size_t kOptionWork = 512;     // option text: 511 characters
constexpr size_t kFileNameMax = 255;
constexpr size_t kSectionNameMax = 244;  // names formatted into 256-byte section names
// Also sizes readKey's buffer, so no max passed to readKey may exceed this.
constexpr size_t kDictionaryKeyMax = 511;
constexpr size_t kAccessMax = 511;
constexpr size_t kUserMax = 127;
constexpr size_t kServerKeyMax = 31;
constexpr size_t kFileSpecMax = kFileSpecSize - 1;
constexpr size_t kHostMax = 32;
constexpr size_t kPortMax = 10;
constexpr size_t kKeyListSize = 4096;

// A private-profile read that tells a value longer than max from one that fits.
bool readKey(const char* section, const char* key, const char* def, char* out, size_t max,
             const char* file) {
  char value[kDictionaryKeyMax + 2];
  // Asking for max + 2 bytes lets max + 1 characters come back: with max 31, a 32-character value
  // arrives with length 32 and is refused instead of being cut unnoticed.
  platform::getProfileString(section, key, def, value, max + 2, file);
  size_t n = std::strlen(value);
  if (n > max) return false;
  std::memcpy(out, value, n + 1);
  return true;
}

// The caller's text up to its first ';' when it has one, else false.
bool argumentText(const char* text, char* out, size_t max, bool* tooLong) {
  size_t n = semicolonLength(text, max);
  if (n == 0) return false;
  if (n > max) {
    *tooLong = true;
    return false;
  }
  std::memcpy(out, text, n);
  out[n] = '\0';
  return true;
}

void wipe(char* text, size_t n) {
  // Volatile keeps the compiler from dropping stores to a buffer that is not read again.
  volatile char* p = text;
  for (size_t i = 0; i < n; ++i) p[i] = '\0';
}

// Reads leading digits only: "12x" gives 12, and text without a digit gives 0. Stopping above 1000
// keeps v from overflowing on long digit runs.
int32_t decimalHandle(const char* text) {
  if (text == nullptr) return 0;
  long v = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 1000) return 0;
  }
  return static_cast<int32_t>(v);
}

void registerCleanup() {
  static bool registered = false;
  if (!registered) {
    core::onKernelCleanup(core::CleanupStage::kRelational, &qe_Disconnect);
    registered = true;
  }
}

// The steps of a connect after the entry was taken; true when the call may go on to release
// with success. *openedLink tells the clean-up to close the link.
bool connect(RelationalCall& call, Connection& entry, const char* file, const char* options,
             const char* userArgument, const char* passwordArgument, bool* openedLink) {
  CallOptions parsed;
  switch (parsed.parse(options, kConnectKeywords, kOptionWork)) {
    case CallOptions::Result::kNone: break;
    case CallOptions::Result::kParsed: break;
    default: return call.fail(code::kBadOptions);
  }
  const bool sharing = parsed.has(kConnectInst);
  const bool serverOnly = parsed.has(kServer);
  // Each flag counts as 0 or 1, so SERVER with DICTIONARY gives 2 and is refused. The tests below
  // accept QECONNECTINST and DICTIONARY only together.
  int exclusive = parsed.has(kRemoteEnv) + parsed.has(kServer) + parsed.has(kDictionary);
  if (exclusive > 1 || (parsed.has(kDictionary) && !sharing) ||
      (serverOnly && parsed.has(kRemoteEnvOptions)) ||
      // A shared connection names its dictionary: there is no data source to find it from.
      (sharing && !parsed.has(kDictionary))) {
    return call.fail(code::kBadOptions);
  }

  char fileName[kFileNameMax + 1];
  size_t fileLength = semicolonLength(file, kFileNameMax);
  if (fileLength > kFileNameMax) return call.fail(code::kBadOptions);
  if (fileLength == 0) {
    std::snprintf(fileName, sizeof fileName, "%s", "DQ.INI");
  } else {
    std::memcpy(fileName, file, fileLength);
    fileName[fileLength] = '\0';
  }
  // ini points into path, so path has to live, unchanged, until the last profile read.
  const std::string path = core::locateProfileFile(fileName);
  const char* ini = path.c_str();

  char dictionary[kDictionaryKeyMax + 1] = {};
  char server[kSectionNameMax + 1] = {};
  char section[300];
  if (sharing) {
    Connection* owner = findConnection(decimalHandle(parsed.value(kConnectInst)));
    // Only a connection that owns its link can be shared from, so sharing is one level deep.
    // qedisconnect relies on that: its recursion ends at the sharers, which own no link.
    if (owner == nullptr || owner->ownsLink == 0) return call.fail(kBadConnection);
    entry.sharedWith = handleOf(owner);
    entry.link = owner->link;
    if (std::strlen(parsed.value(kDictionary)) > kSectionNameMax) return call.fail(code::kBadOptions);
    std::snprintf(dictionary, sizeof dictionary, "%s", parsed.value(kDictionary));
  }

  char access[kAccessMax + 1] = {};
  char user[kUserMax + 1] = {};
  char password[kUserMax + 1] = {};
  // A guard object, so that the plain password is cleared on each way out of connect, failures
  // included.
  struct Wipe {
    char* p;
    size_t n;
    ~Wipe() { wipe(p, n); }
  } wipePassword{password, sizeof password};

  if (serverOnly) {
    if (std::strlen(parsed.value(kServer)) > kSectionNameMax) return call.fail(code::kBadOptions);
    std::snprintf(server, sizeof server, "%s", parsed.value(kServer));
  } else {
    if (!sharing) {
      char source[kSectionNameMax + 1] = {};
      if (parsed.has(kRemoteEnv)) {
        if (std::strlen(parsed.value(kRemoteEnv)) > kSectionNameMax) return call.fail(code::kBadOptions);
        std::snprintf(source, sizeof source, "%s", parsed.value(kRemoteEnv));
      } else {
        char keys[kKeyListSize] = {};
        // A null key asks for the names of the section's keys, each ended by a NUL, so strlen and
        // %s see just the first one: the first key under DataSources is the default source.
        platform::getProfileString("DataSources", nullptr, "", keys, sizeof keys, ini);
        if (std::strlen(keys) > kSectionNameMax) return call.fail(code::kBadOptions);
        std::snprintf(source, sizeof source, "%s", keys);
      }
      if (source[0] == '\0') return call.fail(kNoDataSource);
      std::snprintf(section, sizeof section, "%s %s", "DataSource", source);
      if (!readKey(section, "Dictionary", "", dictionary, kDictionaryKeyMax, ini) ||
          std::strlen(dictionary) > kSectionNameMax) {
        return call.fail(code::kBadOptions);
      }
    }
    std::snprintf(section, sizeof section, "%s %s", "Dictionary", dictionary);
    bool tooLong = false;
    if (!readKey(section, "AccessOptions", "", access, kAccessMax, ini)) return call.fail(code::kBadOptions);
    // An overlong argument fails the connect; only an absent or empty one lets the profile's
    // UserName apply. The password below works the same way.
    if (!argumentText(userArgument, user, kUserMax, &tooLong) &&
        (tooLong || !readKey(section, "UserName", "", user, kUserMax, ini))) {
      return call.fail(code::kBadOptions);
    }
    if (!argumentText(passwordArgument, password, kUserMax, &tooLong) &&
        (tooLong || !readKey(section, "Password", "", password, kUserMax, ini))) {
      return call.fail(code::kBadOptions);
    }
    // Runs on a password from either place; one that is not in the stored form passes unchanged,
    // so a plain one works too.
    scramblePassword(ScrambleDirection::kUnscramble, password, sizeof password);
    char serverKey[kServerKeyMax + 1] = {};
    if (!readKey(section, "Server", "", serverKey, kServerKeyMax, ini)) return call.fail(code::kBadOptions);
    std::snprintf(server, sizeof server, "%s", serverKey);
  }

  char serverSection[300];
  if (!sharing) {
    // Server sections are looked up in upper case: "main" becomes "Server MAIN". The cast is
    // needed because toupper is undefined for negative char values other than EOF.
    for (char* p = server; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    std::snprintf(serverSection, sizeof serverSection, "%s %s", "Server", server);
    char protocolName[kServerKeyMax + 1] = {};
    if (!readKey(serverSection, "Protocol", "", protocolName, kServerKeyMax, ini) ||
        std::strcmp(protocolName, "TCPSockets") != 0) {
      return call.fail(kNotTcpServer);
    }
  }
  if (!serverOnly) {
    std::snprintf(section, sizeof section, "%s %s", "Dictionary", dictionary);
    // Read before the link is opened, so a dictionary without a file fails without contacting the
    // server.
    if (!readKey(section, "FileSpec", "", entry.fileSpec, kFileSpecMax, ini)) return call.fail(code::kBadOptions);
    if (entry.fileSpec[0] == '\0') return call.fail(kNoFileSpec);
  }
  if (!sharing) {
    RzServerDescription description{};
    description.protocol = RZ_PROTOCOL_TCP;
    if (!readKey(serverSection, "Host", "", description.host, kHostMax, ini) ||
        !readKey(serverSection, "Port", "7000", description.port, kPortMax, ini)) {
      return call.fail(code::kBadOptions);
    }
    if (description.host[0] == '\0' || description.port[0] == '\0') return call.fail(kNoServerAddress);
    RzLink link{-1, 0};
    uint32_t rc = na_OpenServer(&description, &link);
    if (rc != 0) return call.fail(rc);
    entry.link = RzLink{link.index, 0};
    // Marks this entry as the one that closes the link. qeconnect learns of the open link from
    // openedLink and closes it if a later step fails.
    entry.ownsLink = 1;
    *openedLink = true;
  }
  // No login is sent and serverId is not set; qedisconnect sends its request only for a nonzero
  // serverId.
  if (serverOnly) return true;

  if (!call.open()) return false;
  if (parsed.has(kRemoteEnvOptions)) {
    const char* extra = parsed.value(kRemoteEnvOptions);
    size_t used = std::strlen(access);
    // The 1 is the joining space: after 500 characters of access options 10 more fit (500 + 1 + 10
    // = 511) and 11 are refused, so the snprintf below does not cut anything.
    if (used + 1 + std::strlen(extra) > kAccessMax) return call.fail(code::kBadOptions);
    std::snprintf(access + used, sizeof access - used, " %s", extra);
  }
  FieldRequest request(call.request(), 0, 4);
  request.text(entry.fileSpec).text(access).text(user).text(password);
  // The request in the send buffer holds the password too.
  bool sent = call.built(request.failure()) && call.exchange(kConnect.wireCode, request.length());
  // Done before the result is looked at, so a failed send is covered too, and before finish(),
  // which drops the pointer to the send buffer.
  wipe(reinterpret_cast<char*>(call.request()), request.length());
  if (!sent || !call.copyStatus()) return false;
  // A server refusal still returns true, with no local failure recorded; qeconnect notices it by
  // the nonzero result of finish().
  if (call.replyCode() == 0) {
    uint32_t id = 0;
    if (!call.reply32(wire::kQeReplyData, &id)) return false;
    entry.serverId = id;
  }
  return true;
}

}  // namespace
}  // namespace razud::relational

using namespace razud;
using namespace razud::relational;

// Reserves a table entry, lets connect() fill it, and frees it again, with handle 0, if a local
// step or the server refused.
RzStatus qeconnect(const char* file, const char* options, RzQeStatus* status, const char* user,
                   const char* password, int32_t* connectionOut) try {
  RelationalCall call(kConnect.apiId, status);
  if (!call.require({connectionOut})) return static_cast<RzStatus>(call.finish());
  if (!core::callerCanWrite(connectionOut, sizeof *connectionOut)) {
    call.failShown(code::kNotWritable);
    return static_cast<RzStatus>(call.finish());
  }
  registerCleanup();
  *connectionOut = 0;
  Connection* entry = nullptr;
  for (Connection& e : connectionTable()) {
    if (e.inUse == 0) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) {
    call.fail(kNoFreeConnection);
    return static_cast<RzStatus>(call.finish());
  }
  entry->clear();
  entry->inUse = 1;
  *connectionOut = handleOf(entry);
  call.use(entry);

  bool openedLink = false;
  // The return value is not needed: local failures are recorded in call, and a server refusal
  // shows in the status code that finish() returns.
  connect(call, *entry, file, options, user, password, &openedLink);
  const bool localFailure = !call.ok();
  int32_t result = call.finish();
  if (localFailure || result != 0) {
    if (openedLink) {
      char reserved[] = "";
      na_CloseServer(entry->link.index, reserved);
    }
    *connectionOut = 0;
    entry->clear();
  }
  return static_cast<RzStatus>(result);
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

// Ends the sharers first, then the server-side connection, then the link, and frees the table
// entry last, since the earlier steps still need what the later ones take away.
RzStatus qedisconnect(int32_t connection, const char* options, RzQeStatus* status) try {
  RelationalCall call(kDisconnect.apiId, status);
  if (!call.connection(connection)) return static_cast<RzStatus>(call.finish());
  Connection* entry = call.connectionEntry();
  if (entry->ownsLink != 0) {
    for (int32_t h = 1; h <= kConnectionCount; ++h) {
      Connection* other = findConnection(h);
      if (other == nullptr || other->sharedWith != connection) continue;
      RzStatus rc = qedisconnect(h, "", status);
      // The owner stays connected when a sharer cannot be ended, because closing the link would
      // cut that sharer off. Sharers already ended stay ended.
      if (rc != 0) return rc;
    }
  }
  if (entry->serverId != 0 && call.open()) {
    RawRequest request(call.request(), 4);
    request.prefix32(0, entry->serverId).options(options);
    if (call.built(request.failure()) && call.exchange(kDisconnect.wireCode, request.length())) {
      call.copyStatus();
    }
  }
  // A server refusal leaves ok() true, so the link is closed and the entry freed even then; a
  // local failure keeps the entry.
  if (call.ok() && entry->ownsLink != 0) {
    // The call's own use and buffer lock go back before the link closes; finish() then finds
    // nothing left to release.
    call.releaseLink();
    char reserved[] = "";
    if (uint32_t rc = na_CloseServer(entry->link.index, reserved); rc != 0) call.fail(rc);
  }
  const bool done = call.ok();
  int32_t result = call.finish();
  if (done) {
    freeCursorsOf(connection);
    entry->clear();
  }
  return static_cast<RzStatus>(result);
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

// Sharers are skipped because qedisconnect ends them with their owner. Results go to a scratch
// block and are dropped, so a failure status from one connection does not keep the rest from being
// tried.
void qe_Disconnect() {
  for (int32_t h = 1; h <= kConnectionCount; ++h) {
    Connection* e = findConnection(h);
    if (e == nullptr || e->sharedWith != 0) continue;
    RzQeStatus scratch{};
    qedisconnect(h, "", &scratch);
  }
}
