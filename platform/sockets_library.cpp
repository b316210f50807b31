/*
 * Resolves the functions of the sockets interface by name to the bsd implementations linked into
 * the program, so no library has to be loaded for them. The default library file name and the time
 * limits over a loaded library are both left empty here.
 */
#include "platform/sockets_library.h"

#include <cstring>

#include "platform/bsd_sockets.h"

namespace razud::platform {

std::string defaultSocketsLibraryFile() { return {}; }

// A library of another name brings its own time limits or keeps none.
SocketTimeLimits socketTimeLimitsOver(LibraryHandle) { return {}; }

void* builtInSocketSymbol(const char* name) {
  struct Entry {
    const char* name;
    void* function;
  };
  // The names are the ones a caller looks up, and can differ from the function behind them:
  // "RzWaitSocket" leads to bsd::waitSocket.
  static const Entry kFunctions[] = {
      {"closesocket", reinterpret_cast<void*>(&bsd::closesocket)},
      {"connect", reinterpret_cast<void*>(&bsd::connect)},
      {"htons", reinterpret_cast<void*>(&bsd::htons)},
      {"ntohs", reinterpret_cast<void*>(&bsd::ntohs)},
      {"recv", reinterpret_cast<void*>(&bsd::recv)},
      {"send", reinterpret_cast<void*>(&bsd::send)},
      {"socket", reinterpret_cast<void*>(&bsd::socket)},
      {"WSACleanup", reinterpret_cast<void*>(&bsd::WSACleanup)},
      {"WSAGetLastError", reinterpret_cast<void*>(&bsd::WSAGetLastError)},
      {"WSAStartup", reinterpret_cast<void*>(&bsd::WSAStartup)},
      {"gethostbyname", reinterpret_cast<void*>(&bsd::gethostbyname)},
      {"gethostbyaddr", reinterpret_cast<void*>(&bsd::gethostbyaddr)},
      {"getservbyname", reinterpret_cast<void*>(&bsd::getservbyname)},
      {"inet_addr", reinterpret_cast<void*>(&bsd::inet_addr)},
      // Optional functions: shutdown wakes a blocked call; the waits keep time limits.
      {"shutdown", reinterpret_cast<void*>(&bsd::shutdown)},
      {"RzWaitSocket", reinterpret_cast<void*>(&bsd::waitSocket)},
      {"RzConnectWithin", reinterpret_cast<void*>(&bsd::connectWithin)},
      {"RzReceiveWithin", reinterpret_cast<void*>(&bsd::receiveWithin)},
  };
  if (name == nullptr) return nullptr;
  for (const Entry& e : kFunctions)
    if (std::strcmp(e.name, name) == 0) return e.function;
  // Names match exactly, including case; null tells the caller that the function is not offered.
  return nullptr;
}

}  // namespace razud::platform
