/*
 * Moves a control block between its struct and its 20 wire bytes one field at a time, at the
 * header's offsets, so the struct's own memory layout and the machine's byte order stay out of the
 * exchange.
 */
#include "wire/file_transfer.h"

#include "wire/byte_codec.h"

namespace razud::wire {

void encodeControlBlock(const ControlBlock& b, uint8_t out[kControlBlockSize]) {
  storeLe32(out + kControlState, b.state);
  storeLe32(out + kControlDataLength, b.dataLength);
  storeLe32(out + kControlBytesDone, b.bytesDone);
  storeLe32(out + kControlTotalSize, b.totalSize);
  storeLe32(out + kControlErrorNumber, b.errorNumber);
}

ControlBlock decodeControlBlock(const uint8_t in[kControlBlockSize]) {
  ControlBlock b;
  b.state = loadLe32(in + kControlState);
  b.dataLength = loadLe32(in + kControlDataLength);
  b.bytesDone = loadLe32(in + kControlBytesDone);
  b.totalSize = loadLe32(in + kControlTotalSize);
  b.errorNumber = loadLe32(in + kControlErrorNumber);
  return b;
}

}  // namespace razud::wire
