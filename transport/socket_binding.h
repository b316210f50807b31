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
  // Optional (see socket_abi.h): null when the library has none.
  RzShutdownFn shutdown = nullptr;
  RzWaitSocketFn waitSocket = nullptr;
  RzConnectWithinFn connectWithin = nullptr;
  // Only from the built-in sockets: a receive that keeps the time limit itself.
  RzReceiveWithinFn receiveWithin = nullptr;
};

struct WinsockSettings {
  uint16_t highVersion = 1;   // HighVersion: major version asked of the library
  uint16_t lowVersion = 0;    // LowVersion: minor version
  uint16_t compressData = 0;  // CompressData: nonzero allows compressed requests
  uint32_t connectTimeout = 0;  // ConnectTimeout: seconds for connect and greeting, 0 no limit
  uint32_t replyTimeout = 0;    // ReplyTimeout: seconds for each reply, 0 no limit
  std::string library = "WINSOCK.DLL";
};

inline constexpr const char* kDefaultSocketsLibrary = "WINSOCK.DLL";

// The bound functions; valid only while socketsBound(). The binding is made by one thread at a
// time (WSOCK_Initialize holds the binding lock; a thread that finds it made returns at once)
// and is published with release order, so a thread that saw socketsBound() reads it whole.
const SocketFunctions& sockets();
bool socketsBound();
// The time limits in force, in milliseconds (0: none): RzSetTimeouts when called, otherwise
// ConnectTimeout and ReplyTimeout of the settings file as read at binding.
uint32_t connectTimeoutMs();
uint32_t replyTimeoutMs();
// True when the bound library is the built-in one (which understands RZ_MSG_MORE).
bool builtInSockets();
const WinsockSettings& winsockSettings();

namespace testing {
// Replaces the bound functions of this process (the binding counts as bound, and built in only
// when builtIn says so); null restores the unbound state. For tests and fuzzers that drive the
// exchange without a network.
void setSocketFunctions(const SocketFunctions* functions, bool builtIn = false);
}  // namespace testing

}  // namespace razud::transport

uint32_t WSOCK_Initialize();
uint32_t WSOCK_Register();
uint32_t WSOCK_Unregister();
void WSOCK_Terminate();
