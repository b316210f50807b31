// Record modification, locks and transactions.
#include <cstring>

#include "database/call.h"
#include "database/call_options.h"
#include "razud32/database.h"

namespace razud::database {
namespace {

constexpr uint16_t kApiPut = 1270, kWirePut = 1190;
constexpr uint16_t kApiUpdate = 1300, kWireUpdate = 1220;
constexpr uint16_t kApiDelete = 1030, kWireDelete = 1030;
constexpr uint16_t kApiUnlock = 1290, kWireUnlock = 1210;
constexpr uint16_t kApiLock = 1180, kWireLock = 1140;
constexpr uint16_t kApiBegin = 1005, kWireBegin = 1005;
constexpr uint16_t kApiEnd = 1035, kWireEnd = 1035;

constexpr size_t kLockFieldSize = 16;  // the lock qualifier field in front of a value list
constexpr size_t kTransactionSlot = 4;  // bytes 0-3 of a base list, filled by the begin call

constexpr Keyword kTransactionKeywords[] = {{"DYNAMIC", 1, kNoValue}};

// The put and update request (they share it).
uint32_t modifyRecord(uint16_t apiId, uint16_t wireCode, bool returnsRecord, RzLink* link,
                      const char* base, const char* dataset, const int16_t* mode, int16_t* status,
                      const char* list, const uint16_t* bufferLength, const void* buffer) {
  DatabaseCall call(apiId);
  if (!call.require({link, base, dataset, mode, status, list, bufferLength, buffer})) {
    return call.finish();
  }
  const size_t listLength = unlimitedNameLength(list);
  const size_t limit = returnsRecord ? size_t{*bufferLength} + protocol::kStatusAreaSize
                                     : protocol::kStatusAreaSize;
  if (!call.transact(link, wireCode, 166, limit, status, [&](RequestBuilder& r) {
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
  if (returnsRecord && call.condition() == 0) {
    call.copyOut(const_cast<void*>(buffer), kReplyData, call.lengthWord());
  }
  return call.finish();
}

// Delete and unlock: base argument, data set, mode.
uint32_t dataSetCall(uint16_t apiId, uint16_t wireCode, size_t replyLimit, RzLink* link,
                     const char* base, const char* dataset, const int16_t* mode, int16_t* status) {
  DatabaseCall call(apiId);
  if (!call.require({link, base, dataset, mode, status})) return call.finish();
  call.transact(link, wireCode, 162, replyLimit, status, [&](RequestBuilder& r) {
    r.base(0, base).name(128, 32, dataset).i16(160, *mode);
  });
  return call.finish();
}

// How the base field of a transaction request is made.
enum class BaseField { kArgument, kList, kSlot };

// The first 2n + 4 bytes of a base list; false when they pass the 128-byte field.
bool baseListLength(const char* base, size_t* length) {
  const uint16_t n = loadLe16(reinterpret_cast<const uint8_t*>(base) + 4);
  *length = 2 * size_t{n} + 4;
  return *length <= kBaseFieldSize;
}

uint32_t transactionCall(bool begin, RzLink* link, char* base, const uint16_t* textLength,
                         const void* text, const int16_t* mode, int16_t* status,
                         const char* options) {
  DatabaseCall call(begin ? kApiBegin : kApiEnd);
  if (!call.require({link, base, textLength, text, mode, status})) return call.finish();
  if (!begin && !call.require({options})) return call.finish();
  CallOptions parsed;
  if (!parsed.parse(options, kTransactionKeywords)) return call.rejectOptions();

  BaseField field = BaseField::kArgument;
  if (begin ? *mode != 1 : (*mode != 1 && *mode != 2)) {
    field = (begin || base[0] == '\0') ? BaseField::kList : BaseField::kSlot;
  }
  size_t listLength = kTransactionSlot;
  if (field == BaseField::kList && !baseListLength(base, &listLength)) {
    return call.frame().fail(razud::code::kRequestTooLong);
  }
  if (!call.transact(link, begin ? kWireBegin : kWireEnd, 134, 65535, status,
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
      call.frame().replyLength() >= kReplyData + kTransactionSlot) {
    call.copyOut(base, kReplyData, kTransactionSlot);
  }
  return call.finish();
}

}  // namespace
}  // namespace razud::database

using namespace razud;
using namespace razud::database;

RzStatus ra_PutDBRec(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                     int16_t* status, const char* list, const uint16_t* bufferLength,
                     void* buffer) {
  return modifyRecord(kApiPut, kWirePut, true, link, base, dataset, mode, status, list,
                      bufferLength, buffer);
}

RzStatus ra_UpdateDBRec(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                        int16_t* status, const char* list, const uint16_t* bufferLength,
                        const void* buffer) {
  return modifyRecord(kApiUpdate, kWireUpdate, false, link, base, dataset, mode, status, list,
                      bufferLength, buffer);
}

RzStatus ra_DeleteDBRec(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                        int16_t* status) {
  return dataSetCall(kApiDelete, kWireDelete, 65535, link, base, dataset, mode, status);
}

RzStatus ra_UnlockDB(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                     int16_t* status) {
  return dataSetCall(kApiUnlock, kWireUnlock, protocol::kStatusAreaSize, link, base, dataset,
                     mode, status);
}

RzStatus ra_LockDB(RzLink* link, const char* base, const uint16_t* qualifierLength,
                   const void* qualifier, const int16_t* mode, int16_t* status) {
  DatabaseCall call(kApiLock);
  if (!call.require({link, base, qualifierLength, qualifier, mode, status})) return call.finish();
  const bool valueList = static_cast<uint16_t>(*mode) % 1000 >= 100;
  const auto* q = static_cast<const uint8_t*>(qualifier);
  size_t tail = 0;
  if (valueList) {
    // The count and its values must fit the request; a list that does not is refused before
    // the link is touched.
    const uint64_t n = loadLe32(q + kLockFieldSize);
    const uint64_t total = 146 + 4 + 4 * n;
    if (total > protocol::kMaxRequestLength) return call.frame().fail(razud::code::kRequestTooLong);
    tail = static_cast<size_t>(4 + 4 * n);
  }
  call.transact(link, kWireLock, 130, 65535, status, [&](RequestBuilder& r) {
    r.base(0, base).i16(128, *mode);
    if (valueList) {
      r.append(q, kLockFieldSize, false).append(q + kLockFieldSize, tail, false);
    } else {
      r.append(q, *qualifierLength, false);
    }
  });
  return call.finish();
}

RzStatus ra_BeginDBTrans(RzLink* link, char* base, const uint16_t* textLength, const void* text,
                         const int16_t* mode, int16_t* status, const char* options) {
  return transactionCall(true, link, base, textLength, text, mode, status, options);
}

RzStatus ra_EndDBTrans(RzLink* link, const char* base, const uint16_t* textLength,
                       const void* text, const int16_t* mode, int16_t* status,
                       const char* options) {
  return transactionCall(false, link, const_cast<char*>(base), textLength, text, mode, status,
                         options);
}
