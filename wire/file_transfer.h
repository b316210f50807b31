// File transfer on a link's connection: a header of message class 2 without data, the 130-byte
// transfer request, then a dialogue of 20-byte control blocks, each optionally followed by a
// block of file data. Shared by the kernel and razud-host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace razud::wire {

// Transfer request.
inline constexpr size_t kTransferRequestSize = 130;
inline constexpr size_t kTransferMode = 0;         // 16-bit transfer mode as the caller gave it
inline constexpr size_t kTransferHostName = 2;     // host file name, terminated
inline constexpr size_t kTransferHostNameSize = 128;

// Control block: five 32-bit little-endian fields.
inline constexpr size_t kControlBlockSize = 20;
inline constexpr size_t kControlState = 0;
inline constexpr size_t kControlDataLength = 4;    // file bytes that follow, 0 to 65,534
inline constexpr size_t kControlBytesDone = 8;     // the host's count so far (receiving)
inline constexpr size_t kControlTotalSize = 12;    // the host file's size (first answer)
inline constexpr size_t kControlErrorNumber = 16;  // the failing side's standard error number
inline constexpr uint32_t kMaxTransferData = 65534;

// States.
inline constexpr uint32_t kTransferMore = 0;          // data follows, more will come
inline constexpr uint32_t kTransferAccepted = 1;      // accepted or acknowledged
inline constexpr uint32_t kTransferLast = 2;          // last block (data may follow)
inline constexpr uint32_t kTransferHostFailed = 3;    // what razud-host sends; any other also
inline constexpr uint32_t kTransferSenderFailed = 999;  // the client failed locally

// Fields a block does not use are 0.
struct ControlBlock {
  uint32_t state = 0;
  uint32_t dataLength = 0;
  uint32_t bytesDone = 0;
  uint32_t totalSize = 0;
  uint32_t errorNumber = 0;
};
void encodeControlBlock(const ControlBlock& block, uint8_t out[kControlBlockSize]);
ControlBlock decodeControlBlock(const uint8_t in[kControlBlockSize]);

}  // namespace razud::wire
