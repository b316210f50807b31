// Layouts of the relational requests and of the records they carry, shared by the kernel's
// relational family and razud-host. All integers little-endian. The relational status block
// that starts every reply is in status_area.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/catalogue.h"

namespace razud::wire {

// A relational request: a prefix of 0, 4, 8 or 92 bytes (ids, a number, or a status block), a
// 16-bit field count, one 16-bit length slot per field, a filler up to the next multiple of
// kQeFieldAlign counted from the start of the block, then the fields back to back. A text field
// is its text and one NUL (counted in its slot); a counted field its bytes. The five raw calls
// (open and close cursor, fetch, fetch keys, disconnect) send their option text right after
// the prefix instead.
inline constexpr size_t kQeFieldAlign = 4;
constexpr size_t qeFieldArea(size_t prefix, size_t fields) {
  return (prefix + 2 + 2 * fields + kQeFieldAlign - 1) / kQeFieldAlign * kQeFieldAlign;
}
static_assert(qeFieldArea(4, 4) == 16 && qeFieldArea(0, 4) == 12 && qeFieldArea(92, 1) == 96);

// Information request (kWireQeGetInfo).
inline constexpr size_t kQeInfoConnection = 0;  // 32-bit server connection id
inline constexpr size_t kQeInfoCount1 = 4;      // 32-bit codes taken from the first list
inline constexpr size_t kQeInfoCount2 = 8;      // 32-bit codes taken from the second list
inline constexpr size_t kQeInfoCodes1 = 12;     // 255 x 32-bit
inline constexpr size_t kQeInfoCodes2 = 1032;   // 255 x 32-bit
inline constexpr size_t kQeInfoOptions = 2052;  // 128 bytes, zero-filled
inline constexpr size_t kQeInfoValues = 2180;   // values of the first list's codes
inline constexpr size_t kQeInfoMaxCodes = 255;
inline constexpr size_t kQeInfoOptionsSize = 128;

// Version record (kWireQeVersion reply data, and the kernel's own client-side record).
inline constexpr size_t kQeVersionSize = 104;
inline constexpr size_t kQeVersionComponent = 0;    // 8 bytes, zero-filled
inline constexpr size_t kQeVersionDescription = 8;  // 60 bytes
inline constexpr size_t kQeVersionNumber = 68;      // 32-bit
inline constexpr size_t kQeVersionText = 72;        // 32 bytes, zero-filled

// Bind descriptor (kWireQeBind), one per column; razud-host fills the fields below.
inline constexpr size_t kQeBindDescriptorSize = 220;
inline constexpr size_t kQeBindName = 0;        // 32 bytes: the column named by the caller
inline constexpr size_t kQeBindType = 32;       // type letter
inline constexpr size_t kQeBindLength = 34;     // 16-bit byte length
inline constexpr size_t kQeBindOffset = 36;     // 16-bit offset in the row image
inline constexpr size_t kQeBindItem = 38;       // 16-bit item number
inline constexpr size_t kQeBindBound = 40;      // 16-bit: 1 bound, 0 no such column

// Catalogue requests by base id (kWireQeGetTables, kWireQeGetTableColumns,
// kWireQeGetDomainKeys); their replies: the relational status block, a 16-bit entry count at
// kQeReplyData, the entries from kQeCatalogueEntries (data length: the entries' bytes).
inline constexpr size_t kQeTablesRequestSize = 10;
inline constexpr size_t kQeCatalogueConnection = 0;  // 32-bit server connection id
inline constexpr size_t kQeCatalogueBaseId = 4;      // 16-bit
inline constexpr size_t kQeTablesCapacity = 6;       // 16-bit
inline constexpr size_t kQeTablesArgument = 8;       // 16-bit, 0
inline constexpr size_t kQeColumnsRequestSize = 46;
inline constexpr size_t kQeCatalogueFieldCount = 6;  // 16-bit, 1
inline constexpr size_t kQeCatalogueNameLength = 8;  // 16-bit, 32
inline constexpr size_t kQeColumnsCapacity = 10;     // 16-bit
inline constexpr size_t kQeColumnsArgument = 12;     // 16-bit, 0
inline constexpr size_t kQeColumnsTable = 14;        // 32 bytes
inline constexpr size_t kQeKeysRequestSize = 44;
inline constexpr size_t kQeKeysCapacity = 10;        // 16-bit
inline constexpr size_t kQeKeysTable = 12;           // 32 bytes
inline constexpr size_t kQeCatalogueNameSize = 32;
inline constexpr size_t kQeCatalogueEntries = 94;

// Paged fetch (kWireQeGetDBSetTVN): ids, three fields (table, item list, sorted file) whose
// lengths follow the count, the offset and the count wanted, then the fields.
inline constexpr size_t kQePagedConnection = 0;  // 32-bit server connection id
inline constexpr size_t kQePagedCursor = 4;      // 32-bit server cursor id
inline constexpr size_t kQePagedFieldCount = 8;  // 16-bit, 3
inline constexpr size_t kQePagedLengths = 10;    // 3 x 16-bit
inline constexpr size_t kQePagedOffset = 16;     // 32-bit, 0-based
inline constexpr size_t kQePagedCount = 20;      // 32-bit
inline constexpr size_t kQePagedFields = 24;

// Record by key (kWireQeGetDBRec): ids, four fields (table, item list, key column, key value).
inline constexpr size_t kQeKeyedConnection = 0;  // 32-bit server connection id
inline constexpr size_t kQeKeyedCursor = 4;      // 32-bit server cursor id
inline constexpr size_t kQeKeyedFieldCount = 8;  // 16-bit, 4
inline constexpr size_t kQeKeyedLengths = 10;    // 4 x 16-bit
inline constexpr size_t kQeKeyedFields = 20;     // after 2 reserved bytes

// The status block's server-defined bytes as razud-host fills them.
inline constexpr size_t kQeStatusFaultPosition = 24;  // 32-bit 1-based position of a fault
inline constexpr size_t kQeStatusFaultText = 28;      // 32-bit which text of the request holds it

}  // namespace razud::wire
