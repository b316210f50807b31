#include "platform/bsd_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// The C library may define the byte-order functions as macros; ours are real functions.
#undef htons
#undef ntohs

namespace razud::platform::bsd {
namespace {

thread_local int lastError = 0;

// The receive limit (SO_RCVTIMEO, in milliseconds, 0 none) each socket has now, for the
// descriptors below kLimitSlots, so that a receive under an unchanged limit sets nothing.
// Descriptors above always have it set.
constexpr int kLimitSlots = 4096;
std::atomic<int32_t> receiveLimits[kLimitSlots];

// Gives socket f the receive limit ms unless it has it already.
bool setReceiveLimit(int f, int32_t ms) {
  bool cached = f < kLimitSlots;
  if (cached && receiveLimits[f].load(std::memory_order_relaxed) == ms) return true;
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(f, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  if (cached) receiveLimits[f].store(ms, std::memory_order_relaxed);
  return true;
}
std::atomic<int> startCount{0};
std::atomic<int> openSockets{0};

constexpr uint16_t kHighestVersion = 0x0202;  // 2.2, major in the low byte

int fail(int wsaError) {
  lastError = wsaError;
  return RZ_SOCKET_ERROR;
}

int fd(RzSocket s) { return s > 0x7FFFFFFF ? -1 : static_cast<int>(s); }

// Decodes the 16-byte Internet socket address.
bool toSockaddr(const void* address, int length, sockaddr_in* out) {
  if (address == nullptr || length < 16) return false;
  const auto* b = static_cast<const uint8_t*>(address);
  uint16_t family = static_cast<uint16_t>(b[0] | (b[1] << 8));
  std::memset(out, 0, sizeof *out);
  out->sin_family = family == 2 ? AF_INET : static_cast<sa_family_t>(family);
  std::memcpy(&out->sin_port, b + 2, 2);
  std::memcpy(&out->sin_addr.s_addr, b + 4, 4);
  return true;
}

struct HostStorage {
  RzHostEnt entry{};
  std::string name;
  std::vector<uint32_t> addresses;
  std::vector<char*> addressPointers;
  char* noAliases[1] = {nullptr};
};
thread_local HostStorage hostStorage;

struct ServStorage {
  RzServEnt entry{};
  servent result{};
  char buffer[1024];
  char* noAliases[1] = {nullptr};
};
thread_local ServStorage servStorage;

}  // namespace

int socketErrorFromErrno(int e) {
  switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case EPIPE: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default:
      // No sockets equivalent: a number outside the sockets range that still names the error.
      return 20000 + e;
  }
}

int socketErrorFromResolver(int g) {
  switch (g) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_SERVICE: return 11004;
    case EAI_MEMORY: return 10055;
    case EAI_SYSTEM: return socketErrorFromErrno(errno);
    default: return 11003;
  }
}

int openSocketCount() { return openSockets.load(); }

int closesocket(RzSocket s) {
  int f = fd(s);
  if (f < 0) return fail(10038);
  if (::close(f) != 0) return fail(socketErrorFromErrno(errno));
  openSockets.fetch_sub(1);
  return 0;
}

int connect(RzSocket s, const void* address, int addressLength) {
  sockaddr_in sa{};
  if (!toSockaddr(address, addressLength, &sa)) return fail(10014);
  int f = fd(s);
  if (f < 0) return fail(10038);
  if (::connect(f, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  if (errno != EINTR) return fail(socketErrorFromErrno(errno));
  // An interrupted connect goes on in the background: wait for its outcome.
  for (;;) {
    int err = 0;
    socklen_t len = sizeof err;
    pollfd p{f, POLLOUT, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(socketErrorFromErrno(errno));
    if (::getsockopt(f, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(socketErrorFromErrno(errno));
    return err == 0 ? 0 : fail(socketErrorFromErrno(err));
  }
}

int shutdown(RzSocket s, int how) {
  int f = fd(s);
  if (f < 0) return fail(10038);
  int osHow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(f, osHow) != 0) return fail(socketErrorFromErrno(errno));
  return 0;
}

int waitSocket(RzSocket s, int writing, int32_t milliseconds) {
  int f = fd(s);
  if (f < 0) return fail(10038);
  pollfd p{f, static_cast<short>(writing != 0 ? POLLOUT : POLLIN), 0};
  int r;
  do {
    r = ::poll(&p, 1, milliseconds < 0 ? 0 : milliseconds);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(socketErrorFromErrno(errno));
  return r > 0 ? 1 : 0;
}

int connectWithin(RzSocket s, const void* address, int addressLength, int32_t milliseconds) {
  sockaddr_in sa{};
  if (!toSockaddr(address, addressLength, &sa)) return fail(10014);
  int f = fd(s);
  if (f < 0) return fail(10038);
  int flags = ::fcntl(f, F_GETFL);
  if (flags < 0 || ::fcntl(f, F_SETFL, flags | O_NONBLOCK) != 0) return fail(socketErrorFromErrno(errno));
  int result = 0;
  if (::connect(f, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      result = fail(socketErrorFromErrno(errno));
    } else {
      pollfd p{f, POLLOUT, 0};
      int r;
      do {
        r = ::poll(&p, 1, milliseconds < 0 ? 0 : milliseconds);
      } while (r < 0 && errno == EINTR);
      int err = 0;
      socklen_t len = sizeof err;
      if (r < 0) {
        result = fail(socketErrorFromErrno(errno));
      } else if (r == 0) {
        result = fail(RZ_WSAETIMEDOUT);
      } else if (::getsockopt(f, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        result = fail(socketErrorFromErrno(errno));
      } else if (err != 0) {
        result = fail(socketErrorFromErrno(err));
      }
    }
  }
  ::fcntl(f, F_SETFL, flags);
  return result;
}

uint16_t htons(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint16_t ntohs(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

int recv(RzSocket s, char* buffer, int length, int flags) {
  int f = fd(s);
  if (f < 0) return fail(10038);
  if (length < 0) return fail(10022);
  // A receive that waits does so without a limit, whatever an earlier receiveWithin left.
  if ((flags & RZ_MSG_ARRIVED) == 0 && !setReceiveLimit(f, 0)) return fail(socketErrorFromErrno(errno));
  for (;;) {
    int osFlags = (flags & ~(RZ_MSG_MORE | RZ_MSG_ARRIVED)) | ((flags & RZ_MSG_ARRIVED) ? MSG_DONTWAIT : 0);
    ssize_t n = ::recv(f, buffer, static_cast<size_t>(length), osFlags);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return fail(socketErrorFromErrno(errno));
  }
}

int receiveWithin(RzSocket s, char* buffer, int length, int32_t milliseconds) {
  int f = fd(s);
  if (f < 0) return fail(10038);
  if (length < 0) return fail(10022);
  if (!setReceiveLimit(f, milliseconds < 0 ? 0 : milliseconds)) return fail(socketErrorFromErrno(errno));
  for (;;) {
    ssize_t n = ::recv(f, buffer, static_cast<size_t>(length), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(RZ_WSAETIMEDOUT);
    if (errno != EINTR) return fail(socketErrorFromErrno(errno));
  }
}

int send(RzSocket s, const char* buffer, int length, int flags) {
  int f = fd(s);
  if (f < 0) return fail(10038);
  if (length < 0) return fail(10022);
  int osFlags = MSG_NOSIGNAL | ((flags & RZ_MSG_MORE) ? MSG_MORE : 0);
  size_t done = 0;
  // Blocking sockets may still return short counts after a signal: finish the block.
  while (done < static_cast<size_t>(length)) {
    ssize_t n = ::send(f, buffer + done, static_cast<size_t>(length) - done, osFlags);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) return static_cast<int>(done);
      return fail(socketErrorFromErrno(errno));
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

RzSocket socket(int family, int type, int protocol) {
  if (startCount.load() <= 0) {
    lastError = 10093;
    return RZ_INVALID_SOCKET;
  }
  int f = ::socket(family == 2 ? AF_INET : family, (type == 1 ? SOCK_STREAM : type) | SOCK_CLOEXEC,
                   protocol == 6 ? IPPROTO_TCP : protocol);
  if (f < 0) {
    lastError = socketErrorFromErrno(errno);
    return RZ_INVALID_SOCKET;
  }
  if (f == 0) {
    // Handle 0 means "no socket" to the kernel: move the descriptor up.
    int moved = ::fcntl(f, F_DUPFD_CLOEXEC, 3);
    ::close(f);
    if (moved < 0) {
      lastError = socketErrorFromErrno(errno);
      return RZ_INVALID_SOCKET;
    }
    f = moved;
  }
  int one = 1;
  ::setsockopt(f, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (f < kLimitSlots) receiveLimits[f].store(0, std::memory_order_relaxed);  // a new socket has none
  openSockets.fetch_add(1);
  return static_cast<RzSocket>(f);
}

int WSACleanup() {
  int prev = startCount.load();
  while (prev > 0 && !startCount.compare_exchange_weak(prev, prev - 1)) {
  }
  if (prev <= 0) return fail(10093);
  return 0;
}

int WSAGetLastError() { return lastError; }

int WSAStartup(uint16_t requested, RzWsaData* data) {
  uint8_t major = static_cast<uint8_t>(requested & 0xFF);
  uint8_t minor = static_cast<uint8_t>(requested >> 8);
  if (major == 0) return 10092;
  uint16_t offered = requested;
  if (major > 2 || (major == 2 && minor > 2)) offered = kHighestVersion;
  if (data != nullptr) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = offered;
    data->wHighVersion = kHighestVersion;
    std::strcpy(data->szDescription, "RAZUD32 built-in BSD sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 1024;
  }
  startCount.fetch_add(1);
  return 0;
}

RzHostEnt* gethostbyname(const char* name) {
  if (name == nullptr) {
    lastError = 10014;
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int g = ::getaddrinfo(name, nullptr, &hints, &res);
  if (g != 0) {
    lastError = socketErrorFromResolver(g);
    return nullptr;
  }
  HostStorage& h = hostStorage;
  h.name = name;
  h.addresses.clear();
  for (addrinfo* a = res; a != nullptr && h.addresses.size() < 16; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    h.addresses.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
  }
  ::freeaddrinfo(res);
  if (h.addresses.empty()) {
    lastError = 11004;
    return nullptr;
  }
  h.addressPointers.clear();
  for (uint32_t& a : h.addresses) h.addressPointers.push_back(reinterpret_cast<char*>(&a));
  h.addressPointers.push_back(nullptr);
  h.entry.h_name = h.name.data();
  h.entry.h_aliases = h.noAliases;
  h.entry.h_addrtype = 2;
  h.entry.h_length = 4;
  h.entry.h_addr_list = h.addressPointers.data();
  return &h.entry;
}

RzHostEnt* gethostbyaddr(const char*, int, int) {
  lastError = 11004;
  return nullptr;
}

RzServEnt* getservbyname(const char* name, const char* protocol) {
  if (name == nullptr) {
    lastError = 10014;
    return nullptr;
  }
  ServStorage& s = servStorage;
  servent* found = nullptr;
  if (::getservbyname_r(name, protocol, &s.result, s.buffer, sizeof s.buffer, &found) != 0 ||
      found == nullptr) {
    lastError = 11004;
    return nullptr;
  }
  s.entry.s_name = found->s_name;
  s.entry.s_aliases = s.noAliases;
  s.entry.s_port = static_cast<int16_t>(found->s_port);
  s.entry.s_proto = found->s_proto;
  return &s.entry;
}

uint32_t inet_addr(const char* text) {
  in_addr a{};
  if (text == nullptr || ::inet_pton(AF_INET, text, &a) != 1) return RZ_INADDR_NONE;
  return a.s_addr;
}

}  // namespace razud::platform::bsd
