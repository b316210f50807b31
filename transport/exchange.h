// One request and its reply over a link's connection, and the block routines below it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/link_table.h"

// Frames, optionally compresses and sends requestLength bytes of request, then receives the
// reply into reply. On entry *replyLength is the largest reply accepted; on success it holds the
// reply's length after expansion. A reply must be of class 0 and carry the request's wire code.
// A reply longer than *replyLength is read and thrown away so that the link stays in step (23);
// one longer than any reply can be is not read (23, the link dropped). A failure part-way (a
// send or receive failing, the host closing, the reply time limit passing, a wrong reply) drops
// the link's connection: the link never delivers a reply meant for another call.
uint32_t WSOCK_SendHostMsg(razud::core::LinkEntry* entry, const RzLink* link, uint16_t wireCode,
                           size_t requestLength, const uint8_t* request, size_t* replyLength,
                           uint8_t* reply, uint16_t spyFlag);
// Sends exactly length bytes (scrambled on the wire when the link asks for it). moreFollows:
// another block follows at once, so the system may hold this one back to send both together.
uint32_t WSOCK_Send(razud::core::LinkEntry* entry, const RzLink* link, const uint8_t* block,
                    size_t length, bool moreFollows = false);
// Receives exactly length bytes into buffer (within the reply time limit).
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
// Stores error as the link's and the process's last socket error.
void storeSocketError(core::LinkEntry* entry, int error);

// A time limit for the socket reads of one step: none when limitMs is 0. When it passes, the
// read gives up with socket error 10060 and reports code.
struct Deadline {
  uint32_t limitMs = 0;
  uint32_t started = 0;
  uint32_t code = 0;
  static Deadline after(uint32_t limitMs, uint32_t code);
};
// Receives exactly length bytes within the deadline; 0 or the code to record. arrived: the
// bytes have most likely arrived already (the data of a reply whose header came), so the first
// receive takes what is there before any wait for the socket.
uint32_t receiveWithin(core::LinkEntry* entry, uint8_t* buffer, size_t length, const Deadline& deadline,
                       bool arrived = false);
// Gives up on the link's connection after an exchange failed part-way: the socket is shut down
// (the descriptor stays until the link is closed, so it cannot be reused meanwhile) and every
// later exchange on the link gets 30 without touching the socket.
void dropConnection(core::LinkEntry* entry);
}
