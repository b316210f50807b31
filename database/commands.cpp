// Database commands, message texts, the table and column catalogue, and the host's logs.
#include <cstring>

#include "database/call.h"
#include "database/record_options.h"
#include "core/status_codes.h"
#include "razud32/database.h"
#include "wire/status_area.h"
#include "wire/catalogue.h"
#include "wire/codes.h"

namespace razud::database {
namespace {


// Together with the 128 bytes of base this gives the 256-byte fixed part of ra_LogIndexChanges.
constexpr size_t kLogTextWidth = 128;

}  // namespace
}  // namespace razud::database

using namespace razud;
using namespace razud::database;

// Unpacks three consecutive parts of the reply: a 16-bit count, as many data bytes as the status
// area's length word says, and a counted word list. The list's offset depends on the data length,
// so it can be located only once that length is known.
RzStatus ra_ExecDBCmd(RzLink* link, const char* base, const int16_t* mode, const char* dataset,
                      int16_t* count, int16_t* status, const char* command, void* buffer,
                      int16_t* wordList) try {
  DatabaseCall call(wire::kApiExecDBCmd);
  if (!call.require({link, base, mode, dataset, count, status, command, buffer, wordList})) {
    return call.finish();
  }
  // The fixed part is the base, two 16-bit numbers and the dataset name: 128 + 2 + 2 + 32 = 164
  // bytes. The command text starts right after it.
  if (!call.transact(link, 164, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base)
            .i16(128, *mode)
            .i16(130, *count)
            .name(132, 32, dataset)
            .appendThrough(command, ';')
            .appendByte(0);
      })) {
    return call.finish();
  }
  uint16_t r = 0;
  // A zero count ends the call with count, buffer and wordList untouched; only the status area has
  // been copied by then.
  if (!call.replyU16(wire::kReplyData, &r) || r == 0) return call.finish();
  const size_t dataLength = call.lengthWord();
  if (!call.copyOut(buffer, wire::kReplyData + 2, dataLength)) return call.finish();
  // Stored after the data copy, so count keeps its input value when buffer cannot be filled.
  if (!call.store16(count, r)) return call.finish();
  const size_t listOffset = wire::kReplyData + 2 + dataLength;
  uint16_t k = 0;
  if (!call.replyU16(listOffset, &k)) return call.finish();
  // The list is copied with its own count word in front: for k = 3 that is 2 * 3 + 2 = 8 bytes. A
  // failed copy needs no branch, since finish returns what the frame recorded.
  call.copyOut(wordList, listOffset, 2 * size_t{k} + 2);
  return call.finish();
} catch (...) {
  // An exception is turned into a status here so that it does not pass out of the API function;
  // the handlers below do the same.
  return razud::code::kNoBuffers;
}

// status is both input and output: the caller's status area is sent as the whole request, and
// transact then copies the reply's status area over it.
RzStatus ra_GetDBMsg(RzLink* link, int16_t* status, char* text, int16_t* textLength) try {
  DatabaseCall call(wire::kApiGetDBMsg);
  if (!call.require({link, status, text, textLength})) return call.finish();
  if (!call.transact(link, wire::kStatusAreaSize, 65535, status,
                     [&](RequestBuilder& r) { r.bytes(0, wire::kStatusAreaSize, status, wire::kStatusAreaSize); })) {
    return call.finish();
  }
  uint16_t n = 0;
  // The length is stored before the text is copied, so textLength is already set if the text copy
  // fails.
  if (!call.replyU16(wire::kReplyData, &n) || !call.store16(textLength, n)) return call.finish();
  call.copyOut(text, wire::kReplyData + 2, n);
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetTables(RzLink* link, const char* base, const int16_t* mode, int16_t* status,
                      uint16_t* count, void* buffer) try {
  DatabaseCall call(wire::kApiGetTables);
  if (!call.require({link, base, mode, status, count, buffer})) return call.finish();
  const uint16_t capacity = *count;
  if (!call.transact(link, 132, 65535, status, [&](RequestBuilder& r) {
        // The cast to a signed type keeps the bits: a capacity of 40000 travels as 0x9C40.
        r.base(0, base).i16(128, *mode).i16(130, static_cast<int16_t>(capacity));
      })) {
    return call.finish();
  }
  // After a refusal unpacking is skipped, which leaves count and buffer as they were.
  if (call.condition() == 0) unpackCatalogue(call, capacity, wire::kTableEntrySize, count, buffer);
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetTableColumns(RzLink* link, const char* base, const char* table, const int16_t* mode,
                            int16_t* status, uint16_t* count, void* buffer) try {
  DatabaseCall call(wire::kApiGetTableColumns);
  if (!call.require({link, base, table, mode, status, count, buffer})) return call.finish();
  const uint16_t capacity = *count;
  if (!call.transact(link, 164, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base).name(128, 32, table).i16(160, *mode).i16(162, static_cast<int16_t>(capacity));
      })) {
    return call.finish();
  }
  // Called whatever the host's condition, unlike in ra_GetTables, so unpackCatalogue also meets
  // refusals that may carry no entries.
  unpackCatalogue(call, capacity, wire::kColumnEntrySize, count, buffer);
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_LogControl(RzLink* link, const char* base, const int16_t* mode, int16_t* status) try {
  DatabaseCall call(wire::kApiLogControl);
  if (!call.require({link, base, mode, status})) return call.finish();
  // With no data to unpack, the result of transact can be ignored: a failure is held in the frame
  // and finish returns it.
  call.transact(link, 130, wire::kStatusAreaSize, status,
                [&](RequestBuilder& r) { r.base(0, base).i16(128, *mode); });
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_LogIndexChanges(RzLink* link, const char* base, const char* logText, int16_t* status) try {
  DatabaseCall call(wire::kApiLogIndexChanges);
  if (!call.require({link, base, logText, status})) return call.finish();
  call.transact(link, 256, wire::kStatusAreaSize, status,
                [&](RequestBuilder& r) { r.base(0, base).name(128, kLogTextWidth, logText); });
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_LogTransEvent(RzLink* link, const int16_t* mode, const char* base, const char* dataset,
                          int16_t* status, const char* list, const uint16_t* length1,
                          const void* buffer1, const uint16_t* length2, const void* buffer2) try {
  DatabaseCall call(wire::kApiLogTransEvent);
  if (!call.require({link, mode, base, dataset, status, list, length1, buffer1, length2, buffer2})) {
    return call.finish();
  }
  // Measured once, so the length word and the appended text are based on the same number.
  const size_t listLength = unlimitedNameLength(list);
  call.transact(link, 168, wire::kStatusAreaSize, status,
                [&](RequestBuilder& r) {
                  // Three variable parts follow the fixed 128 + 32 + 4 * 2 = 168 bytes. Their
                  // length words go through evenLength, while append takes the raw length with
                  // true as its last argument; the two must agree, or the second and third parts
                  // would not lie where the length words put them.
                  r.base(0, base)
                      .name(128, 32, dataset)
                      .i16(160, *mode)
                      .i16(162, static_cast<int16_t>(evenLength(listLength)))
                      .i16(164, static_cast<int16_t>(evenLength(*length1)))
                      .i16(166, static_cast<int16_t>(evenLength(*length2)))
                      .append(list, listLength, true)
                      .append(buffer1, *length1, true)
                      .append(buffer2, *length2, true);
                });
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_OpenTransLog(RzLink* link, const char* base, const int16_t* mode, int16_t* status,
                         char* logName) try {
  DatabaseCall call(wire::kApiOpenTransLog);
  if (!call.require({link, base, mode, status, logName})) return call.finish();
  if (!call.transact(link, 130, 65535, status,
                     [&](RequestBuilder& r) { r.base(0, base).i16(128, *mode); })) {
    return call.finish();
  }
  // A host that reports success must send at least one byte here, otherwise covered records 23.
  // After a refusal logName is left alone.
  if (call.condition() == 0 && call.covered(wire::kReplyData, 1)) {
    call.copyOut(logName, wire::kReplyData, call.replyTextLength(wire::kReplyData));
  }
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}
