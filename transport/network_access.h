// Internal routines of the Network Access family.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/link_table.h"

// Receives the server status block of a freshly connected link into the entry (byte order put
// right), checks the server version (10) and the server status (33, 34, 46, 47), and shows
// message 53 when the server asks for it. 1 when link names no link in use.
uint32_t na_GetServerStatus(razud::core::LinkEntry* entry, const RzLink* link, uint16_t spyFlag);

namespace razud::transport {
// Server versions this kernel works with.
bool serverVersionAccepted(int16_t version);

// The steps of na_OpenServer that run calls of a family on the new link, once it is connected
// and its buffers exist: the user logon when the server asks for one, and reading the host
// information block into the link entry. The database layer installs them when the kernel is
// loaded, so that the transport calls up into no family. Without a logon step a server that
// asks for a logon cannot be opened (105); without a host information step the block stays
// empty.
struct OpenServerSteps {
  uint32_t (*logOn)(RzLink* link) = nullptr;
  uint32_t (*readHostInfo)(RzLink* link, uint8_t* block, size_t size) = nullptr;
};
void installOpenServerSteps(const OpenServerSteps& steps);
}  // namespace razud::transport
