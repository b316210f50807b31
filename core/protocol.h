// Constants of the wire protocol between the kernel and a host server, shared by both sides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace razud::protocol {

// Message header: 12 bytes in front of every request and reply, fields little-endian.
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kHeaderDataLength = 0;  // 32-bit data bytes that follow (as sent)
inline constexpr size_t kHeaderClass = 4;       // 16-bit message class
inline constexpr size_t kHeaderFlags = 6;       // 16-bit flags, bit 0 = data compressed
inline constexpr size_t kHeaderFixed = 8;       // 16-bit, 1 in an API exchange and the greeting
inline constexpr size_t kHeaderWireCode = 10;   // 16-bit wire code of the operation

inline constexpr uint16_t kClassApi = 0;
inline constexpr uint16_t kClassFileTransfer = 2;
inline constexpr uint16_t kClassRefused = 5;
inline constexpr uint16_t kFlagCompressed = 0x0001;
inline constexpr uint16_t kFixedApi = 1;

// Link buffers hold 65,537 bytes; a request block must be shorter than 65,536 bytes.
inline constexpr size_t kLinkBufferSize = 65537;
inline constexpr size_t kMaxRequestLength = 65535;
inline constexpr size_t kMaxReplyLength = 65535;
// The socket is written and read in pieces of at most this many bytes.
inline constexpr size_t kSocketPiece = 32767;

// Server status block: 12 bytes sent by the server right after the greeting.
inline constexpr size_t kServerStatusSize = 12;
inline constexpr size_t kStatusOrderMark = 0;  // 1 in the client's byte order
inline constexpr size_t kStatusState = 2;      // 0 ready; 1, 2, 3, other: refusals
inline constexpr size_t kStatusVersion = 4;    // server version 30311-30349 or 30362-30399
inline constexpr size_t kStatusHostType = 6;   // 0 HP3000, 1 UNIX, 2 VAX
inline constexpr size_t kStatusPort = 8;       // port the client must use
inline constexpr size_t kStatusFlags = 10;     // bit 0 logon, bit 1 scrambling, bit 2 message 53
inline constexpr uint16_t kServerFlagLogon = 0x0001;
inline constexpr uint16_t kServerFlagScramble = 0x0002;
inline constexpr uint16_t kServerFlagMessage53 = 0x0004;

// Host information block (reply data of host parameter 3).
inline constexpr size_t kHostInfoSize = 438;

// Every database reply starts with the 42-byte status area.
inline constexpr size_t kStatusAreaSize = 42;

}  // namespace razud::protocol
