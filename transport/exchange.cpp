#include "transport/exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/api_error.h"
#include "core/api_table.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "core/writable.h"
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

void storeSocketError(LinkEntry* entry) {
  int err = sockets().WSAGetLastError != nullptr ? sockets().WSAGetLastError() : 0;
  if (entry != nullptr) entry->lastSocketError = err;
  core::sharedArea().lastSocketError = err;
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

// Receives exactly length bytes. Returns 0, or the code to record.
uint32_t receiveBlock(LinkEntry* entry, uint8_t* buffer, size_t length) {
  const SocketFunctions& s = sockets();
  size_t have = 0;
  uint32_t rc = 0;
  while (have < length) {
    if (!core::callerCanWrite(buffer + have, length - have)) {
      rc = code::kNotWritable;
      break;
    }
    monitorStatus(entry, 2, "Waiting for data.");
    size_t want = std::min(length - have, wire::kSocketPiece);
    int n = s.recv(entry->socket, reinterpret_cast<char*>(buffer + have), static_cast<int>(want), 0);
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

// Reads and throws away the n data bytes of a refused reply, so that the next exchange starts
// at a header.
void discardReply(LinkEntry* entry, uint8_t* scratch, size_t scratchSize, size_t n) {
  while (n > 0) {
    size_t piece = std::min(n, scratchSize);
    if (receiveBlock(entry, scratch, piece) != 0) return;
    n -= piece;
  }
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
    uint32_t rc = sendBlock(entry, head, sizeof head, dataLength > 0);
    if (rc == 0 && dataLength > 0) rc = sendBlock(entry, data, dataLength, false);
    if (rc == 0) rc = receiveBlock(entry, head, sizeof head);
    if (rc != 0) {
      record(rc);
      break;
    }

    wire::MessageHeader answer = wire::decodeHeader(head);
    bool compressed = (answer.flags & wire::kFlagCompressed) != 0;
    // No reply can be larger than a link buffer holds, whatever limit the caller names.
    size_t limit = std::min(*replyLength, wire::kMaxReplyLength);
    if (answer.dataLength > limit) {
      discardReply(entry, work, wire::kLinkBufferSize, answer.dataLength);
      record(code::kReplyTooLong);
      break;
    }
    size_t writable = compressed ? limit : answer.dataLength;
    if (!core::callerCanWrite(reply, writable)) {
      discardReply(entry, work, wire::kLinkBufferSize, answer.dataLength);
      record(code::kNotWritable);
      break;
    }
    rc = receiveBlock(entry, compressed ? work : reply, answer.dataLength);
    if (rc != 0) {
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
