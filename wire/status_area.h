// The status blocks at the start of every reply: the 42-byte status area of the database and
// host calls, and the 92-byte relational status block of the relational calls. Fields are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace razud::wire {

// Status area: 42 bytes (21 words) in front of every database reply, copied unchanged into the
// caller's status argument. Beyond the condition word and the length word the layout is the
// host's; the kernel itself reads the entry and index counts.
inline constexpr size_t kStatusAreaSize = 42;
inline constexpr size_t kStatusCondition = 0;     // signed 16-bit host outcome, 0 success
inline constexpr size_t kStatusLengthWord = 2;    // unsigned 16-bit data or entry length
inline constexpr size_t kStatusRecordNumber = 4;  // unsigned 32-bit current record
inline constexpr size_t kStatusEntryCount = 8;    // signed 32-bit entries found, keys written
inline constexpr size_t kStatusPrevious = 12;     // unsigned 32-bit previous record in chain
inline constexpr size_t kStatusNext = 16;         // unsigned 32-bit next record in chain
inline constexpr size_t kStatusSecondary = 20;    // 16-bit secondary code of a condition
inline constexpr size_t kStatusIndexCount = 22;   // signed 32-bit entries qualified by an index
// The call's data follow the status area.
inline constexpr size_t kReplyData = kStatusAreaSize;

// Relational status block: 92 bytes in front of every relational reply.
inline constexpr size_t kQeStatusSize = 92;
inline constexpr size_t kQeStatusCode = 0;        // signed 32-bit: 0, a server code, 17000 + n
inline constexpr size_t kQeStatusDetail = 4;      // 32-bit detail code of the server
inline constexpr size_t kQeStatusSecondary = 8;   // 32-bit secondary code
inline constexpr size_t kQeStatusRowCount = 12;   // 32-bit rows or keys returned
inline constexpr size_t kQeStatusDataLength = 16; // 32-bit bytes of data after the block
inline constexpr size_t kQeStatusConnection = 20; // 32-bit connection handle, set by the kernel
inline constexpr size_t kQeStatusServer1 = 24;    // 24 bytes the server defines
inline constexpr size_t kQeStatusServer1Size = 24;
inline constexpr size_t kQeStatusRowLength = 48;  // 32-bit row length after a select
inline constexpr size_t kQeStatusBaseId = 52;     // 32-bit base id of a cursor opened IABASEID
inline constexpr size_t kQeStatusServer2 = 56;    // 36 bytes the server defines
inline constexpr size_t kQeStatusServer2Size = 36;
// The call's data follow the relational status block.
inline constexpr size_t kQeReplyData = kQeStatusSize;
static_assert(kQeStatusServer2 + kQeStatusServer2Size == kQeStatusSize);
static_assert(kQeStatusServer1 + kQeStatusServer1Size == kQeStatusRowLength);

// Kernel errors in a relational status block are reported as this base plus the kernel code.
inline constexpr int32_t kQeKernelErrorBase = 17000;

}  // namespace razud::wire
