#include "platform/sockets_library.h"

// Only the records and constants of Windows Sockets are used here: every function comes from
// the library the kernel loaded, bound by name.
#include <winsock2.h>


namespace razud::platform {
namespace {

using SelectFn = int(WSAAPI*)(int, fd_set*, fd_set*, fd_set*, const timeval*);
using IoctlSocketFn = int(WSAAPI*)(SOCKET, long, u_long*);
using GetSockOptFn = int(WSAAPI*)(SOCKET, int, int, char*, int*);
using ConnectFn = int(WSAAPI*)(SOCKET, const sockaddr*, int);
using GetLastErrorFn = int(WSAAPI*)();
using SetLastErrorFn = void(WSAAPI*)(int);

// The library's functions the time limits are built on. Written while the kernel binds the
// library (before it publishes the binding), read by the calls that use it afterwards.
struct Winsock {
  SelectFn select = nullptr;
  IoctlSocketFn ioctlsocket = nullptr;
  GetSockOptFn getsockopt = nullptr;
  ConnectFn connect = nullptr;
  GetLastErrorFn getLastError = nullptr;
  SetLastErrorFn setLastError = nullptr;
};
Winsock winsock;

template <typename Fn>
bool bind(LibraryHandle library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(librarySymbol(library, name));
  return *out != nullptr;
}

// One socket in a set, as select takes it.
void only(fd_set* set, RzSocket s) {
  set->fd_count = 1;
  set->fd_array[0] = static_cast<SOCKET>(s);
}

timeval within(int32_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  timeval t;
  t.tv_sec = milliseconds / 1000;
  t.tv_usec = (milliseconds % 1000) * 1000;
  return t;
}

int failWith(int error) {
  winsock.setLastError(error);
  return RZ_SOCKET_ERROR;
}

bool setBlocking(RzSocket s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return winsock.ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &nonBlocking) == 0;
}

int waitSocket(RzSocket s, int writing, int32_t milliseconds) {
  fd_set set;
  only(&set, s);
  const timeval limit = within(milliseconds);
  int r = writing != 0 ? winsock.select(0, nullptr, &set, nullptr, &limit)
                       : winsock.select(0, &set, nullptr, nullptr, &limit);
  if (r == SOCKET_ERROR) return RZ_SOCKET_ERROR;
  return r > 0 ? 1 : 0;
}

// A non-blocking connect and a select for its outcome: Windows Sockets reports a completed
// connect as writable and a failed one as an exception. The socket is blocking again after it.
int connectWithin(RzSocket s, const void* address, int addressLength, int32_t milliseconds) {
  if (!setBlocking(s, false)) return RZ_SOCKET_ERROR;
  int error = 0;
  if (winsock.connect(static_cast<SOCKET>(s), static_cast<const sockaddr*>(address), addressLength) != 0) {
    error = winsock.getLastError();
    if (error == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      only(&writable, s);
      only(&failed, s);
      const timeval limit = within(milliseconds);
      int r = winsock.select(0, nullptr, &writable, &failed, &limit);
      if (r == SOCKET_ERROR) {
        error = winsock.getLastError();
      } else if (r == 0) {
        error = RZ_WSAETIMEDOUT;
      } else if (failed.fd_count != 0) {
        int soError = 0;
        int length = sizeof soError;
        error = winsock.getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_ERROR,
                                   reinterpret_cast<char*>(&soError), &length) == 0
                    ? soError
                    : winsock.getLastError();
        if (error == 0) error = WSAECONNREFUSED;
      } else {
        error = 0;
      }
    }
  }
  if (!setBlocking(s, true) && error == 0) error = winsock.getLastError();
  return error == 0 ? 0 : failWith(error);
}

}  // namespace

// The default name is the 16-bit sockets library, which a 32-bit process cannot load; the
// system's 32-bit Windows Sockets 1.1 library exports the same functions.
std::string defaultSocketsLibraryFile() { return "WSOCK32.DLL"; }

void* builtInSocketSymbol(const char*) { return nullptr; }

SocketTimeLimits socketTimeLimitsOver(LibraryHandle library) {
  Winsock w;
  if (!bind(library, "select", &w.select) || !bind(library, "ioctlsocket", &w.ioctlsocket) ||
      !bind(library, "getsockopt", &w.getsockopt) || !bind(library, "connect", &w.connect) ||
      !bind(library, "WSAGetLastError", &w.getLastError) ||
      !bind(library, "WSASetLastError", &w.setLastError)) {
    return {};
  }
  winsock = w;
  SocketTimeLimits limits;
  limits.waitSocket = &waitSocket;
  limits.connectWithin = &connectWithin;
  return limits;
}

}  // namespace razud::platform
