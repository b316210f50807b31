// Record modification, locks and transactions.
#include <cstring>

#include "database/call.h"
#include "core/status_codes.h"
#include "database/call_options.h"
#include "razud32/database.h"
#include "wire/status_area.h"
#include "wire/codes.h"
#include "wire/protocol.h"

namespace razud::database {
namespace {


constexpr size_t kLockFieldSize = 16;  // the lock qualifier field in front of a value list
constexpr size_t kTransactionSlot = 4;  // bytes 0-3 of a base list, filled by the begin call

constexpr Keyword kTransactionKeywords[] = {{"DYNAMIC", 1, kNoValue}};

// The put and update request (they share it).
uint32_t modifyRecord(uint16_t apiId, bool returnsRecord, RzLink* link,
                      const char* base, const char* dataset, const int16_t* mode, int16_t* status,
                      const char* list, const uint16_t* bufferLength, const void* buffer) {
  DatabaseCall call(apiId);
  if (!call.require({link, base, dataset, mode, status, list, bufferLength, buffer})) {
    return call.finish();
  }
  const size_t listLength = unlimitedNameLength(list);
  // A put gets its record back after the status area, so a 200-byte buffer allows 200 bytes more
  // than an update, whose reply is the status area alone.
  const size_t limit = returnsRecord ? size_t{*bufferLength} + wire::kStatusAreaSize
                                     : wire::kStatusAreaSize;
  // The length at 162 has to be the padded one that append really sends: a 7-byte list is
  // announced as 8, and the record then starts at 174. The record itself is not padded.
  if (!call.transact(link, 166, limit, status, [&](RequestBuilder& r) {
        r.base(0, base)
            .name(128, 32, dataset)
            .i16(160, *mode)
            .i16(162, static_cast<int16_t>(evenLength(listLength)))
            .i16(164, static_cast<int16_t>(*bufferLength))
            .append(list, listLength, true)
            .append(buffer, *bufferLength, false);
      })) {
    return call.finish();
  }
  // Only ra_PutDBRec asks for the record back, and its own buffer parameter is not const, so the
  // cast takes off a const that this shared signature put on. A non-zero condition word leaves the
  // buffer as it was.
  if (returnsRecord && call.condition() == 0) {
    call.copyOut(const_cast<void*>(buffer), wire::kReplyData, call.lengthWord());
  }
  return call.finish();
}

// Delete and unlock: base argument, data set, mode.
uint32_t dataSetCall(uint16_t apiId, size_t replyLimit, RzLink* link,
                     const char* base, const char* dataset, const int16_t* mode, int16_t* status) {
  DatabaseCall call(apiId);
  if (!call.require({link, base, dataset, mode, status})) return call.finish();
  call.transact(link, 162, replyLimit, status, [&](RequestBuilder& r) {
    r.base(0, base).name(128, 32, dataset).i16(160, *mode);
  });
  return call.finish();
}

// How the base field of a transaction request is made.
enum class BaseField { kArgument, kList, kSlot };

// The first 2n + 4 bytes of a base list; false when they pass the 128-byte field.
bool baseListLength(const char* base, size_t* length) {
  // The count is read at byte 4, after the slot, so a list must have at least 6 readable bytes.
  const uint16_t n = loadLe16(reinterpret_cast<const uint8_t*>(base) + 4);
  *length = 2 * size_t{n} + 4;
  // A count of 3 gives 10 bytes. The largest that fits is 62, giving exactly 128; 63 gives 130 and
  // is refused.
  return *length <= kBaseFieldSize;
}

uint32_t transactionCall(bool begin, RzLink* link, char* base, const uint16_t* textLength,
                         const void* text, const int16_t* mode, int16_t* status,
                         const char* options) {
  DatabaseCall call(begin ? wire::kApiBeginDBTrans : wire::kApiEndDBTrans);
  if (!call.require({link, base, textLength, text, mode, status})) return call.finish();
  // Only the end call refuses null options; a begin passes them on to the parser as they are.
  if (!begin && !call.require({options})) return call.finish();
  CallOptions parsed;
  if (!parsed.parse(options, kTransactionKeywords)) return call.rejectOptions();

  BaseField field = BaseField::kArgument;
  // A begin in mode 1 and an end in mode 1 or 2 send an ordinary base argument. In other modes
  // base is a list: a begin sends it, and an end sends it when its first byte is zero. Otherwise
  // the end sends just the first 4 bytes, the slot that a begin fills.
  if (begin ? *mode != 1 : (*mode != 1 && *mode != 2)) {
    field = (begin || base[0] == '\0') ? BaseField::kList : BaseField::kSlot;
  }
  size_t listLength = kTransactionSlot;
  // For a slot the length stays 4, and the order of the test keeps its bytes 4 and 5 from being
  // read as a count. The refusal comes before the link is used.
  if (field == BaseField::kList && !baseListLength(base, &listLength)) {
    return call.frame().fail(razud::code::kRequestTooLong);
  }
  if (!call.transact(link, 134, 65535, status,
                     [&](RequestBuilder& r) {
                       if (field == BaseField::kArgument) {
                         r.base(0, base);
                       } else {
                         r.bytes(0, kBaseFieldSize, base, listLength);
                       }
                       r.i16(128, static_cast<int16_t>(*textLength))
                           .i16(130, *mode)
                           .i16(132, parsed.has(0) ? 1 : 0)
                           .append(text, *textLength, false);
                     })) {
    return call.finish();
  }
  // The begin call fills the slot of a base list from the reply. A single-database begin names
  // its database with a base argument, whose identifier the slot would overwrite: it is left
  // alone, as is any base when the host sent no slot.
  if (begin && field == BaseField::kList && call.condition() == 0 &&
      call.frame().replyLength() >= wire::kReplyData + kTransactionSlot) {
    call.copyOut(base, wire::kReplyData, kTransactionSlot);
  }
  return call.finish();
}

}  // namespace
}  // namespace razud::database

using namespace razud;
using namespace razud::database;

RzStatus ra_PutDBRec(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                     int16_t* status, const char* list, const uint16_t* bufferLength,
                     void* buffer) try {
  return modifyRecord(wire::kApiPutDBRec, true, link, base, dataset, mode, status, list,
                      bufferLength, buffer);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_UpdateDBRec(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                        int16_t* status, const char* list, const uint16_t* bufferLength,
                        const void* buffer) try {
  return modifyRecord(wire::kApiUpdateDBRec, false, link, base, dataset, mode, status, list,
                      bufferLength, buffer);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_DeleteDBRec(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                        int16_t* status) try {
  // The delete reply may be up to 65535 bytes, the unlock reply no more than the status area,
  // though neither passes reply data to the caller.
  return dataSetCall(wire::kApiDeleteDBRec, 65535, link, base, dataset, mode, status);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_UnlockDB(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                     int16_t* status) try {
  return dataSetCall(wire::kApiUnlockDB, wire::kStatusAreaSize, link, base, dataset,
                     mode, status);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_LockDB(RzLink* link, const char* base, const uint16_t* qualifierLength,
                   const void* qualifier, const int16_t* mode, int16_t* status) try {
  DatabaseCall call(wire::kApiLockDB);
  if (!call.require({link, base, qualifierLength, qualifier, mode, status})) return call.finish();
  // The hundreds digit decides, whatever the thousands: 105 and 1205 carry a value list, 1005 does
  // not. The cast makes a negative mode a large positive one before the division.
  const bool valueList = static_cast<uint16_t>(*mode) % 1000 >= 100;
  const auto* q = static_cast<const uint8_t*>(qualifier);
  size_t tail = 0;
  if (valueList) {
    // The count and its values must fit the request; a list that does not is refused before
    // the link is touched.
    const uint64_t n = loadLe32(q + kLockFieldSize);
    // 130 fixed bytes and the 16-byte lock field make 146, then come the count and 4 bytes per
    // value: three values give 162. The sum is 64-bit because n comes from the caller, and 4 * n
    // could wrap in 32 bits and pass the limit with a tiny total.
    const uint64_t total = 146 + 4 + 4 * n;
    if (total > wire::kMaxRequestLength) return call.frame().fail(razud::code::kRequestTooLong);
    tail = static_cast<size_t>(4 + 4 * n);
  }
  call.transact(link, 130, 65535, status, [&](RequestBuilder& r) {
    r.base(0, base).i16(128, *mode);
    if (valueList) {
      // With a value list the size comes from its count, and *qualifierLength is not used.
      r.append(q, kLockFieldSize, false).append(q + kLockFieldSize, tail, false);
    } else {
      r.append(q, *qualifierLength, false);
    }
  });
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_BeginDBTrans(RzLink* link, char* base, const uint16_t* textLength, const void* text,
                         const int16_t* mode, int16_t* status, const char* options) try {
  return transactionCall(true, link, base, textLength, text, mode, status, options);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_EndDBTrans(RzLink* link, const char* base, const uint16_t* textLength,
                       const void* text, const int16_t* mode, int16_t* status,
                       const char* options) try {
  // The cast serves the shared signature: transactionCall writes to base for a begin only.
  return transactionCall(false, link, const_cast<char*>(base), textLength, text, mode, status,
                         options);
} catch (...) {
  return razud::code::kNoBuffers;
}
