// Record retrieval: find, get record, get set and information.
#include <algorithm>
#include <cstring>

#include "database/call.h"
#include "core/status_codes.h"
#include "database/call_options.h"
#include "database/record_options.h"
#include "razud32/database.h"
#include "wire/status_area.h"
#include "wire/codes.h"
#include "wire/protocol.h"

namespace razud::database {
namespace {


// Calls that read from a host data base. Each checks its pointers, parses the option string
// against a keyword table, has a lambda lay out the request at fixed byte offsets, and passes that
// to transact. Reply data is handled only once transact has succeeded, and outside the set call
// only when the condition word is 0. The forms without an option string forward to the x forms
// with a fixed one. The exported entry points turn any exception into kNoBuffers.
constexpr size_t kFindField = 32;
constexpr size_t kDataSetField = 64;

// The enumerators serve as keyword numbers in has and explicitLength, so they must keep the order
// of the rows in kFindKeywords.
enum FindKeyword { kFindAsciiKey, kFindColumnLen, kFindTableLen };
constexpr Keyword kFindKeywords[] = {
    {"ASCIIKEY", 1, kNoValue}, {"COLUMNLEN", 1, kValueRequired}, {"TABLELEN", 1, kValueRequired}};

// Must follow the row order of kGetRecKeywords. The numbers are not interchangeable with
// GetSetKeyword: TABLELEN is 2 here and 0 there.
enum GetRecKeyword { kRecAsciiKey, kRecListLen, kRecTableLen, kRecAscii, kRecAsciiC, kRecRaw };
constexpr Keyword kGetRecKeywords[] = {
    {"ASCIIKEY", 1, kNoValue}, {"LISTLEN", 1, kValueRequired}, {"TABLELEN", 1, kValueRequired},
    {"ASCII", 5, kNoValue},    {"ASCIIC", 6, kNoValue},        {"RAW", 1, kNoValue}};

enum GetSetKeyword { kSetTableLen, kSetListLen, kSetNoRecNums, kSetAscii, kSetAsciiC, kSetRaw };
constexpr Keyword kGetSetKeywords[] = {
    {"TABLELEN", 1, kValueRequired}, {"LISTLEN", 1, kValueRequired}, {"NORECNUMS", 1, kNoValue},
    {"ASCII", 5, kNoValue},          {"ASCIIC", 6, kNoValue},        {"RAW", 1, kNoValue}};

// A single row, so informationCall asks for keyword 0 without an enum.
constexpr Keyword kInfoKeywords[] = {{"QUALLEN", 1, kValueRequired}};

// The 64-byte data set field of the record calls.
void dataSetField(RequestBuilder& r, const char* dataset, int16_t mode, size_t tableLength) {
  // The field covers bytes 128 to 191; the callers put their first 16-bit word directly behind it
  // at 192.
  constexpr size_t kOffset = 128;
  // An explicit length overrides the choice by mode. A length of 0 counts as not given and falls
  // through to the rules below.
  if (tableLength != kByNameRule && tableLength != 0) {
    r.bytes(kOffset, kDataSetField, dataset, tableLength);
  } else if (uint16_t m = static_cast<uint16_t>(mode); m >= 1 && m <= 8) {
    // The unsigned cast sends negative modes to splitName: -1 becomes 65535, which is outside 1 to
    // 8. Mode 0 goes there too.
    r.name(kOffset, 16, dataset);
  } else {
    r.splitName(kOffset, dataset);
  }
}

}  // namespace

// Has external linkage and takes the API number as a parameter. It has no catch of its own, so a
// caller must stop exceptions, as ra_GetDBInfox does.
uint32_t informationCall(uint16_t apiId, RzLink* link, const char* base,
                         const char* qualifier, const int16_t* mode, int16_t* status, void* buffer,
                         const char* options) {
  DatabaseCall call(apiId);
  if (!call.require({link, base, qualifier, mode, status, buffer, options})) return call.finish();
  CallOptions parsed;
  size_t qualifierLength = kByNameRule;
  // 130 is the size of the fixed part, so the limit for QUALLEN is what a request of the largest
  // size has left after it.
  if (!parsed.parse(options, kInfoKeywords) ||
      !explicitLength(parsed, 0, wire::kMaxRequestLength - 130, &qualifierLength)) {
    return call.rejectOptions();
  }
  // The mode fills bytes 128 and 129, which ends the fixed part at 130; the qualifier follows as
  // the variable part.
  if (!call.transact(link, 130, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base).i16(128, *mode).appendName(qualifier, qualifierLength, false);
      })) {
    return call.finish();
  }
  // A completed exchange can still carry a nonzero condition; buffer is then not written here.
  if (call.condition() == 0) call.copyOut(buffer, wire::kReplyData, call.lengthWord());
  return call.finish();
}

}  // namespace razud::database

using namespace razud;
using namespace razud::database;

RzStatus ra_FindDBSetx(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                       int16_t* status, const char* item, const uint16_t* argumentLength,
                       void* argument, const char* options) try {
  DatabaseCall call(wire::kApiFindDBSet);
  // Has to come before *argumentLength and *mode are read below.
  if (!call.require({link, base, dataset, mode, status, item, argumentLength, argument, options})) {
    return call.finish();
  }
  CallOptions parsed;
  // kByNameRule stands for "no length given" and stays in place when the option is absent.
  size_t tableLength = kByNameRule, columnLength = kByNameRule;
  if (!parsed.parse(options, kFindKeywords) ||
      !explicitLength(parsed, kFindTableLen, kFindField, &tableLength) ||
      !explicitLength(parsed, kFindColumnLen, kFindField, &columnLength)) {
    return call.rejectOptions();
  }
  const bool asciiKey = parsed.has(kFindAsciiKey);
  size_t n = *argumentLength;
  // Under ASCIIKEY the length sent comes from the text, not from *argumentLength, and counts the
  // NUL: "ABC" gives n = 4. The bound on strnlen stops the scan when no NUL turns up.
  if (asciiKey) {
    n = ::strnlen(static_cast<const char*>(argument), wire::kMaxRequestLength) + 1;
  }
  // The fixed part adds up without gaps: 32 bytes of data set name at 128, three words at 160, 162
  // and 164, and 32 bytes of item name at 166, ending at 198. A change to one offset moves all
  // that follow and the 198 itself.
  if (!call.transact(link, 198, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base)
            .nameOr(128, kFindField, dataset, tableLength)
            .i16(160, *mode)
            .i16(162, asciiKey ? 1 : 0)
            .i16(164, static_cast<int16_t>(n))
            .nameOr(166, kFindField, item, columnLength)
            .append(argument, n, false);
      })) {
    return call.finish();
  }
  // The comparison is unsigned, so a negative mode such as -1 (65535) also takes this branch.
  if (call.condition() == 0 && static_cast<uint16_t>(*mode) >= 1000) {
    // The key found goes back into argument, which holds *argumentLength bytes: what does not
    // fit is left out and reported (43).
    const size_t key = call.lengthWord();
    // Taken from *argumentLength even under ASCIIKEY, where the request ignored that value. For
    // these modes it must therefore give the true size of argument.
    const size_t room = *argumentLength;
    // With a key of 20 bytes and room for 12, 12 bytes are copied and the call then fails. The
    // copy comes first, so the caller has the leading part of the key even then.
    if (call.copyOut(argument, wire::kReplyData, std::min(key, room)) && key > room) {
      call.frame().fail(code::kNotWritable);
    }
  }
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

// argument is written as well as read here, under the same rule as in the x form.
RzStatus ra_FindDBSet(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                      int16_t* status, const char* item, const uint16_t* argumentLength,
                      void* argument) try {
  return ra_FindDBSetx(link, base, dataset, mode, status, item, argumentLength, argument, "");
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetDBRecx(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                      int16_t* status, const char* list, void* buffer,
                      const uint16_t* argumentLength, const void* argument, const char* options) try {
  DatabaseCall call(wire::kApiGetDBRec);
  if (!call.require({link, base, dataset, mode, status, list, buffer, argumentLength, argument,
                     options})) {
    return call.finish();
  }
  CallOptions parsed;
  size_t tableLength = kByNameRule, listLength = kByNameRule;
  // LISTLEN is limited by what remains after the 202 fixed bytes.
  if (!parsed.parse(options, kGetRecKeywords) ||
      !explicitLength(parsed, kRecTableLen, kDataSetField, &tableLength) ||
      !explicitLength(parsed, kRecListLen, wire::kMaxRequestLength - 202, &listLength)) {
    return call.rejectOptions();
  }
  const int16_t conversion =
      conversionCode(parsed.has(kRecAscii), parsed.has(kRecAsciiC));
  // Settled before the request is built, because the length word at 194 and the append of the list
  // must use the same value.
  if (listLength == kByNameRule) listLength = unlimitedNameLength(list);
  // The list is announced with its even length and the argument starts behind the padding: a
  // 5-byte list is announced as 6, so the argument begins at 202 + 6 = 208. The argument comes
  // last and goes out with its exact length.
  if (!call.transact(link, 202, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base);
        dataSetField(r, dataset, *mode, tableLength);
        r.i16(192, *mode)
            .i16(194, static_cast<int16_t>(evenLength(listLength)))
            .i16(196, static_cast<int16_t>(*argumentLength))
            .i16(198, conversion)
            .i16(200, parsed.has(kRecAsciiKey) ? 1 : 0)
            .append(list, listLength, true)
            .append(argument, *argumentLength, false);
      })) {
    return call.finish();
  }
  if (call.condition() == 0) call.copyOut(buffer, wire::kReplyData, call.lengthWord());
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetDBRec(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                     int16_t* status, const char* list, void* buffer,
                     const uint16_t* argumentLength, const void* argument) try {
  return ra_GetDBRecx(link, base, dataset, mode, status, list, buffer, argumentLength, argument, "");
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetDBSetx(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                      const int16_t* hostWord, uint16_t* count, int16_t* status, const char* list,
                      void* buffer, const uint16_t* argumentLength, const void* argument,
                      const void* argument2, uint32_t* recordNumbers, const char* options) try {
  DatabaseCall call(wire::kApiGetDBSet);
  // recordNumbers is the one pointer not required; a null one is passed on to unpackRecordSet.
  if (!call.require({link, base, dataset, mode, hostWord, count, status, list, buffer,
                     argumentLength, argument, argument2, options})) {
    return call.finish();
  }
  CallOptions parsed;
  size_t tableLength = kByNameRule, listLength = kByNameRule;
  if (!parsed.parse(options, kGetSetKeywords) ||
      !explicitLength(parsed, kSetTableLen, kDataSetField, &tableLength) ||
      !explicitLength(parsed, kSetListLen, wire::kMaxRequestLength - 204, &listLength)) {
    return call.rejectOptions();
  }
  const int16_t conversion = conversionCode(parsed.has(kSetAscii), parsed.has(kSetAsciiC));
  if (listLength == kByNameRule) listLength = unlimitedNameLength(list);
  // One length serves both arguments, so argument and argument2 must each hold *argumentLength
  // bytes.
  const size_t argLength = *argumentLength;
  // Here the arguments are padded too, since another part follows the first. With a 5-byte list
  // and 3-byte arguments, the list starts at 204, argument at 210 and argument2 at 214, and the
  // request ends at 218.
  if (!call.transact(link, 204, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base);
        dataSetField(r, dataset, *mode, tableLength);
        r.i16(192, *mode)
            .i16(194, *hostWord)
            .i16(196, static_cast<int16_t>(*count))
            .i16(198, static_cast<int16_t>(evenLength(listLength)))
            .i16(200, static_cast<int16_t>(evenLength(argLength)))
            .i16(202, conversion)
            .append(list, listLength, true)
            .append(argument, argLength, true)
            .append(argument2, argLength, true);
      })) {
    return call.finish();
  }
  // Reached whatever the condition word says, unlike the copyOut of the other calls. count was
  // sent as input and is handed over here for the result.
  unpackRecordSet(call, 4, count, buffer, recordNumbers);
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetDBSet(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                     const int16_t* hostWord, uint16_t* count, int16_t* status, const char* list,
                     void* buffer, const uint16_t* argumentLength, const void* argument,
                     const void* argument2, uint32_t* recordNumbers) try {
  return ra_GetDBSetx(link, base, dataset, mode, hostWord, count, status, list, buffer,
                      argumentLength, argument, argument2, recordNumbers, "");
} catch (...) {
  return razud::code::kNoBuffers;
}

// Supplies the catch that informationCall lacks.
RzStatus ra_GetDBInfox(RzLink* link, const char* base, const char* qualifier, const int16_t* mode,
                       int16_t* status, void* buffer, const char* options) try {
  return informationCall(wire::kApiGetDBInfo, link, base, qualifier, mode, status, buffer, options);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetDBInfo(RzLink* link, const char* base, const char* qualifier, const int16_t* mode,
                      int16_t* status, void* buffer) try {
  return ra_GetDBInfox(link, base, qualifier, mode, status, buffer, "");
} catch (...) {
  return razud::code::kNoBuffers;
}
