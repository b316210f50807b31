#include "platform/tls_sockets/tls_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bsd_sockets.h"
#include "platform/profile.h"

namespace razud::platform::tls {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kDefaultHandshakeSeconds = 30;
constexpr int32_t kMostHandshakeSeconds = 86400;

thread_local int errorNumber = 0;

int fail(int error) {
  errorNumber = error;
  return RZ_SOCKET_ERROR;
}

int fd(RzSocket s) { return s > 0x7FFFFFFF ? -1 : static_cast<int>(s); }

struct Settings {
  std::string caFile;      // CaFile: PEM file of the authorities to trust; empty: the system's
  std::string verifyHost;  // VerifyHost: the name the certificate must carry; empty: the host
  int32_t handshakeSeconds = kDefaultHandshakeSeconds;
};

// Sends are gathered and leave as one record when the caller next waits for the host (or the
// gathered bytes pass kGatherLimit): the kernel writes a header and its data as two sends, and
// two records would cost two segments and two decryptions each way.
constexpr size_t kGatherLimit = 16384;

struct Connection {
  SSL* ssl = nullptr;
  std::vector<char> gathered;
  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
  }
};

// Process state: the settings file, the client context made from it, the sessions by socket
// and the names looked up. All guarded by mutex; a session itself is used by one call at a time
// (the kernel's link lock), except shutdown, which touches only the descriptor.
struct State {
  std::mutex mutex;
  std::string settingsFile;
  SSL_CTX* context = nullptr;
  std::string contextError;
  Settings settings;
  std::map<RzSocket, std::shared_ptr<Connection>> connections;
  std::map<uint32_t, std::string> names;  // address (network order) -> name last resolved to it
  ~State() {
    connections.clear();
    if (context != nullptr) SSL_CTX_free(context);
  }
};

State& state() {
  static State s;
  return s;
}

struct Lookup {
  std::string name;
  std::vector<uint32_t> addresses;
};
thread_local Lookup lastLookup;

Settings readSettings(const std::string& file) {
  Settings s;
  if (file.empty()) return s;
  char text[1024];
  platform::getProfileString("Tls", "CaFile", "", text, sizeof text, file.c_str());
  s.caFile = text;
  platform::getProfileString("Tls", "VerifyHost", "", text, sizeof text, file.c_str());
  s.verifyHost = text;
  int32_t seconds = platform::getProfileInt("Tls", "HandshakeTimeout", kDefaultHandshakeSeconds,
                                            file.c_str());
  // A handshake always has a limit: a host that accepts and then says nothing cannot hold the
  // caller for ever.
  if (seconds <= 0) seconds = kDefaultHandshakeSeconds;
  if (seconds > kMostHandshakeSeconds) seconds = kMostHandshakeSeconds;
  s.handshakeSeconds = seconds;
  return s;
}

// The client context for the current settings; null with errorNumber set when it cannot be
// made. Called with the state's mutex held.
SSL_CTX* clientContext(State& st) {
  if (st.context != nullptr) return st.context;
  st.settings = readSettings(st.settingsFile);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    errorNumber = kErrorHandshake;
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
  // The protocol's own framing tells a cut reply from a whole one.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  int loaded = st.settings.caFile.empty()
                   ? SSL_CTX_set_default_verify_paths(ctx)
                   : SSL_CTX_load_verify_locations(ctx, st.settings.caFile.c_str(), nullptr);
  if (loaded != 1) {
    ERR_clear_error();
    SSL_CTX_free(ctx);
    errorNumber = kErrorSettings;
    return nullptr;
  }
  st.context = ctx;
  return ctx;
}

std::string expectedName(State& st, uint32_t address) {
  if (!st.settings.verifyHost.empty()) return st.settings.verifyHost;
  for (uint32_t a : lastLookup.addresses) {
    if (a == address) return lastLookup.name;
  }
  auto it = st.names.find(address);
  if (it != st.names.end()) return it->second;
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address;
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

bool setNonBlocking(int f, bool on) {
  int flags = ::fcntl(f, F_GETFL);
  if (flags < 0) return false;
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || ::fcntl(f, F_SETFL, wanted) == 0;
}

// Waits for the descriptor; 1 ready, 0 the time passed, -1 failed (errorNumber set).
int pollFor(int f, short events, int32_t milliseconds) {
  pollfd p{f, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, milliseconds);
    if (r >= 0) return r > 0 ? 1 : 0;
    if (errno != EINTR) {
      errorNumber = bsd::socketErrorFromErrno(errno);
      return -1;
    }
  }
}

int32_t leftMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int32_t>(left);
}

// The error number for a failed handshake.
int handshakeError(SSL* ssl, int sslError, int savedErrno) {
  long verify = SSL_get_verify_result(ssl);
  unsigned long queued = ERR_peek_last_error();
  ERR_clear_error();
  bool verifyFailed = ERR_GET_REASON(queued) == SSL_R_CERTIFICATE_VERIFY_FAILED;
  if (verifyFailed || verify != X509_V_OK) {
    switch (verify) {
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return kErrorWrongName;
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID:
        return kErrorExpired;
      default:
        return kErrorUntrusted;
    }
  }
  if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) {
    // The host closed or reset the connection at our hello: a host that speaks the plain
    // protocol takes the hello for a bad greeting and hangs up.
    if (savedErrno == 0 || savedErrno == ECONNRESET || savedErrno == EPIPE) return kErrorNotTls;
    return bsd::socketErrorFromErrno(savedErrno);
  }
  int reason = ERR_GET_REASON(queued);
  if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_UNEXPECTED_EOF_WHILE_READING ||
      reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
      reason == SSL_R_UNKNOWN_PROTOCOL) {
    return kErrorNotTls;
  }
  return kErrorHandshake;
}

std::shared_ptr<Connection> find(RzSocket s) {
  State& st = state();
  std::lock_guard<std::mutex> lock(st.mutex);
  auto it = st.connections.find(s);
  return it == st.connections.end() ? nullptr : it->second;
}

// Runs one TLS operation to completion on the non-blocking descriptor: retries while OpenSSL
// wants to read or write, waiting at most until the deadline (none when unlimited).
template <typename Op>
int drive(SSL* ssl, int f, Op op, bool limited, Clock::time_point deadline, int* sslError) {
  for (;;) {
    errno = 0;
    int r = op();
    if (r > 0) return r;
    int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      *sslError = e;
      return r;
    }
    int ready = pollFor(f, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                        limited ? leftMs(deadline) : -1);
    if (ready < 0) {
      *sslError = -1;
      return -1;
    }
    if (ready == 0) {
      *sslError = -2;  // time passed
      return -1;
    }
  }
}

// Connects the descriptor, waiting at most limitMs (< 0: as long as it takes). The descriptor is
// left non-blocking for the session. 0, or -1 with errorNumber set.
int tcpConnect(int f, const void* address, int32_t limitMs) {
  const auto* b = static_cast<const uint8_t*>(address);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  std::memcpy(&sa.sin_port, b + 2, 2);
  std::memcpy(&sa.sin_addr.s_addr, b + 4, 4);
  if (!setNonBlocking(f, true)) {
    errorNumber = bsd::socketErrorFromErrno(errno);
    return -1;
  }
  if (::connect(f, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) {
    errorNumber = bsd::socketErrorFromErrno(errno);
    return -1;
  }
  int ready = pollFor(f, POLLOUT, limitMs < 0 ? -1 : limitMs);
  if (ready < 0) return -1;
  if (ready == 0) {
    errorNumber = 10060;
    return -1;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(f, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    errorNumber = bsd::socketErrorFromErrno(err);
    return -1;
  }
  return 0;
}

}  // namespace

void useSettingsFile(const char* path) {
  State& st = state();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.settingsFile = path != nullptr ? path : "";
  if (st.context != nullptr) SSL_CTX_free(st.context);
  st.context = nullptr;
}

int lastError() { return errorNumber; }
void clearError() { errorNumber = 0; }

void rememberLookup(const char* name, const RzHostEnt* answer) {
  if (name == nullptr || answer == nullptr || answer->h_addr_list == nullptr) return;
  Lookup lookup;
  lookup.name = name;
  for (char** a = answer->h_addr_list; *a != nullptr; ++a) {
    uint32_t address = 0;
    std::memcpy(&address, *a, 4);
    lookup.addresses.push_back(address);
  }
  State& st = state();
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    for (uint32_t a : lookup.addresses) st.names[a] = lookup.name;
  }
  lastLookup = std::move(lookup);
}

int connect(RzSocket s, const void* address, int addressLength, int32_t limitMs) {
  int f = fd(s);
  if (f < 0) return fail(10038);
  if (address == nullptr || addressLength < 16) return fail(10014);
  Clock::time_point start = Clock::now();
  if (tcpConnect(f, address, limitMs) != 0) return RZ_SOCKET_ERROR;

  uint32_t ip = 0;
  std::memcpy(&ip, static_cast<const uint8_t*>(address) + 4, 4);
  State& st = state();
  auto connection = std::make_shared<Connection>();
  std::string name;
  int32_t handshakeMs;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    SSL_CTX* ctx = clientContext(st);
    if (ctx == nullptr) return RZ_SOCKET_ERROR;
    connection->ssl = SSL_new(ctx);
    name = expectedName(st, ip);
    handshakeMs = st.settings.handshakeSeconds * 1000;
  }
  if (limitMs >= 0) {
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    int32_t left = limitMs - static_cast<int32_t>(spent);
    handshakeMs = left < 1 ? 1 : left;
  }
  SSL* ssl = connection->ssl;
  if (ssl == nullptr || SSL_set_fd(ssl, f) != 1) {
    ERR_clear_error();
    return fail(kErrorHandshake);
  }
  in6_addr probe{};
  bool isAddress = ::inet_pton(AF_INET, name.c_str(), &probe) == 1 ||
                   ::inet_pton(AF_INET6, name.c_str(), &probe) == 1;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                        : SSL_set1_host(ssl, name.c_str());
  if (!isAddress) SSL_set_tlsext_host_name(ssl, name.c_str());
  if (named != 1) {
    ERR_clear_error();
    return fail(kErrorWrongName);
  }
  int sslError = 0;
  int r = drive(ssl, f, [&] { return SSL_connect(ssl); }, true,
                Clock::now() + std::chrono::milliseconds(handshakeMs), &sslError);
  if (r != 1) {
    int saved = errno;
    if (sslError == -2) {
      ERR_clear_error();
      return fail(10060);
    }
    if (sslError == -1) return RZ_SOCKET_ERROR;
    return fail(handshakeError(ssl, sslError, saved));
  }
  std::lock_guard<std::mutex> lock(st.mutex);
  st.connections[s] = std::move(connection);
  return 0;
}

int flush(Connection& c, int f);

int recv(RzSocket s, char* buffer, int length) {
  if (length < 0) return fail(10022);
  auto c = find(s);
  if (c == nullptr) return fail(10057);
  if (flush(*c, fd(s)) != 0) return RZ_SOCKET_ERROR;
  if (length == 0) return 0;
  int sslError = 0;
  int r = drive(c->ssl, fd(s), [&] { return SSL_read(c->ssl, buffer, length); }, false,
                Clock::time_point(), &sslError);
  if (r > 0) return r;
  int saved = errno;
  if (sslError == -1) return RZ_SOCKET_ERROR;
  ERR_clear_error();
  if (sslError == SSL_ERROR_ZERO_RETURN) return 0;
  if (sslError == SSL_ERROR_SYSCALL) return saved == 0 ? 0 : fail(bsd::socketErrorFromErrno(saved));
  return fail(10054);
}

// Sends what was gathered. 0, or RZ_SOCKET_ERROR with errorNumber set.
int flush(Connection& c, int f) {
  if (c.gathered.empty()) return 0;
  int sslError = 0;
  int length = static_cast<int>(c.gathered.size());
  int r = drive(c.ssl, f, [&] { return SSL_write(c.ssl, c.gathered.data(), length); }, false,
                Clock::time_point(), &sslError);
  c.gathered.clear();
  if (r > 0) return 0;
  int saved = errno;
  if (sslError == -1) return RZ_SOCKET_ERROR;
  ERR_clear_error();
  if (sslError == SSL_ERROR_SYSCALL && saved != 0) return fail(bsd::socketErrorFromErrno(saved));
  return fail(10058);
}

int send(RzSocket s, const char* buffer, int length) {
  if (length < 0) return fail(10022);
  auto c = find(s);
  if (c == nullptr) return fail(10057);
  c->gathered.insert(c->gathered.end(), buffer, buffer + length);
  if (c->gathered.size() >= kGatherLimit && flush(*c, fd(s)) != 0) return RZ_SOCKET_ERROR;
  return length;
}

int wait(RzSocket s, int writing, int32_t milliseconds) {
  auto c = find(s);
  if (c == nullptr) return fail(10057);
  int f = fd(s);
  if (flush(*c, f) != 0) return RZ_SOCKET_ERROR;
  if (writing != 0) {
    int r = pollFor(f, POLLOUT, milliseconds < 0 ? 0 : milliseconds);
    return r < 0 ? RZ_SOCKET_ERROR : r;
  }
  // Readable means a record of application data is complete (or the session ended): a peer
  // that sends part of a record and stops does not count as an answer.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  for (;;) {
    char byte;
    int r = SSL_peek(c->ssl, &byte, 1);
    if (r > 0) return 1;
    int e = SSL_get_error(c->ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      ERR_clear_error();
      return 1;  // the read that follows reports it
    }
    int ready = pollFor(f, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, leftMs(deadline));
    if (ready <= 0) return ready < 0 ? RZ_SOCKET_ERROR : 0;
  }
}

int shutdown(RzSocket s, int how) {
  int f = fd(s);
  if (f < 0) return fail(10038);
  int osHow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(f, osHow) != 0) return fail(bsd::socketErrorFromErrno(errno));
  return 0;
}

int close(RzSocket s) {
  std::shared_ptr<Connection> c;
  {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    auto it = st.connections.find(s);
    if (it != st.connections.end()) {
      c = std::move(it->second);
      st.connections.erase(it);
    }
  }
  if (c != nullptr) {
    flush(*c, fd(s));
    // One attempt at the closing alert; the socket is non-blocking, so a full send buffer
    // cannot hold the close.
    SSL_shutdown(c->ssl);
    ERR_clear_error();
  }
  c.reset();
  if (bsd::closesocket(s) != 0) return fail(bsd::WSAGetLastError());
  return 0;
}

}  // namespace razud::platform::tls
