/*
 * Converts message headers to and from little-endian bytes, and scrambles data blocks in place by
 * rotating the bits of each byte.
 */
#include "transport/frame.h"

#include "core/byte_codec.h"

namespace razud::transport {

// The array parameter is really a pointer, so the caller must provide kHeaderSize bytes.
void encodeHeader(const MessageHeader& h, uint8_t out[protocol::kHeaderSize]) {
  storeLe32(out + protocol::kHeaderDataLength, h.dataLength);
  storeLe16(out + protocol::kHeaderClass, h.messageClass);
  storeLe16(out + protocol::kHeaderFlags, h.flags);
  storeLe16(out + protocol::kHeaderFixed, h.fixed);
  storeLe16(out + protocol::kHeaderWireCode, h.wireCode);
}

MessageHeader decodeHeader(const uint8_t in[protocol::kHeaderSize]) {
  MessageHeader h;
  h.dataLength = loadLe32(in + protocol::kHeaderDataLength);
  h.messageClass = loadLe16(in + protocol::kHeaderClass);
  h.flags = loadLe16(in + protocol::kHeaderFlags);
  h.fixed = loadLe16(in + protocol::kHeaderFixed);
  h.wireCode = loadLe16(in + protocol::kHeaderWireCode);
  return h;
}

namespace {
inline uint8_t rotl(uint8_t v, unsigned r) {
  r &= 7u;
  // The shift yields an int; the cast drops the excess: 0x81 by 1 gives 0x103, kept as 0x03.
  return r == 0 ? v : static_cast<uint8_t>((v << r) | (v >> (8u - r)));
}
inline uint8_t rotr(uint8_t v, unsigned r) {
  r &= 7u;
  return r == 0 ? v : static_cast<uint8_t>((v >> r) | (v << (8u - r)));
}
}  // namespace

void scrambleBlock(uint8_t* block, size_t n) {
  // The amount depends on the distance to the end: for n = 3 the bytes turn by 3, 2 and 1 bits.
  for (size_t i = 0; i < n; ++i) block[i] = rotl(block[i], static_cast<unsigned>((n - i) & 7u));
}

// Pass the same n as when scrambling, since the block's length sets every rotation.
void unscrambleBlock(uint8_t* block, size_t n) {
  for (size_t i = 0; i < n; ++i) block[i] = rotr(block[i], static_cast<unsigned>((n - i) & 7u));
}

}  // namespace razud::transport
