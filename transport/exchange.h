// One request and its reply over a link's connection, and the block routines below it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/link_table.h"

// Frames, optionally compresses and sends requestLength bytes of request, then receives the
// reply into reply. On entry *replyLength is the largest reply accepted; on success it holds the
// reply's length after expansion. A reply refused with 23 or 43 is read and thrown away so that
// the link stays in step.
uint32_t WSOCK_SendHostMsg(razud::core::LinkEntry* entry, const RzLink* link, uint16_t wireCode,
                           size_t requestLength, const uint8_t* request, size_t* replyLength,
                           uint8_t* reply, uint16_t spyFlag);
// Sends exactly length bytes (scrambled on the wire when the link asks for it). moreFollows:
// another block follows at once, so the system may hold this one back to send both together.
uint32_t WSOCK_Send(razud::core::LinkEntry* entry, const RzLink* link, const uint8_t* block,
                    size_t length, bool moreFollows = false);
// Receives exactly length bytes into buffer.
uint32_t WSOCK_Recv(razud::core::LinkEntry* entry, const RzLink* link, uint8_t* buffer,
                    size_t length);

// The exchange of an API call: hands the request to the link's transport. The actual reply
// length is stored in *actualReply when it is not null.
uint32_t na_SendHostMsg(razud::core::LinkEntry* entry, const RzLink* link, uint16_t wireCode,
                        size_t requestLength, const uint8_t* send, size_t maximumReplyLength,
                        uint8_t* receive, size_t* actualReply = nullptr);

namespace razud::transport {
// Stores the sockets library's last error as the link's and the process's last socket error.
void storeSocketError(core::LinkEntry* entry);
}
