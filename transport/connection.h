// Opening, moving and closing the TCP connection of a link, and the texts of socket errors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/link_table.h"

namespace razud::transport {

// The TCP server description a caller hands to na_OpenServer.
inline constexpr size_t kDescriptionSize = 46;
inline constexpr size_t kDescriptionHost = 2;   // 33 bytes: host name or dotted address
inline constexpr size_t kDescriptionPort = 35;  // 11 bytes: decimal port or service name
inline constexpr size_t kHostFieldSize = 33;
inline constexpr size_t kPortFieldSize = 11;

// The text of a sockets error number ("Unknown" for a number without one).
const char* socketErrorText(int error);

}  // namespace razud::transport

// Connects the link to the server of description (46 bytes: protocol, host, port), sends the
// greeting and reads its answer. The host and port texts are cut at their first ";" or blank,
// also in the caller's description when it can be written. On failure the link keeps no socket
// and no start of the sockets library.
uint32_t WSOCK_OpenServer(razud::core::LinkEntry* entry, uint8_t* description, int32_t linkIndex,
                          uint16_t spyFlag);
// Moves the link's connection to port of the same host: 35 for every failure (the detail has
// been recorded already).
uint32_t WSOCK_OpenServer2(razud::core::LinkEntry* entry, int16_t port, uint16_t spyFlag);
uint32_t WSOCK_CloseServer(int32_t linkIndex, razud::core::LinkEntry* entry, uint16_t spyFlag);
// Writes "WinSock Error %d: %s" for the link's last socket error into text (capacity bytes,
// terminated, cut to fit). Returns 0.
uint32_t WSOCK_GetServerMsg(const razud::core::LinkEntry* entry, char* text, size_t capacity,
                            uint16_t spyFlag);

namespace razud::transport::testing {
// Puts an already connected socket into link entry index as an open TCP link with the given
// server status block (the greeting and status block have been exchanged by the caller) and
// fresh buffers. For tests of the exchange that script the connection themselves.
uint32_t attachConnectedSocket(int index, RzSocket socket, const uint8_t serverStatus[12]);
}  // namespace razud::transport::testing
