// The sockets library of this process: its Winsock settings and the fourteen functions bound by
// name. The default library name means the platform's own sockets (platform/sockets_library.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket_abi.h"

namespace razud::transport {

struct SocketFunctions {
  RzCloseSocketFn closesocket = nullptr;
  RzConnectFn connect = nullptr;
  RzHtonsFn htons = nullptr;
  RzNtohsFn ntohs = nullptr;
  RzRecvFn recv = nullptr;
  RzSendFn send = nullptr;
  RzSocketFn socket = nullptr;
  RzWsaCleanupFn WSACleanup = nullptr;
  RzWsaGetLastErrorFn WSAGetLastError = nullptr;
  RzWsaStartupFn WSAStartup = nullptr;
  RzGetHostByNameFn gethostbyname = nullptr;
  RzGetHostByAddrFn gethostbyaddr = nullptr;
  RzGetServByNameFn getservbyname = nullptr;
  RzInetAddrFn inet_addr = nullptr;
};

struct WinsockSettings {
  uint16_t highVersion = 1;   // HighVersion: major version asked of the library
  uint16_t lowVersion = 0;    // LowVersion: minor version
  uint16_t compressData = 0;  // CompressData: nonzero allows compressed requests
  std::string library = "WINSOCK.DLL";
};

inline constexpr const char* kDefaultSocketsLibrary = "WINSOCK.DLL";

// The bound functions; valid only while socketsBound().
const SocketFunctions& sockets();
bool socketsBound();
// True when the bound library is the built-in one (which understands RZ_MSG_MORE).
bool builtInSockets();
const WinsockSettings& winsockSettings();

namespace testing {
// Replaces the bound functions of this process (the binding counts as bound, not built in);
// null restores the unbound state. For tests and fuzzers that drive the exchange without a
// network.
void setSocketFunctions(const SocketFunctions* functions);
}  // namespace testing

}  // namespace razud::transport

uint32_t WSOCK_Initialize();
uint32_t WSOCK_Register();
uint32_t WSOCK_Unregister();
void WSOCK_Terminate();
