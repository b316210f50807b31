// The 12-byte message header and wire scrambling, used by the kernel and the host alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/protocol.h"

namespace razud::wire {

struct MessageHeader {
  uint32_t dataLength = 0;   // 0: data bytes that follow, as sent
  uint16_t messageClass = 0; // 4: 0 API exchange and greeting, 2 file transfer, 5 refusal
  uint16_t flags = 0;        // 6: bit 0 compressed data
  uint16_t fixed = 0;        // 8: 1 in an API exchange and the greeting
  uint16_t wireCode = 0;     // 10: the operation's wire code
};

void encodeHeader(const MessageHeader& header, uint8_t out[kHeaderSize]);
MessageHeader decodeHeader(const uint8_t in[kHeaderSize]);

// Scrambling rotates byte i of an n-byte block by (n - i) mod 8 bits: left before sending,
// right after receiving. Header and data are scrambled as separate blocks.
void scrambleBlock(uint8_t* block, size_t n);
void unscrambleBlock(uint8_t* block, size_t n);

}  // namespace razud::wire
