#include "transport/exchange.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/api_error.h"
#include "core/api_table.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "platform/clock.h"
#include "wire/compression.h"
#include "wire/frame.h"
#include "transport/monitor.h"
#include "transport/socket_binding.h"
#include "wire/codes.h"
#include "wire/protocol.h"

using namespace razud;
using core::LinkEntry;

namespace razud::transport {

void storeSocketError(LinkEntry* entry, int err) {
  if (entry != nullptr) std::atomic_ref<int32_t>(entry->lastSocketError).store(err, std::memory_order_relaxed);
  core::sharedArea().lastSocketError = err;
}

void storeSocketError(LinkEntry* entry) {
  storeSocketError(entry, sockets().WSAGetLastError != nullptr ? sockets().WSAGetLastError() : 0);
}

Deadline Deadline::after(uint32_t limitMs, uint32_t code) {
  Deadline d;
  d.limitMs = limitMs;
  d.started = limitMs != 0 ? platform::tickCount() : 0;
  d.code = code;
  return d;
}

void dropConnection(LinkEntry* entry) {
  entry->outOfStep = true;
  if (sockets().shutdown != nullptr && entry->socket != 0) sockets().shutdown(entry->socket, RZ_SD_BOTH);
}

namespace {

// Sends a block in pieces of at most 32,767 bytes. Returns 0, or the code to record.
uint32_t sendPieces(LinkEntry* entry, const uint8_t* block, size_t length, bool moreFollows,
                    size_t* accepted) {
  const SocketFunctions& s = sockets();
  *accepted = 0;
  size_t done = 0;
  while (done < length) {
    size_t piece = std::min(length - done, wire::kSocketPiece);
    bool last = done + piece == length;
    int flags = (moreFollows || !last) && builtInSockets() ? RZ_MSG_MORE : 0;
    int n = s.send(entry->socket, reinterpret_cast<const char*>(block + done), static_cast<int>(piece), flags);
    if (n == RZ_SOCKET_ERROR || n < 0) {
      storeSocketError(entry);
      return code::kSocketError;
    }
    *accepted += static_cast<size_t>(n);
    done += piece;
  }
  return *accepted == length ? 0 : code::kShortSend;
}

uint32_t sendBlock(LinkEntry* entry, const uint8_t* block, size_t length, bool moreFollows) {
  monitorStatus(entry, 1, "Sending %ld bytes ...", static_cast<long>(length));
  size_t accepted = 0;
  uint32_t rc;
  if (entry->scrambling() && length > 0) {
    // Scrambled in place for the wire and restored once sent.
    uint8_t* mutableBlock = const_cast<uint8_t*>(block);
    wire::scrambleBlock(mutableBlock, length);
    rc = sendPieces(entry, mutableBlock, length, moreFollows, &accepted);
    wire::unscrambleBlock(mutableBlock, length);
  } else {
    rc = sendPieces(entry, block, length, moreFollows, &accepted);
  }
  if (rc == code::kSocketError) return rc;
  monitorStatus(entry, 0, "Sent %ld bytes.", static_cast<long>(accepted));
  return rc;
}

// Milliseconds left before a deadline that has a limit (0 once it has passed).
int32_t timeLeftMs(const Deadline& d) {
  uint32_t spent = platform::tickCount() - d.started;
  return spent >= d.limitMs ? 0 : static_cast<int32_t>(d.limitMs - spent);
}

// Waits until the socket can be read or the deadline passes. 0, or the code to record.
uint32_t awaitData(LinkEntry* entry, const Deadline& d) {
  const SocketFunctions& s = sockets();
  if (d.limitMs == 0 || s.waitSocket == nullptr) return 0;
  int r = s.waitSocket(entry->socket, 0, timeLeftMs(d));
  if (r > 0) return 0;
  if (r == 0) {
    storeSocketError(entry, RZ_WSAETIMEDOUT);
    return d.code;
  }
  storeSocketError(entry);
  return code::kSocketError;
}

// Sends a request whose header and data fit one piece as one block, framed in the link's work
// buffer (which may hold the compressed data already). Each part is scrambled as a block of its
// own, as the host reads them.
uint32_t sendFramed(LinkEntry* entry, const uint8_t head[wire::kHeaderSize], const uint8_t* data,
                    size_t dataLength, uint8_t* work) {
  size_t length = wire::kHeaderSize + dataLength;
  monitorStatus(entry, 1, "Sending %ld bytes ...", static_cast<long>(wire::kHeaderSize));
  if (dataLength > 0) std::memmove(work + wire::kHeaderSize, data, dataLength);
  std::memcpy(work, head, wire::kHeaderSize);
  if (entry->scrambling()) {
    wire::scrambleBlock(work, wire::kHeaderSize);
    if (dataLength > 0) wire::scrambleBlock(work + wire::kHeaderSize, dataLength);
  }
  size_t accepted = 0;
  uint32_t rc = sendPieces(entry, work, length, false, &accepted);
  if (rc == code::kSocketError) return rc;
  // The monitor shows the header and the data as the blocks they are.
  monitorStatus(entry, 0, "Sent %ld bytes.", static_cast<long>(std::min(accepted, wire::kHeaderSize)));
  if (dataLength > 0) {
    monitorStatus(entry, 1, "Sending %ld bytes ...", static_cast<long>(dataLength));
    monitorStatus(entry, 0, "Sent %ld bytes.",
                  static_cast<long>(accepted > wire::kHeaderSize ? accepted - wire::kHeaderSize : 0));
  }
  return rc;
}

// Receives what comes next within the deadline into *n bytes at into: by a receive that keeps the
// limit itself where the sockets have one, else by a wait and a receive. 0, or the code to record
// (a receive that failed otherwise leaves RZ_SOCKET_ERROR in *n).
uint32_t receiveWaiting(LinkEntry* entry, char* into, size_t want, const Deadline& d, int* n) {
  const SocketFunctions& s = sockets();
  if (s.receiveWithin != nullptr) {
    int32_t left = d.limitMs != 0 ? timeLeftMs(d) : 0;  // 0: no limit
    // A limit that has run out is left to the wait, which still takes what is there.
    if (d.limitMs == 0 || left > 0) {
      *n = s.receiveWithin(entry->socket, into, static_cast<int>(want), left);
      if (*n == RZ_SOCKET_ERROR && s.WSAGetLastError != nullptr &&
          s.WSAGetLastError() == RZ_WSAETIMEDOUT) {
        storeSocketError(entry, RZ_WSAETIMEDOUT);
        return d.code;
      }
      return 0;
    }
  }
  uint32_t rc = awaitData(entry, d);
  if (rc == 0) *n = s.recv(entry->socket, into, static_cast<int>(want), 0);
  return rc;
}

}  // namespace

// Receives exactly length bytes into one of the kernel's own buffers. Returns 0, or the code
// to record.
uint32_t receiveWithin(LinkEntry* entry, uint8_t* buffer, size_t length, const Deadline& deadline,
                       bool arrived) {
  const SocketFunctions& s = sockets();
  size_t have = 0;
  uint32_t rc = 0;
  // Only the built-in sockets take a receive that does not wait.
  bool tryArrived = arrived && builtInSockets();
  while (have < length) {
    monitorStatus(entry, 2, "Waiting for data.");
    size_t want = std::min(length - have, wire::kSocketPiece);
    char* into = reinterpret_cast<char*>(buffer + have);
    int n = RZ_SOCKET_ERROR;
    bool waited = true;
    if (tryArrived) {
      n = s.recv(entry->socket, into, static_cast<int>(want), RZ_MSG_ARRIVED);
      waited = n == RZ_SOCKET_ERROR && s.WSAGetLastError != nullptr &&
               s.WSAGetLastError() == RZ_WSAEWOULDBLOCK;
      tryArrived = n > 0;  // once the socket ran dry, wait as usual
    }
    if (waited) {
      rc = receiveWaiting(entry, into, want, deadline, &n);
      if (rc != 0) break;
    }
    if (n == RZ_SOCKET_ERROR || n < 0) {
      storeSocketError(entry);
      rc = code::kSocketError;
      break;
    }
    monitorStatus(entry, 0, "Received %d bytes.", n);
    if (n == 0) {
      rc = code::kConnectionClosed;
      break;
    }
    have += static_cast<size_t>(std::min(static_cast<size_t>(n), want));
  }
  if (rc == 0 && length > 0 && entry->scrambling()) wire::unscrambleBlock(buffer, length);
  monitorStatus(entry, 0, "Finished receiving.");
  return rc;
}

namespace {

uint32_t receiveBlock(LinkEntry* entry, uint8_t* buffer, size_t length) {
  return receiveWithin(entry, buffer, length, Deadline::after(replyTimeoutMs(), code::kConnectionClosed));
}

// Reads and throws away the n data bytes of a refused reply, so that the next exchange starts
// at a header. False when that failed (the link is out of step then).
bool discardReply(LinkEntry* entry, uint8_t* scratch, size_t scratchSize, size_t n,
                  const Deadline& deadline) {
  while (n > 0) {
    size_t piece = std::min(n, scratchSize);
    if (receiveWithin(entry, scratch, piece, deadline) != 0) return false;
    n -= piece;
  }
  return true;
}

}  // namespace
}  // namespace razud::transport

uint32_t WSOCK_Send(LinkEntry* entry, const RzLink*, const uint8_t* block, size_t length,
                    bool moreFollows) {
  uint32_t status = 0;
  uint32_t rc = transport::sendBlock(entry, block, length, moreFollows);
  if (rc != 0) SetApiError(rc, &status);
  return status;
}

uint32_t WSOCK_Recv(LinkEntry* entry, const RzLink*, uint8_t* buffer, size_t length) {
  uint32_t status = 0;
  uint32_t rc = transport::receiveBlock(entry, buffer, length);
  if (rc != 0) SetApiError(rc, &status);
  return status;
}

uint32_t WSOCK_SendHostMsg(LinkEntry* entry, const RzLink*, uint16_t wireCode, size_t requestLength,
                           const uint8_t* request, size_t* replyLength, uint8_t* reply, uint16_t) {
  using namespace transport;
  uint32_t status = 0;
  bool timing = GetSpyFlag(wire::kApiTimeComms) != 0;
  uint32_t started = timing ? platform::tickCount() : 0;
  uint8_t* work = nullptr;

  auto record = [&](uint32_t code) { SetApiError(code, &status); };
  do {
    if (!socketsBound()) {
      status = WSOCK_Initialize();
      if (status != 0) break;
    }
    entry->monitor.wireCode = wireCode;
    entry->monitor.elapsed.clear();
    if (requestLength > wire::kMaxRequestLength) {
      record(code::kRequestTooLong);
      break;
    }
    if (entry->outOfStep) {
      // An earlier exchange failed part-way: whatever the connection holds belongs to it.
      record(code::kConnectionClosed);
      break;
    }
    work = entry->work.lock();
    if (work == nullptr) {
      record(code::kLockFailed);
      break;
    }

    const uint8_t* data = request;
    size_t dataLength = requestLength;
    wire::MessageHeader header;
    header.fixed = wire::kFixedApi;
    header.wireCode = wireCode;
    if (winsockSettings().compressData != 0 && requestLength > 1) {
      size_t packed = wire::compress(request, requestLength, work, requestLength - 1);
      if (packed != wire::kDoesNotFit) {
        data = work;
        dataLength = packed;
        header.flags = wire::kFlagCompressed;
      }
    }
    header.dataLength = static_cast<uint32_t>(dataLength);
    uint8_t head[wire::kHeaderSize];
    wire::encodeHeader(header, head);
    // From the first byte sent to the last byte of the reply, any failure drops the connection.
    uint32_t rc;
    if (builtInSockets() && sizeof head + dataLength <= wire::kSocketPiece) {
      rc = sendFramed(entry, head, data, dataLength, work);
    } else {
      rc = sendBlock(entry, head, sizeof head, dataLength > 0);
      if (rc == 0 && dataLength > 0) rc = sendBlock(entry, data, dataLength, false);
    }
    Deadline deadline = Deadline::after(replyTimeoutMs(), code::kConnectionClosed);
    if (rc == 0) rc = receiveWithin(entry, head, sizeof head, deadline);
    if (rc != 0) {
      dropConnection(entry);
      record(rc);
      break;
    }

    wire::MessageHeader answer = wire::decodeHeader(head);
    if (answer.messageClass != wire::kClassApi || answer.wireCode != wireCode) {
      // Not the answer to this request: the connection cannot be trusted to be in step.
      dropConnection(entry);
      record(code::kConnectionClosed);
      break;
    }
    if (answer.dataLength > wire::kMaxReplyLength) {
      // No reply is that long: the rest is not read.
      dropConnection(entry);
      record(code::kReplyTooLong);
      break;
    }
    bool compressed = (answer.flags & wire::kFlagCompressed) != 0;
    // No reply can be larger than a link buffer holds, whatever limit the caller names.
    size_t limit = std::min(*replyLength, wire::kMaxReplyLength);
    if (answer.dataLength > limit) {
      if (!discardReply(entry, work, wire::kLinkBufferSize, answer.dataLength, deadline)) {
        dropConnection(entry);
      }
      record(code::kReplyTooLong);
      break;
    }
    // reply is the link's receive buffer (or a buffer of the kernel's own): it takes any reply.
    // The host sends a reply's header and data together: they are usually here by now.
    rc = receiveWithin(entry, compressed ? work : reply, answer.dataLength, deadline, true);
    if (rc != 0) {
      dropConnection(entry);
      record(rc);
      break;
    }
    size_t received = answer.dataLength;
    if (compressed) {
      auto expanded = wire::expand(work, answer.dataLength, reply, limit);
      if (!expanded) {
        record(code::kReplyTooLong);
        break;
      }
      received = *expanded;
    }
    *replyLength = received;
  } while (false);

  if (work != nullptr) entry->work.unlock();
  if (timing) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu ms", static_cast<unsigned long>(platform::tickCount() - started));
    entry->monitor.elapsed = text;
  }
  monitorStatus(entry, 0, "Finished.");
  return status;
}

uint32_t na_SendHostMsg(LinkEntry* entry, const RzLink* link, uint16_t wireCode, size_t requestLength,
                        const uint8_t* send, size_t maximumReplyLength, uint8_t* receive,
                        size_t* actualReply) {
  uint32_t status = 0;
  if (entry == nullptr || link == nullptr || send == nullptr || receive == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  core::sharedArea().currentProtocol = entry->protocol;
  if (entry->protocol != core::kProtocolTcp) {
    SetApiError(code::kNotTcp, &status);
    return status;
  }
  size_t replyLength = maximumReplyLength;
  status = WSOCK_SendHostMsg(entry, link, wireCode, requestLength, send, &replyLength, receive, 0);
  if (actualReply != nullptr) *actualReply = status == 0 ? replyLength : 0;
  return status;
}
