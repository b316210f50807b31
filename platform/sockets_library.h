// What the default sockets library name of the Winsock section stands for on this platform.
#pragma once

#include <string>

#include "platform/dynamic_library.h"
#include "platform/socket_abi.h"

namespace razud::platform {

// The file to load when the settings name the default library ("WINSOCK.DLL"), or empty when
// the platform's built-in binding serves that name instead (builtInSocketSymbol).
std::string defaultSocketsLibraryFile();

// A function of the built-in binding by its Windows Sockets name, or null (unknown name, or no
// built-in binding on this platform).
void* builtInSocketSymbol(const char* name);

// The time limits for a loaded sockets library that keeps none of its own (no RzWaitSocket or
// RzConnectWithin, as the system's WSOCK32.DLL): the platform's versions over the library's
// own select, or null where the platform has none or the library lacks what they need. Called
// while the binding is set up, before any link uses the library; the functions serve the
// library most recently given.
struct SocketTimeLimits {
  RzWaitSocketFn waitSocket = nullptr;
  RzConnectWithinFn connectWithin = nullptr;
};
SocketTimeLimits socketTimeLimitsOver(LibraryHandle library);

}  // namespace razud::platform
