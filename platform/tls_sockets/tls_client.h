// The TLS side of the TLS sockets library: a TCP connection of the kernel's sockets interface
// carried over a TLS session whose peer certificate chain and host name are verified. Kept free
// of system headers so that the library's exported functions (whose names are those of the
// system's sockets functions) can include it.
#pragma once

#include <cstdint>

#include "platform/socket_abi.h"

namespace razud::platform::tls {

// Error numbers beyond the sockets range for what TLS adds; the kernel has their texts.
inline constexpr int kErrorUntrusted = 12001;     // chain not signed by a trusted authority
inline constexpr int kErrorWrongName = 12002;     // certificate does not name the host
inline constexpr int kErrorExpired = 12003;       // certificate expired or not yet valid
inline constexpr int kErrorNotTls = 12004;        // the host does not speak TLS
inline constexpr int kErrorHandshake = 12005;     // any other failure of the handshake
inline constexpr int kErrorSettings = 12006;      // section Tls cannot be used (CaFile)

// The settings file whose section Tls applies (read at the next connection).
void useSettingsFile(const char* path);

// The sockets error of the calling thread's last failed call here (0: none, ask the platform).
int lastError();
void clearError();

// Remembers that name resolved to these addresses (network order), so that a connection to one
// of them verifies the certificate against that name.
void rememberLookup(const char* name, const RzHostEnt* answer);

// Connects s (a socket of the platform binding) and runs the handshake. limitMs < 0: the
// HandshakeTimeout of the settings for the handshake and no limit for the TCP connect.
int connect(RzSocket s, const void* address, int addressLength, int32_t limitMs);
int recv(RzSocket s, char* buffer, int length);
int send(RzSocket s, const char* buffer, int length);
// Waits until application data can be read (writing 0) or the socket written (1).
int wait(RzSocket s, int writing, int32_t milliseconds);
int shutdown(RzSocket s, int how);
// Ends the TLS session of s (when it has one) and closes the socket.
int close(RzSocket s);

}  // namespace razud::platform::tls
