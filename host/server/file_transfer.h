// File transfer on a session's connection (a header of message class 2): a 130-byte transfer
// request, then 20-byte control blocks, each optionally followed by file data. Host files live
// in FilesDir.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/server/connection_io.h"
#include "host/server/server_context.h"
#include "wire/frame.h"

namespace razud::host {

inline constexpr size_t kTransferRequestSize = 130;
inline constexpr size_t kControlBlockSize = 20;
inline constexpr uint32_t kMaxTransferData = 65534;

inline constexpr uint32_t kStateMore = 0;      // a data block follows and more will come
inline constexpr uint32_t kStateAccepted = 1;  // accepted or acknowledged
inline constexpr uint32_t kStateLast = 2;      // last block
inline constexpr uint32_t kStateHostFailed = 3;
inline constexpr uint32_t kStateClientFailed = 999;

struct ControlBlock {
  uint32_t state = 0;
  uint32_t dataLength = 0;
  uint32_t bytesDone = 0;
  uint32_t totalSize = 0;
  uint32_t errorNumber = 0;
};
void encodeControlBlock(const ControlBlock& block, uint8_t out[kControlBlockSize]);
ControlBlock decodeControlBlock(const uint8_t in[kControlBlockSize]);

// Runs one transfer after its header has been read. Returns false when the connection must end
// (the peer broke the dialogue or the connection failed).
bool runFileTransfer(ServerContext& context, SessionInfo& session, ConnectionIo& io,
                     const wire::MessageHeader& header);

}  // namespace razud::host
