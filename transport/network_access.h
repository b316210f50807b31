// Internal routines of the Network Access family.
#pragma once

#include <cstdint>

#include "core/link_table.h"

// Receives the server status block of a freshly connected link into the entry (byte order put
// right), checks the server version (10) and the server status (33, 34, 46, 47), and shows
// message 53 when the server asks for it. 1 when link names no link in use.
uint32_t na_GetServerStatus(razud::core::LinkEntry* entry, const RzLink* link, uint16_t spyFlag);

namespace razud::transport {
// Server versions this kernel works with.
bool serverVersionAccepted(int16_t version);
}  // namespace razud::transport
