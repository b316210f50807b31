// The catalogue, paged fetch and record requests the data query family makes for relational
// data sources.
#include <cstring>

#include "wire/byte_codec.h"
#include "wire/catalogue.h"
#include "core/status_codes.h"
#include "relational/call_steps.h"
#include "relational/internal_calls.h"
#include "relational/options.h"

namespace razud::relational {
namespace {

using wire::kColumnEntrySize;
using wire::kKeyEntrySize;
using wire::kTableEntrySize;
// Bytes of a table name, both as announced in the request and as taken from the start of a table
// entry.
constexpr size_t kTableNameWidth = 32;
constexpr size_t kEntries = wire::kQeReplyData + 2;  // entries follow the 16-bit count

// The values follow the rows of kSetKeywords, kSortedFile (3) being the fourth, so the two must be
// changed together.
enum SetKeyword { kAscii, kAsciiC, kRaw, kSortedFile };
constexpr Keyword kSetKeywords[] = {
    {"ASCII", 5, kNoValue}, {"ASCIIC", 6, kNoValue}, {"RAW", 3, kNoValue}, {"SORTEDFILE", 1, kValueRequired}};
constexpr size_t kSetOptionWork = 256;

// The catalogue reply: the count at 92 goes to *count, then data length bytes of entries from
// 94 into area, which holds capacity entries of entrySize bytes. More entries or bytes than
// area holds: 43, nothing copied.
void unpackEntries(RelationalCall& call, uint16_t capacity, size_t entrySize, uint16_t* count,
                   void* area) {
  // A refusal may come as the status block alone.
  if (call.replyCode() != 0 && call.replyLength() < kEntries) return;
  uint16_t n = 0;
  // *count is written before the size check, so after a 43 it holds the server's number, which may
  // exceed the caller's capacity. With no entries, area is left untouched.
  if (!call.reply16(wire::kQeReplyData, &n) || !call.store16(count, n) || n == 0) return;
  size_t length = call.replyStatus32(wire::kQeStatusDataLength);
  // Both limits are needed: the byte length protects area, and the count keeps the caller from
  // walking past the entries it has room for.
  if (length > size_t{capacity} * entrySize || n > capacity) {
    call.failShown(code::kNotWritable);
    return;
  }
  call.copyOut(area, kEntries, length);
}

// Shared by the column and key requests. The columns flag decides two things together: whether the
// reserved word is sent, and which entry size the reply is measured with.
int32_t entryRequest(CallCodes codes, int32_t connection, uint16_t baseId, RzQeStatus* status,
                     const void* tableEntry, bool columns, uint16_t reserved, uint16_t* count,
                     void* area) {
  RelationalCall call(codes.apiId, status);
  // The order matters: require() vouches for count before it is read below, and connection() must
  // succeed before connectionEntry() is used.
  if (call.require({tableEntry, count, area}) && call.connection(connection) && call.open()) {
    // Taken before the exchange because *count goes in as the room in area and comes back as the
    // number of entries returned.
    const uint16_t capacity = *count;
    ByteWriter w(call.request(), wire::kQeStatusSize);
    w.putLe32(0, call.connectionEntry()->serverId).putLe16(4, baseId).putLe16(6, 1);
    w.putLe16(8, static_cast<uint16_t>(kTableNameWidth)).putLe16(10, capacity);
    // Without the reserved word the name fills bytes 12 to 43; with it, the word takes 12 and 13
    // and the name 14 to 45.
    size_t name = 12;
    if (columns) {
      w.putLe16(12, reserved);
      name = 14;
    }
    // Reads the full 32 bytes whatever the name's length, so tableEntry must point to at least
    // that many.
    w.putBytes(name, tableEntry, kTableNameWidth);
    if (call.exchange(codes.wireCode, w.size()) && call.copyStatus()) {
      unpackEntries(call, capacity, columns ? kColumnEntrySize : kKeyEntrySize, count, area);
    }
  }
  return call.finish();
}

}  // namespace
}  // namespace razud::relational

using namespace razud;
using namespace razud::relational;

// Builds its own request since there is no table name to send: the capacity sits at 6, the
// reserved word at 8, and the request ends at byte 10.
int32_t qe_GetTables(int32_t connection, uint16_t baseId, RzQeStatus* status, uint16_t reserved,
                     uint16_t* count, void* tables) {
  RelationalCall call(kGetTables.apiId, status);
  if (call.require({count, tables}) && call.connection(connection) && call.open()) {
    const uint16_t capacity = *count;
    ByteWriter w(call.request(), 10);
    w.putLe32(0, call.connectionEntry()->serverId).putLe16(4, baseId).putLe16(6, capacity).putLe16(8, reserved);
    if (call.exchange(kGetTables.wireCode, w.size()) && call.copyStatus()) {
      unpackEntries(call, capacity, kTableEntrySize, count, tables);
    }
  }
  return call.finish();
}

int32_t qe_GetTableColumns(int32_t connection, uint16_t baseId, RzQeStatus* status,
                           const void* tableEntry, uint16_t reserved, uint16_t* count,
                           void* columns) {
  return entryRequest(kGetTableColumns, connection, baseId, status, tableEntry, true, reserved,
                      count, columns);
}

int32_t qe_GetDomainKeys(int32_t connection, uint16_t baseId, RzQeStatus* status,
                         const void* tableEntry, uint16_t* count, void* keys) {
  // The 0 fills the reserved parameter, which is not sent when columns is false.
  return entryRequest(kGetDomainKeys, connection, baseId, status, tableEntry, false, 0, count, keys);
}

int32_t qe_GetDBSetTVN(int32_t cursor, const char* table, const char* options, int32_t offset,
                       int32_t* count, RzQeStatus* status, const char* items, void* buffer) {
  RelationalCall call(kGetDBSetTVN.apiId, status);
  if (!call.require({count, buffer})) return call.finish();
  CallOptions parsed;
  CallOptions::Result parse = parsed.parse(options, kSetKeywords, kSetOptionWork);
  // Options are judged before the cursor, so with both wrong the caller gets kBadOptions.
  if (parse == CallOptions::Result::kRejected || parse == CallOptions::Result::kTooLong) {
    call.fail(code::kBadOptions);
    return call.finish();
  }
  // An absent SORTEDFILE becomes empty text, so the request has its three texts either way.
  const char* sortedFile = parsed.value(kSortedFile) ? parsed.value(kSortedFile) : "";
  if (call.cursor(cursor) && call.open()) {
    FieldRequest r(call.request(), 8, 3, 8);
    r.prefix32(0, call.connectionEntry()->serverId).prefix32(4, call.cursorEntry()->serverId);
    r.prefix32(16, static_cast<uint32_t>(offset)).prefix32(20, static_cast<uint32_t>(*count));
    // The order is the request's, not that of the parameters: items goes before the sorted file
    // name.
    r.text(table).text(items).text(sortedFile);
    if (send(call, kGetDBSetTVN, r) && call.replyCode() == 0) {
      const uint16_t returned = static_cast<uint16_t>(call.replyStatus32(wire::kQeStatusRowCount));
      size_t n = 0;
      // *count goes in as the rows wanted and comes back as the rows returned. Unlike copyRows,
      // this runs only for reply code 0; on any other code *count and buffer stay as they were.
      if (call.store32(count, returned) && returned != 0 && announcedData(call, &n)) {
        call.copyOut(buffer, wire::kQeReplyData, n);
      }
    }
  }
  return call.finish();
}

int32_t qe_GetDBRec(int32_t cursor, const char* table, const char* keyColumn, RzQeStatus* status,
                    const char* items, const char* keyValue, void* buffer) {
  RelationalCall call(kGetDBRec.apiId, status);
  if (call.require({buffer}) && call.cursor(cursor) && call.open()) {
    FieldRequest r(call.request(), 8, 4);
    r.prefix32(0, call.connectionEntry()->serverId).prefix32(4, call.cursorEntry()->serverId);
    // items is sent ahead of keyColumn, the reverse of the parameter list.
    r.text(table).text(items).text(keyColumn).text(keyValue);
    // No limit is passed, so buffer must have room for all the data the reply announces.
    if (send(call, kGetDBRec, r) && call.replyCode() == 0) copyAnswer(call, buffer);
  }
  return call.finish();
}
