// Cursors, statements, fetches, description and binding, information and version, begin and
// commit.
#include <cstring>

#include "wire/byte_codec.h"
#include "wire/protocol.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "razud32/relational.h"
#include "relational/call_steps.h"
#include "relational/internal_calls.h"
#include "relational/options.h"

namespace razud::relational {
namespace {

// The values are positions in kCommandKeywords, so both lists must keep the same order.
enum CommandKeyword { kSemiTerm, kNullTerm };
constexpr Keyword kCommandKeywords[] = {{"SEMITERM", 4, kNoValue}, {"NULLTERM", 4, kNoValue}};
constexpr size_t kCommandWork = 256;

// The information request: counts, two lists of 255 codes, the option text, then the values.
constexpr size_t kInfoCodeCount = 4;
constexpr size_t kInfoCode2Count = 8;
// Each list has room for 255 codes of 4 bytes, 1020 in all: 12 + 1020 = 1032 starts the second
// list, 1032 + 1020 = 2052 the option text, and 2052 + 128 = 2180 the values. A change to the list
// maximum or the option width means working out these offsets again.
constexpr size_t kInfoCodes = 12;
constexpr size_t kInfoCodes2 = 1032;
constexpr size_t kInfoOptions = 2052;
constexpr size_t kInfoOptionsWidth = 128;
constexpr size_t kInfoValues = 2180;
constexpr size_t kInfoCleared = 2182;
constexpr size_t kInfoListMax = 255;
// qegetinfo answers this code itself, and only when it comes first in the list. In a later place
// infoWidth gives 0 for it and the request is refused.
constexpr int32_t kInfoByteOrder = 1102;

// Width of the value an information code carries; 0 for a code the kernel does not know.
size_t infoWidth(int32_t code) {
  // The widths also tell how the caller's values are laid out: back to back, without padding. The
  // codes 405 and 102 together take 4 + 32 = 36 bytes.
  switch (code) {
    case 405: case 604: case 615: case 679: case 703: case 801:
      return 4;
    case 102: case 202: case 302: case 602: case 622: case 672: case 673: case 902:
      return 32;
    case 320: case 630: case 670:
      return 131;
    case 109:
      return 255;
    default:
      return 0;
  }
}

// Length of a counted list ending with 0; kInfoListMax + 1 when it is longer than a list holds.
size_t listLength(const int32_t* codes) {
  // A null list counts as empty. With 256 nonzero codes the loop ends at 256 without reading a
  // 257th, and the caller sees a length above the maximum.
  if (codes == nullptr) return 0;
  size_t n = 0;
  while (n <= kInfoListMax && codes[n] != 0) ++n;
  return n;
}

// Sends one field per text behind the cursor's server id. The second number goes out only with an
// 8-byte prefix; with 4 bytes it is ignored, as for qequalify and qejoin, which pass 0.
int32_t cursorCall(CallCodes codes, int32_t cursor, RzQeStatus* status, size_t prefixSize,
                   uint32_t second, std::initializer_list<const char*> texts) {
  RelationalCall call(codes.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    FieldRequest r(call.request(), prefixSize, texts.size());
    r.prefix32(0, call.cursorEntry()->serverId);
    if (prefixSize == 8) r.prefix32(4, second);
    for (const char* t : texts) r.text(t);
    send(call, codes, r);
  }
  return call.finish();
}

// Shared by qebegin and qecommit, which differ only in their codes. The connection's server id is
// the whole prefix and the option text the single field.
int32_t connectionCall(CallCodes codes, int32_t connection, RzQeStatus* status,
                       const char* options) {
  RelationalCall call(codes.apiId, status);
  if (call.connection(connection) && call.open()) {
    FieldRequest r(call.request(), 4, 1);
    r.prefix32(0, call.connectionEntry()->serverId).text(options);
    send(call, codes, r);
  }
  return call.finish();
}

// The fetch family: cursor id, number, raw option text; rows copied when the count is not 0.
int32_t fetchCall(CallCodes codes, int32_t cursor, const char* options, RzQeStatus* status,
                  int32_t number, void* buffer, bool rowBound) {
  RelationalCall call(codes.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    RawRequest r(call.request(), 8);
    // The number is sent as given. The check after the reply counts a negative one as room for no
    // rows.
    r.prefix32(0, call.cursorEntry()->serverId).prefix32(4, static_cast<uint32_t>(number)).options(options);
    if (send(call, codes, r)) {
      // The row length that qeselect stored; 0 means none is known and the check below is skipped.
      // The 64-bit types keep the products of two 32-bit numbers from wrapping. With 10 rows asked
      // for and a row length of 100, a data length of 1001 is refused.
      const uint64_t rowLength = call.cursorEntry()->rowLength;
      const uint64_t rows = call.replyStatus32(wire::kQeStatusRowCount);
      const uint64_t length = call.replyStatus32(wire::kQeStatusDataLength);
      // Rows of a selected cursor have its row length: the caller's buffer holds number rows,
      // and the rows the reply counts must be in it.
      if (rowBound && rowLength != 0 && rows != 0 &&
          (length > (number > 0 ? static_cast<uint64_t>(number) : 0) * rowLength ||
           rows * rowLength > call.replyLength() - wire::kQeReplyData)) {
        call.fail(code::kReplyTooLong);
      } else {
        copyRows(call, buffer);
      }
    }
  }
  return call.finish();
}

}  // namespace
}  // namespace razud::relational

using namespace razud;
using namespace razud::relational;

// Claims a local entry first and then asks the server for the cursor, so the entry exists before
// its server id is known. The handle stays with the caller only if the whole call succeeds.
RzStatus qeopencursor(int32_t connection, const char* options, RzQeStatus* status,
                      int32_t* cursorOut) try {
  RelationalCall call(kOpenCursor.apiId, status);
  if (!call.require({cursorOut})) return static_cast<RzStatus>(call.finish());
  // The handle is written directly below, before the server is asked, so the address has to be
  // checked here.
  if (!core::callerCanWrite(cursorOut, sizeof *cursorOut)) {
    call.failShown(code::kNotWritable);
    return static_cast<RzStatus>(call.finish());
  }
  *cursorOut = 0;
  Cursor* entry = nullptr;
  if (call.connection(connection)) {
    for (Cursor& c : cursorTable()) {
      if (c.inUse == 0) {
        entry = &c;
        break;
      }
    }
    // The entry also stays null when the connection was not accepted. This failure is raised only
    // for a full table, inside the connection check.
    if (entry == nullptr) call.fail(kNoFreeCursor);
  }
  if (entry != nullptr) {
    // clear() must run before the fields are set. It is also what gives the entry back, here on
    // failure and in qeclosecursor.
    entry->clear();
    entry->inUse = 1;
    entry->connection = connection;
    *cursorOut = handleOf(entry);
    if (call.open()) {
      RawRequest r(call.request(), 4);
      r.prefix32(0, call.connectionEntry()->serverId).options(options);
      if (send(call, kOpenCursor, r)) {
        uint32_t id = 0;
        // A refusal may come as the status block alone.
        if (call.replyCode() == 0 || call.replyLength() >= wire::kQeReplyData + 4) call.reply32(wire::kQeReplyData, &id);
        // Later calls on this cursor send this id as the first number of their prefix. It is 0 if
        // the reply did not carry one.
        entry->serverId = id;
      }
    }
    // Undoes the claim, so that the caller does not keep a handle to a cursor that was not opened.
    if (!call.ok()) {
      entry->clear();
      *cursorOut = 0;
    }
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  // An exception becomes a plain return value here; the handler itself does not write to the
  // status block.
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qeclosecursor(int32_t cursor, const char* options, RzQeStatus* status) try {
  RelationalCall call(kCloseCursor.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    RawRequest r(call.request(), 4);
    r.prefix32(0, call.cursorEntry()->serverId).options(options);
    // The entry is freed only after send() succeeds. Otherwise the handle stays in use and the
    // close can be tried again.
    if (send(call, kCloseCursor, r)) call.cursorEntry()->clear();
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qecommand(int32_t connection, const char* options, RzQeStatus* status, void*,
                   const char* command, int32_t commandLength, void* buffer, int32_t bufferSize) try {
  RelationalCall call(kCommand.apiId, status);
  CallOptions parsed;
  parsed.parse(options, kCommandKeywords, kCommandWork);  // words before a rejected one count
  size_t length = 0;
  if (!call.require({command})) return static_cast<RzStatus>(call.finish());
  // NULLTERM is tested first and so wins over SEMITERM. commandLength counts only when neither
  // word was found, so a 0 or negative length does no harm next to a keyword.
  if (parsed.has(kNullTerm)) {
    // The scan stops one character past the longest request, so a command without a NUL up to
    // there is not read further.
    length = ::strnlen(command, wire::kMaxRequestLength + 1);
  } else if (parsed.has(kSemiTerm)) {
    // The semicolon is not part of the command: "SELECT A;B" gives 8. For a command that begins
    // with one the length is 0, and counted() then sends it as an empty text, a single NUL.
    length = semicolonLength(command, wire::kMaxRequestLength);
  } else if (commandLength == 0) {
    call.failShown(code::kNotWritable);
    return static_cast<RzStatus>(call.finish());
  } else if (commandLength < 0) {
    call.failShown(code::kRequestTooLong);
    return static_cast<RzStatus>(call.finish());
  } else {
    // With an explicit length the bytes are sent exactly, including semicolons or NULs among them,
    // because counted() does not scan them.
    length = static_cast<size_t>(commandLength);
  }
  if (call.connection(connection) && call.open()) {
    FieldRequest r(call.request(), 4, 3);
    // The fields are the option text, an empty text and the command. The empty one holds the
    // second slot, so the command stays third.
    r.prefix32(0, call.connectionEntry()->serverId).text(options).text("").counted(command, length);
    if (send(call, kCommand, r)) {
      copyAnswer(call, buffer, bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0);
    }
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qeselect(int32_t cursor, const char* options, RzQeStatus* status, const char* tables,
                  const char* columns, const char* condition) try {
  RelationalCall call(kSelect.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    FieldRequest r(call.request(), 4, 4);
    r.prefix32(0, call.cursorEntry()->serverId).text(options).text(tables).text(columns).text(condition);
    // Kept for later calls on this cursor: qefetch checks its rows against it and qeassignvalues
    // works out the size of its data from it. It is set only after send() succeeds, so a failed
    // select leaves the earlier value.
    if (send(call, kSelect, r)) call.cursorEntry()->rowLength = call.replyStatus32(wire::kQeStatusRowLength);
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qequalify(int32_t cursor, const char* options, RzQeStatus* status, const char* text1,
                   const char* table, const char* item, const char* value) try {
  // The order of the list is the order of the fields, and its size becomes the field count: the
  // options and four texts make five.
  return static_cast<RzStatus>(
      cursorCall(kQualify, cursor, status, 4, 0, {options, text1, table, item, value}));
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qejoin(int32_t cursor, const char* options, RzQeStatus* status, const char* text1,
                const char* text2, const char* text3, const char* text4, const char* text5) try {
  // Six fields: the options and five texts. A null text still takes its slot, so the later ones
  // keep their places.
  return static_cast<RzStatus>(
      cursorCall(kJoin, cursor, status, 4, 0, {options, text1, text2, text3, text4, text5}));
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qelist(int32_t cursor, const char* options, RzQeStatus* status, const char* text1,
                const char* text2, const char* text3, int32_t number, void* buffer) try {
  RelationalCall call(kList.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    // The 8-byte prefix holds the cursor id and the number. The count is at 8 and the four slots
    // run from 10 to 18, so the fields begin at 20.
    FieldRequest r(call.request(), 8, 4);
    r.prefix32(0, call.cursorEntry()->serverId).prefix32(4, static_cast<uint32_t>(number));
    r.text(options).text(text1).text(text2).text(text3);
    if (send(call, kList, r)) copyRows(call, buffer);
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qeform(int32_t cursor, const char* options, RzQeStatus* status, const char* text1,
                const char* text2, int32_t number, void* buffer) try {
  RelationalCall call(kForm.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    // Three slots run from 10 to 16, already a multiple of 4, so the fields follow without filler.
    FieldRequest r(call.request(), 8, 3);
    r.prefix32(0, call.cursorEntry()->serverId).prefix32(4, static_cast<uint32_t>(number));
    r.text(options).text(text1).text(text2);
    if (send(call, kForm, r)) copyRows(call, buffer);
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qefetch(int32_t cursor, const char* options, RzQeStatus* status, int32_t number,
                 void* buffer) try {
  // The last argument turns on the check of the reply against the row length of the select.
  return static_cast<RzStatus>(fetchCall(kFetch, cursor, options, status, number, buffer, true));
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qefetchkeys(int32_t cursor, const char* options, RzQeStatus* status, int32_t number,
                     void* buffer) try {
  // Here the check against the row length is off: the reply is not measured in rows of the select.
  return static_cast<RzStatus>(fetchCall(kFetchKeys, cursor, options, status, number, buffer, false));
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qedescribe(int32_t cursor, const char* options, RzQeStatus* status, int32_t number,
                    void* buffer) try {
  RelationalCall call(kDescribe.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    // The option text is the only field; the number travels in the prefix. The caller gives no
    // buffer size, so none is passed to copyAnswer.
    FieldRequest r(call.request(), 8, 1);
    r.prefix32(0, call.cursorEntry()->serverId).prefix32(4, static_cast<uint32_t>(number)).text(options);
    if (send(call, kDescribe, r)) copyAnswer(call, buffer);
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

// The descriptors go both ways: they are sent as a counted field, and the answer is copied back
// over the same memory, limited to the number of bytes sent.
RzStatus qebind(int32_t cursor, const char* options, RzQeStatus* status, int32_t count,
                void* descriptors) try {
  RelationalCall call(kBind.apiId, status);
  if (call.cursor(cursor) && call.open()) {
    // Multiplied in 64 bits so that a large count cannot wrap to a small size and pass the check.
    // 0xFFFF is the most a length slot can hold.
    const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(kBindDescriptorSize);
    if (count < 0 || bytes > 0xFFFF) {
      call.failShown(code::kRequestTooLong);
    } else {
      FieldRequest r(call.request(), 8, 2);
      r.prefix32(0, call.cursorEntry()->serverId).prefix32(4, static_cast<uint32_t>(count));
      // The descriptors come before the option text here, unlike in the other field requests of
      // the cursor calls.
      r.counted(descriptors, static_cast<size_t>(bytes)).text(options);
      if (send(call, kBind, r)) copyAnswerWithin(call, descriptors, static_cast<size_t>(bytes));
    }
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qeassignvalues(int32_t cursor, const char* options, RzQeStatus* status,
                        const char* text1, int32_t count, const void* data) try {
  RelationalCall call(kAssignValues.apiId, status);
  if (call.cursor(cursor)) {
    const uint64_t rowLength = call.cursorEntry()->rowLength;
    // The caller passes rows, not bytes, so the size comes from the select. With a row length of
    // 100, 655 rows make 65500 bytes and fit; 656 make 65600 and are refused.
    const int64_t bytes = static_cast<int64_t>(rowLength) * count;
    // Without a select there is no row length to send rows of.
    if (rowLength == 0) {
      call.failShown(code::kNotWritable);
    } else if (count < 0 || bytes > 0xFFFF) {
      // A negative count must be stopped before the size is cast to size_t. These checks come
      // before open(), so a refused call sends nothing.
      call.failShown(code::kRequestTooLong);
    } else if (call.open()) {
      FieldRequest r(call.request(), 8, 3);
      r.prefix32(0, call.cursorEntry()->serverId).prefix32(4, static_cast<uint32_t>(count));
      r.text(options).text(text1).counted(data, static_cast<size_t>(bytes));
      send(call, kAssignValues, r);
    }
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

// Builds a request of fixed offsets with ByteWriter instead of FieldRequest, and so calls exchange
// and copyStatus itself rather than send(). The link is acquired first and its buffers are locked
// only after its protocol has been checked.
RzStatus qegetinfo(int32_t connection, const char* options, RzQeStatus* status,
                   const int32_t* codes, const void* values, const int32_t* codes2, void* buffer) try {
  RelationalCall call(kGetInfo.apiId, status);
  if (!call.require({codes, buffer}) || !call.connection(connection) || !call.acquire()) {
    return static_cast<RzStatus>(call.finish());
  }
  core::LinkEntry* link = call.linkEntry();
  if (link->protocol != core::kProtocolTcp) {
    call.failShown(code::kNotTcp);
    return static_cast<RzStatus>(call.finish());
  }
  // The mark reads as 1 only if the server stores numbers low byte first; a 1 stored high byte
  // first would read as 256. It decides whether 4-byte values are reversed below.
  const bool sameOrder = loadLe16(link->serverStatus.data() + wire::kServerStatusOrderMark) == 1;
  if (!call.lockBuffers()) return static_cast<RzStatus>(call.finish());

  // Answered from the link's own data without a request: 0 for the same byte order, 1 for the
  // other. The status block is filled by hand because no reply supplies one, and the codes after
  // the first are not looked at.
  if (codes[0] == kInfoByteOrder) {
    if (!call.store32(buffer, sameOrder ? 0 : 1)) return static_cast<RzStatus>(call.finish());
    std::memset(call.status(), 0, wire::kQeStatusSize);
    storeLe32(call.status() + wire::kQeStatusDataLength, 4);
    return static_cast<RzStatus>(call.finish());
  }
  const size_t n1 = listLength(codes);
  const size_t n2 = listLength(codes2);
  // A text of 128 characters or more is refused below, so at least one zero byte follows the text
  // in its 128-byte area.
  const size_t optionLength = semicolonLength(options, kInfoOptionsWidth);
  size_t valueBytes = 0;
  // The length is tested in the loop condition because the refusal comes only afterwards; a list
  // that is too long is not walked here.
  for (size_t i = 0; i < n1 && n1 <= kInfoListMax; ++i) valueBytes += infoWidth(codes[i]);
  bool known = true;
  // One unknown code refuses the whole request, since its value would have no width and the place
  // of the next value could not be told.
  for (size_t i = 0; i < n1 && n1 <= kInfoListMax; ++i) known = known && infoWidth(codes[i]) != 0;
  if (n1 > kInfoListMax || n2 > kInfoListMax || optionLength >= kInfoOptionsWidth || !known) {
    call.fail(code::kBadOptions);
    return static_cast<RzStatus>(call.finish());
  }
  // Each known code has a width above 0, so values may be null only when the list of codes is
  // empty.
  if (valueBytes != 0 && values == nullptr) {
    call.failShown(code::kNullArgument);
    return static_cast<RzStatus>(call.finish());
  }
  ByteWriter w(call.request(), wire::kMaxRequestLength);
  // Clears the fixed part first, so unused list entries and the rest of the option area go out as
  // zeros, not as bytes of an earlier request.
  w.fill(0, kInfoCleared, 0);
  w.putLe32(0, call.connectionEntry()->serverId);
  w.putLe32(kInfoCodeCount, static_cast<uint32_t>(n1));
  w.putLe32(kInfoCode2Count, static_cast<uint32_t>(n2));
  for (size_t i = 0; i < n1; ++i) w.putLe32(kInfoCodes + 4 * i, static_cast<uint32_t>(codes[i]));
  for (size_t i = 0; i < n2; ++i) w.putLe32(kInfoCodes2 + 4 * i, static_cast<uint32_t>(codes2[i]));
  w.putBytes(kInfoOptions, options, optionLength);
  const auto* source = static_cast<const uint8_t*>(values);
  size_t at = kInfoValues;
  for (size_t i = 0; i < n1; ++i) {
    const size_t width = infoWidth(codes[i]);
    // Only 4-byte values are numbers to reverse, 01 00 00 00 becoming 00 00 00 01; wider ones are
    // copied as they are. Codes 405 and 102 put their values at 2180 and 2184 and end the request
    // at 2216.
    if (width == 4 && !sameOrder) {
      uint8_t reversed[4] = {source[3], source[2], source[1], source[0]};
      w.putBytes(at, reversed, 4);
    } else {
      w.putBytes(at, source, width);
    }
    source += width;
    at += width;
  }
  const size_t length = kInfoValues + valueBytes;
  if (!w.ok()) {
    call.failShown(code::kRequestTooLong);
  } else if (call.exchange(kGetInfo.wireCode, length) && call.copyStatus()) {
    copyAnswer(call, buffer);
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

RzStatus qeversion(int32_t connection, const char* options, RzQeStatus* status,
                   const char* component, int32_t number, void* buffer) try {
  RelationalCall call(kVersion.apiId, status);
  if (!call.require({buffer})) return static_cast<RzStatus>(call.finish());
  // Only the first character decides: a null or empty component, or one starting with a blank, is
  // answered from the shared area without a connection. Otherwise the server is asked.
  if (component == nullptr || component[0] == '\0' || component[0] == ' ') {
    if (!core::callerCanWrite(buffer, kVersionRecordSize)) {
      call.failShown(code::kNotWritable);
      return static_cast<RzStatus>(call.finish());
    }
    const auto& strings = core::sharedArea().moduleStrings;
    const char* description = strings[static_cast<size_t>(core::ModuleString::kProductDescription)].data();
    const char* version = strings[static_cast<size_t>(core::ModuleString::kFileVersion)].data();
    auto* record = static_cast<uint8_t*>(buffer);
    // The zeros serve as terminators, since the copies below leave out the NUL. A description of
    // 60 characters ends at 68, before the version at 72, which ends at 103 at the latest.
    std::memset(record, 0, kVersionRecordSize);
    std::memcpy(record, "CS", 2);
    std::memcpy(record + 8, description, ::strnlen(description, 60));
    std::memcpy(record + 72, version, ::strnlen(version, 31));
    // No server reply exists on this path, so the status block is made here: one row with the
    // length of the record.
    std::memset(call.status(), 0, wire::kQeStatusSize);
    storeLe32(call.status() + wire::kQeStatusRowCount, 1);
    storeLe32(call.status() + wire::kQeStatusDataLength, kVersionRecordSize);
    return static_cast<RzStatus>(call.finish());
  }
  if (call.connection(connection) && call.open()) {
    FieldRequest r(call.request(), 8, 2);
    r.prefix32(0, call.connectionEntry()->serverId).prefix32(4, static_cast<uint32_t>(number));
    r.text(options).text("");
    // The server's answer is held to the same record size as the local one, so callers need one
    // buffer size for both paths.
    if (send(call, kVersion, r)) copyAnswerWithin(call, buffer, kVersionRecordSize);
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return 17000 + razud::code::kNoBuffers;
}

// Needs a connection, not a cursor. The result of finish() is returned as it is, without a cast to
// RzStatus.
int32_t qebegin(int32_t connection, const char* options, RzQeStatus* status) {
  return connectionCall(kBegin, connection, status, options);
}

int32_t qecommit(int32_t connection, const char* options, RzQeStatus* status) {
  return connectionCall(kCommit, connection, status, options);
}
