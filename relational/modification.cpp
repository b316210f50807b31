// Insert, update, update by condition, delete, delete by condition, export and external
// procedures, and the record length request the record-sending calls make first.
#include <cstring>

#include "core/status_codes.h"
#include "razud32/relational.h"
#include "relational/call_steps.h"
#include "relational/internal_calls.h"
#include "relational/options.h"

namespace razud::relational {
namespace {

// sendRecord tests this keyword by its position, as parsed.has(0), so a keyword added here has to
// go after it.
constexpr Keyword kRecordKeywords[] = {{"CHAR", 1, kNoValue}};
constexpr size_t kRecordOptionWork = 256;

// The record-sending calls: the record's length is asked of the server first, then the record
// goes out with the option text and the texts.
int32_t sendRecord(CallCodes codes, int32_t handle, bool byCursor, const char* options,
                   RzQeStatus* status, std::initializer_list<const char*> texts,
                   const void* record) {
  // The link is acquired here but its buffers are locked only further down, because the length
  // request in between opens a call of its own on the same connection.
  RelationalCall call(codes.apiId, status);
  if (!(byCursor ? call.cursor(handle) : call.connection(handle)) || !call.acquire()) {
    return call.finish();
  }
  // Only the first two texts go to the length request, so each caller must pass at least two. A
  // third one, as in qeupdatewhere, travels with the record alone.
  const char* text1 = texts.begin()[0];
  const char* text2 = texts.begin()[1];
  uint16_t storedLength = 0, characterLength = 0;
  int32_t rc = qe_CalcByteLengths(call.connectionHandle(), status, text1, text2, &storedLength,
                                  &characterLength);
  // Codes in this range carry the kernel error base. fail() takes the bare code, so the base is
  // subtracted first: base + 6 becomes fail(6).
  if (rc >= wire::kQeKernelErrorBase && rc <= kLocalCodeLast) {
    call.fail(static_cast<uint32_t>(rc - wire::kQeKernelErrorBase));
    return call.finish();
  }
  // Other nonzero results are not turned into a local failure. The nested call was given the same
  // status block, so what it left there is kept.
  if (rc != 0) {
    call.keepStatus();
    return call.finish();
  }
  CallOptions parsed;
  // The result is not checked. With no token, or one of 256 characters or more, no keyword is
  // marked and the stored length is used.
  parsed.parse(options, kRecordKeywords, kRecordOptionWork);
  const uint16_t length = parsed.has(0) ? characterLength : storedLength;
  // A length of 0 would send the record as a text: the caller's bytes read up to some NUL.
  if (length == 0) {
    call.fail(code::kReplyTooLong);
    return call.finish();
  }
  if (call.lockBuffers()) {
    // The two extra fields are the record and the option text: qeinsert sends 4 fields,
    // qeupdatewhere 5. The count must match the appends below, since an append beyond it fails.
    FieldRequest r(call.request(), 4, 2 + texts.size());
    uint32_t id = byCursor ? call.cursorEntry()->serverId : call.connectionEntry()->serverId;
    r.prefix32(0, id).counted(record, length).text(options);
    for (const char* t : texts) r.text(t);
    send(call, codes, r);
  }
  return call.finish();
}

// Sends the texts behind the cursor's server id in the order given; the option text is simply the
// first of them. A null entry still takes a slot, with length 0, while an empty string is sent as
// one NUL with length 1.
int32_t cursorTexts(CallCodes codes, int32_t cursor, RzQeStatus* status,
                    std::initializer_list<const char*> texts) {
  RelationalCall call(codes.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    FieldRequest r(call.request(), 4, texts.size());
    r.prefix32(0, call.cursorEntry()->serverId);
    for (const char* t : texts) r.text(t);
    send(call, codes, r);
  }
  return call.finish();
}

}  // namespace
}  // namespace razud::relational

using namespace razud;
using namespace razud::relational;

int32_t qe_CalcByteLengths(int32_t connection, RzQeStatus* status, const char* text1,
                           const char* text2, uint16_t* storedLength, uint16_t* characterLength) {
  RelationalCall call(kCalcByteLengths.apiId, status);
  if (call.require({storedLength, characterLength}) && call.connection(connection) && call.open()) {
    FieldRequest r(call.request(), 4, 2);
    r.prefix32(0, call.connectionEntry()->serverId).text(text1).text(text2);
    uint16_t stored = 0, character = 0;
    // Both numbers are read before either is stored, so a failed read leaves both of the caller's
    // variables untouched.
    if (send(call, kCalcByteLengths, r) && call.replyCode() == 0 &&
        call.reply16(wire::kQeReplyData, &stored) && call.reply16(wire::kQeReplyData + 2, &character) &&
        call.store16(storedLength, stored)) {
      call.store16(characterLength, character);
    }
  }
  return call.finish();
}

RzStatus qeinsert(int32_t connection, const char* options, RzQeStatus* status, const char* text1,
                  const char* text2, const void* record) try {
  return static_cast<RzStatus>(
      sendRecord(kInsert, connection, false, options, status, {text1, text2}, record));
} catch (...) {
  // An exception becomes a plain return value here; the handler itself does not write to the
  // status block.
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qeupdate(int32_t cursor, const char* options, RzQeStatus* status, const char* text1,
                  const char* text2, const void* record) try {
  return static_cast<RzStatus>(
      sendRecord(kUpdate, cursor, true, options, status, {text1, text2}, record));
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

int32_t qeupdatewhere(int32_t cursor, const char* options, RzQeStatus* status, const char* text1,
                      const char* text2, const char* text3, const void* record) {
  return sendRecord(kUpdateWhere, cursor, true, options, status, {text1, text2, text3}, record);
}

RzStatus qedelete(int32_t cursor, const char* options, RzQeStatus* status, const char* text1) try {
  return static_cast<RzStatus>(cursorTexts(kDelete, cursor, status, {options, text1}));
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qedeletewhere(int32_t cursor, const char* options, RzQeStatus* status,
                       const char* text1, const char* text2) try {
  return static_cast<RzStatus>(cursorTexts(kDeleteWhere, cursor, status, {options, text1, text2}));
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

// The empty second text keeps its slot, so text1 stays the third field. The unnamed pointer is
// accepted and ignored.
RzStatus qeexport(int32_t cursor, const char* options, RzQeStatus* status, void*,
                  const char* text1) try {
  return static_cast<RzStatus>(cursorTexts(kExport, cursor, status, {options, "", text1}));
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qeexternal(int32_t connection, const char* options, RzQeStatus* status, void*,
                    const char* text1, const char* text2, const void* data, int32_t dataLength,
                    void* buffer, int32_t bufferSize) try {
  RelationalCall call(kExternal.apiId, status);
  if (call.connection(connection) && call.open()) {
    // This must come before the cast to size_t, which would turn -1 into a huge count. A length of
    // 0 is accepted: counted() then sends data as a text field.
    if (dataLength < 0) {
      call.failShown(code::kRequestTooLong);
    } else {
      FieldRequest r(call.request(), 8, 5);
      // The buffer size goes to the server unchanged, so -1 is sent as 0xFFFFFFFF, while
      // copyAnswer below gets 0 for a negative size.
      r.prefix32(0, call.connectionEntry()->serverId).prefix32(4, static_cast<uint32_t>(bufferSize));
      r.text(options).text("").text(text1).text(text2).counted(data, static_cast<size_t>(dataLength));
      if (send(call, kExternal, r)) {
        copyAnswer(call, buffer, bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0);
      }
    }
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}
