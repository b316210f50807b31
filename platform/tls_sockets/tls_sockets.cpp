// librazud32-tls: the kernel's sockets interface over TLS. An application chooses it with
// Library= in section Winsock of RAZUD32.INI; section Tls of the same file says which
// authorities to trust (CaFile) and which name the host's certificate must carry (VerifyHost,
// by default the host name connected to). Name service, byte order and socket creation are the
// built-in binding's; every connection runs a verified TLS handshake before the kernel's
// greeting, and its data travel inside the session.
//
// This file includes no system header: the names it exports are those of the system's own
// sockets functions.
#include "platform/bsd_sockets.h"
#include "platform/socket_abi.h"
#include "platform/tls_sockets/tls_client.h"

#define TLS_EXPORT extern "C" __attribute__((visibility("default")))

namespace bsd = razud::platform::bsd;
namespace tls = razud::platform::tls;

// Called by the kernel once it has bound the library: the settings file it reads.
TLS_EXPORT int RzSocketsSettingsFile(const char* path) {
  tls::useSettingsFile(path);
  return 0;
}

TLS_EXPORT int closesocket(RzSocket s) {
  tls::clearError();
  return tls::close(s);
}

TLS_EXPORT int connect(RzSocket s, const void* address, int length) {
  tls::clearError();
  return tls::connect(s, address, length, -1);
}

TLS_EXPORT uint16_t htons(uint16_t v) { return bsd::htons(v); }
TLS_EXPORT uint16_t ntohs(uint16_t v) { return bsd::ntohs(v); }

TLS_EXPORT int recv(RzSocket s, char* buffer, int length, int) {
  tls::clearError();
  return tls::recv(s, buffer, length);
}

TLS_EXPORT int send(RzSocket s, const char* buffer, int length, int) {
  tls::clearError();
  return tls::send(s, buffer, length);
}

TLS_EXPORT RzSocket socket(int family, int type, int protocol) {
  tls::clearError();
  return bsd::socket(family, type, protocol);
}

TLS_EXPORT int WSACleanup() {
  tls::clearError();
  return bsd::WSACleanup();
}

TLS_EXPORT int WSAGetLastError() {
  int error = tls::lastError();
  return error != 0 ? error : bsd::WSAGetLastError();
}

TLS_EXPORT int WSAStartup(uint16_t requested, RzWsaData* data) {
  tls::clearError();
  return bsd::WSAStartup(requested, data);
}

TLS_EXPORT RzHostEnt* gethostbyname(const char* name) {
  tls::clearError();
  RzHostEnt* answer = bsd::gethostbyname(name);
  tls::rememberLookup(name, answer);
  return answer;
}

TLS_EXPORT RzHostEnt* gethostbyaddr(const char* address, int length, int type) {
  tls::clearError();
  return bsd::gethostbyaddr(address, length, type);
}

TLS_EXPORT RzServEnt* getservbyname(const char* name, const char* protocol) {
  tls::clearError();
  return bsd::getservbyname(name, protocol);
}

TLS_EXPORT uint32_t inet_addr(const char* text) { return bsd::inet_addr(text); }

// The kernel's optional functions: a busy link closed from another thread, and its time limits.
TLS_EXPORT int shutdown(RzSocket s, int how) {
  tls::clearError();
  return tls::shutdown(s, how);
}

TLS_EXPORT int RzWaitSocket(RzSocket s, int writing, int32_t milliseconds) {
  tls::clearError();
  return tls::wait(s, writing, milliseconds);
}

TLS_EXPORT int RzConnectWithin(RzSocket s, const void* address, int length, int32_t milliseconds) {
  tls::clearError();
  return tls::connect(s, address, length, milliseconds < 0 ? 0 : milliseconds);
}
