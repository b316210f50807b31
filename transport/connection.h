// Opening, moving and closing the TCP connection of a link.
#pragma once

#include <cstdint>

#include "core/link_table.h"

uint32_t WSOCK_CloseServer(int32_t linkIndex, razud::core::LinkEntry* entry, uint16_t spyFlag);

namespace razud::transport::testing {
// Puts an already connected socket into link entry index as an open TCP link with the given
// server status block (the greeting and status block have been exchanged by the caller) and
// fresh buffers. For tests of the exchange until links are opened through na_OpenServer.
uint32_t attachConnectedSocket(int index, RzSocket socket, const uint8_t serverStatus[12]);
}  // namespace razud::transport::testing
