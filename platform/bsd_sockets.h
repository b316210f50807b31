// The built-in sockets binding: the fourteen functions over the platform's BSD sockets with
// Windows Sockets semantics (error numbers 10004-11004, version negotiation, 16-byte addresses).
#pragma once

#include "platform/socket_abi.h"

namespace razud::platform::bsd {

int closesocket(RzSocket s);
int connect(RzSocket s, const void* address, int addressLength);
uint16_t htons(uint16_t value);
uint16_t ntohs(uint16_t value);
int recv(RzSocket s, char* buffer, int length, int flags);
int send(RzSocket s, const char* buffer, int length, int flags);
RzSocket socket(int family, int type, int protocol);
int WSACleanup();
int WSAGetLastError();
int WSAStartup(uint16_t versionRequested, RzWsaData* data);
RzHostEnt* gethostbyname(const char* name);
RzHostEnt* gethostbyaddr(const char* address, int length, int type);
RzServEnt* getservbyname(const char* name, const char* protocol);
uint32_t inet_addr(const char* text);
// The optional functions of socket_abi.h.
int shutdown(RzSocket s, int how);
int waitSocket(RzSocket s, int writing, int32_t milliseconds);
int connectWithin(RzSocket s, const void* address, int addressLength, int32_t milliseconds);
int receiveWithin(RzSocket s, char* buffer, int length, int32_t milliseconds);

// The sockets error number for a standard error number, and for a resolver result.
int socketErrorFromErrno(int error);
int socketErrorFromResolver(int gaiError);
// Number of sockets the built-in binding holds open (for leak checks in tests).
int openSocketCount();

}  // namespace razud::platform::bsd
