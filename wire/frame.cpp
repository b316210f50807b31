/*
 * Converts the message header between struct and wire bytes, and scrambles blocks in place. A
 * byte's rotation depends on its distance from the block's end, so unscrambling restores the data
 * only with the same start and length that were scrambled.
 */
#include "wire/frame.h"

#include "wire/byte_codec.h"

namespace razud::wire {

void encodeHeader(const MessageHeader& h, uint8_t out[kHeaderSize]) {
  storeLe32(out + wire::kHeaderDataLength, h.dataLength);
  storeLe16(out + wire::kHeaderClass, h.messageClass);
  storeLe16(out + wire::kHeaderFlags, h.flags);
  storeLe16(out + wire::kHeaderFixed, h.fixed);
  storeLe16(out + wire::kHeaderWireCode, h.wireCode);
}

MessageHeader decodeHeader(const uint8_t in[kHeaderSize]) {
  MessageHeader h;
  h.dataLength = loadLe32(in + wire::kHeaderDataLength);
  h.messageClass = loadLe16(in + wire::kHeaderClass);
  h.flags = loadLe16(in + wire::kHeaderFlags);
  h.fixed = loadLe16(in + wire::kHeaderFixed);
  h.wireCode = loadLe16(in + wire::kHeaderWireCode);
  return h;
}

namespace {
inline uint8_t rotl(uint8_t v, unsigned r) {
  // Keeps both shift counts within the byte's width; a full turn of 8 becomes 0.
  r &= 7u;
  return r == 0 ? v : static_cast<uint8_t>((v << r) | (v >> (8u - r)));
}
inline uint8_t rotr(uint8_t v, unsigned r) {
  r &= 7u;
  return r == 0 ? v : static_cast<uint8_t>((v >> r) | (v << (8u - r)));
}
}  // namespace

void scrambleBlock(uint8_t* block, size_t n) {
  // In a 12-byte header, byte 0 turns by 4 bits, byte 4 by none and byte 11 by 1.
  for (size_t i = 0; i < n; ++i) block[i] = rotl(block[i], static_cast<unsigned>((n - i) & 7u));
}

void unscrambleBlock(uint8_t* block, size_t n) {
  for (size_t i = 0; i < n; ++i) block[i] = rotr(block[i], static_cast<unsigned>((n - i) & 7u));
}

}  // namespace razud::wire
