// Framing constants of the wire protocol between the kernel and a host server: the message
// header, its classes and flags, buffer limits, the server status block and the host
// information block. Shared by the kernel and razud-host; nothing else defines them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace razud::wire {

// Message header: 12 bytes in front of every request and reply, fields little-endian.
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kHeaderDataLength = 0;  // 32-bit data bytes that follow (as sent)
inline constexpr size_t kHeaderClass = 4;       // 16-bit message class
inline constexpr size_t kHeaderFlags = 6;       // 16-bit flags, bit 0 = data compressed
inline constexpr size_t kHeaderFixed = 8;       // 16-bit, 1 in an API exchange and the greeting
inline constexpr size_t kHeaderWireCode = 10;   // 16-bit wire code of the operation

// Message classes.
inline constexpr uint16_t kClassApi = 0;           // API exchange and connection greeting
inline constexpr uint16_t kClassFileTransfer = 2;  // header that starts a file transfer
inline constexpr uint16_t kClassRefused = 5;       // greeting answer: connection refused
// Header flags.
inline constexpr uint16_t kFlagCompressed = 0x0001;
// The fixed field: 1 in an API exchange and the greeting, 0 when a file transfer starts.
inline constexpr uint16_t kFixedApi = 1;
inline constexpr uint16_t kFixedFileTransfer = 0;

// Link buffers hold 65,537 bytes; a request block must be shorter than 65,536 bytes.
inline constexpr size_t kLinkBufferSize = 65537;
inline constexpr size_t kMaxRequestLength = 65535;
inline constexpr size_t kMaxReplyLength = 65535;
// The socket is written and read in pieces of at most this many bytes.
inline constexpr size_t kSocketPiece = 32767;

// Server status block: 12 bytes sent by the server right after the greeting.
inline constexpr size_t kServerStatusSize = 12;
inline constexpr size_t kServerStatusOrderMark = 0;  // 1 in the client's byte order
inline constexpr size_t kServerStatusState = 2;      // 0 ready; 1, 2, 3, other: refusals
inline constexpr size_t kServerStatusVersion = 4;    // see serverVersionAccepted
inline constexpr size_t kServerStatusHostType = 6;   // 0 HP3000, 1 UNIX, 2 VAX
inline constexpr size_t kServerStatusPort = 8;       // port the client must use
inline constexpr size_t kServerStatusFlags = 10;     // the flags below
inline constexpr uint16_t kServerReady = 0;
inline constexpr uint16_t kServerFlagLogon = 0x0001;      // the client must log on
inline constexpr uint16_t kServerFlagScramble = 0x0002;   // every block is scrambled
inline constexpr uint16_t kServerFlagMessage53 = 0x0004;  // show message 53 after connecting

// The server versions a client works with.
inline constexpr int16_t kServerVersionsFirst[] = {30311, 30362};
inline constexpr int16_t kServerVersionsLast[] = {30349, 30399};
constexpr bool serverVersionAccepted(int16_t version) {
  for (size_t i = 0; i < sizeof kServerVersionsFirst / sizeof kServerVersionsFirst[0]; ++i)
    if (version >= kServerVersionsFirst[i] && version <= kServerVersionsLast[i]) return true;
  return false;
}
inline constexpr int16_t kDefaultServerVersion = 30312;

// Host information block: the reply data of host parameter 3.
inline constexpr size_t kHostInfoSize = 438;
inline constexpr size_t kHostInfoServerVersion = 4;    // 16-bit, e.g. 10000 for 1.00.00
inline constexpr size_t kHostInfoServerName = 10;      // 80 bytes, terminated
inline constexpr size_t kHostInfoServerText = 90;      // 64 bytes, terminated
inline constexpr size_t kHostInfoEngineVersion = 158;  // 16-bit
inline constexpr size_t kHostInfoEngineName = 164;     // 80 bytes, terminated
inline constexpr size_t kHostInfoEngineText = 244;     // 64 bytes, terminated
inline constexpr size_t kHostInfoConnection = 436;     // 16-bit connection number
inline constexpr size_t kHostInfoNameWidth = 80;
inline constexpr size_t kHostInfoTextWidth = 64;

}  // namespace razud::wire
