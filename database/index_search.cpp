// Index search calls: find, calculate, paged fetch, key walk, words, key output, information
// and domain keys.
#include <cstring>

#include "core/writable.h"
#include "core/status_codes.h"
#include "database/call.h"
#include "database/call_options.h"
#include "database/record_options.h"
#include "razud32/database.h"
#include "wire/status_area.h"
#include "wire/catalogue.h"
#include "wire/codes.h"
#include "wire/protocol.h"

namespace razud::database {
namespace {


constexpr size_t kSortedFileWidth = 128;
constexpr size_t kCalcEntrySize = 8;

// These values are positions in kPagedKeywords and are used as its indexes, so an entry added or
// moved in one must be moved in the other.
enum PagedKeyword { kTableLen, kListLen, kNoRecNums, kAscii, kAsciiC, kRaw, kSortedFile };
constexpr Keyword kPagedKeywords[] = {
    {"TABLELEN", 1, kValueRequired}, {"LISTLEN", 1, kValueRequired}, {"NORECNUMS", 1, kNoValue},
    {"ASCII", 5, kNoValue},          {"ASCIIC", 6, kNoValue},        {"RAW", 1, kNoValue},
    {"SORTEDFILE", 1, kValueRequired}};

}  // namespace
}  // namespace razud::database

using namespace razud;
using namespace razud::database;

// The 298 fixed bytes run from the base to the sorted file name at 170, and the list follows them.
// count goes both ways: the number sent is replaced by the host's. recordNumbers may be null, so
// it is left out of the require list.
RzStatus ra_GetDBSetTVNx(RzLink* link, const char* base, const char* dataset, int16_t reset,
                         const int32_t* offset, int16_t* count, int16_t* status, const char* list,
                         void* buffer, uint32_t* recordNumbers, const char* options) try {
  DatabaseCall call(wire::kApiGetDBSetTVN);
  if (!call.require({link, base, dataset, offset, count, status, list, buffer, options})) {
    return call.finish();
  }
  CallOptions parsed;
  size_t tableLength = kByNameRule, listLength = kByNameRule;
  if (!parsed.parse(options, kPagedKeywords) ||
      !explicitLength(parsed, kTableLen, 32, &tableLength) ||
      !explicitLength(parsed, kListLen, wire::kMaxRequestLength - 298, &listLength)) {
    return call.rejectOptions();
  }
  // A TABLELEN of 0 counts as not given. LISTLEN has no such case: 0 sends no list bytes, only the
  // closing ';'.
  if (tableLength == 0) tableLength = kByNameRule;
  const int16_t conversion = conversionCode(parsed.has(kAscii), parsed.has(kAsciiC));
  const char* sortedFile = parsed.value(kSortedFile);
  if (!call.transact(link, 298, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base);
        if (tableLength == kByNameRule) {
          r.name(128, 16, dataset);
        } else {
          r.bytes(128, 32, dataset, tableLength);
        }
        r.i32(160, *offset).i16(164, reset).i16(166, *count).i16(168, conversion);
        // A file name is padded with zeros instead of the builder's blanks. Without one only the
        // first byte is zeroed, and 171 to 297 stay blank.
        if (sortedFile != nullptr) {
          r.fill(170, kSortedFileWidth, 0)
              .bytes(170, kSortedFileWidth, sortedFile, ::strnlen(sortedFile, kSortedFileWidth));
        } else {
          r.fill(170, 1, 0);
        }
        r.appendName(list, listLength, false).appendByte(';');
      })) {
    return call.finish();
  }
  // The condition word is not tested here: the count is stored in any case, and a zero or negative
  // one ends the unpacking before the buffer is written.
  unpackRecordSet(call, 2, count, buffer, recordNumbers, true);
  return call.finish();
} catch (...) {
  // The handler covers the whole function body, so an exception leaves as a return code and does
  // not reach the caller of the API.
  return razud::code::kNoBuffers;
}

RzStatus ra_GetDBSetTVN(RzLink* link, const char* base, const char* dataset, const int16_t* reset,
                        const uint16_t* offset, int16_t* count, int16_t* status, const char* list,
                        void* buffer, uint32_t* recordNumbers) try {
  // Both pointers are read below, before ra_GetDBSetTVNx makes its own checks, so null has to be
  // caught here. The remaining pointers are left to that call.
  if (reset == nullptr || offset == nullptr) {
    DatabaseCall call(wire::kApiGetDBSetTVN);
    call.require({reset, offset});
    return call.finish();
  }
  // Widened without a sign: an offset of 40000 stays 40000 and does not turn negative.
  const int32_t wideOffset = static_cast<int32_t>(static_cast<uint32_t>(*offset));
  return ra_GetDBSetTVNx(link, base, dataset, *reset, &wideOffset, count, status, list, buffer,
                         recordNumbers, "");
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetTVNInfox(RzLink* link, const char* base, const char* qualifier, const int16_t* mode,
                        int16_t* status, void* buffer, const char* options) try {
  return informationCall(wire::kApiGetTVNInfo, link, base, qualifier, mode, status,
                         buffer, options);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetTVNInfo(RzLink* link, const char* base, const char* qualifier, const int16_t* mode,
                       int16_t* status, void* buffer) try {
  return ra_GetTVNInfox(link, base, qualifier, mode, status, buffer, "");
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_FindTVNSet(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                       int16_t* status, const char* item, const char* argument) try {
  DatabaseCall call(wire::kApiFindTVNSet);
  if (!call.require({link, base, dataset, mode, status, item, argument})) return call.finish();
  // The last two digits of the mode choose where the argument ends: 103 and 105 give 3 and 5 and
  // send it through the first ';', blanks included, while 101 stops at the first blank. An
  // argument without the stop character is sent with its NUL.
  const int remainder = *mode % 100;
  const char stop = (remainder == 3 || remainder == 5) ? ';' : ' ';
  call.transact(link, 194, wire::kStatusAreaSize, status,
                [&](RequestBuilder& r) {
                  r.base(0, base)
                      .name(128, 32, dataset)
                      .i16(160, *mode)
                      .name(162, 32, item)
                      .appendThrough(argument, stop);
                });
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_CalcTVNSet(RzLink* link, const char* base, const char* dataset, int16_t* status,
                       uint16_t* count, const int16_t* mode, const char* argument, void* results) try {
  DatabaseCall call(wire::kApiCalcTVNSet);
  if (!call.require({link, base, dataset, status, count, mode, argument, results})) {
    return call.finish();
  }
  if (!call.transact(link, 162, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base).name(128, 32, dataset).i16(160, *mode).appendThrough(argument, ';');
      })) {
    return call.finish();
  }
  // A non-zero condition word ends the call with count and results as the caller left them, unlike
  // the paged fetch, which stores its count regardless.
  if (call.condition() != 0) return call.finish();
  uint16_t n = 0;
  if (!call.replyU16(wire::kReplyData, &n) || !call.store16(count, n) || n == 0) return call.finish();
  // Entries start right after the 16-bit count. Three of them are 24 bytes; no capacity is passed
  // in, so results must have room for as many as the host reports.
  call.copyOutQuietly(results, wire::kReplyData + 2, size_t{n} * kCalcEntrySize);
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetTVNWord(RzLink* link, const char* base, int16_t* status, uint16_t* count,
                       void* words, uint32_t* wordCounts) try {
  DatabaseCall call(wire::kApiGetTVNWord);
  if (!call.require({link, base, status, count, words, wordCounts})) return call.finish();
  if (!call.transact(link, 130, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base).i16(128, static_cast<int16_t>(*count));
      })) {
    return call.finish();
  }
  // The count is 4 bytes wide here, so the words start at 46, not 44. The 32-bit values after
  // them, record numbers in the paged fetch, go to wordCounts.
  unpackRecordSet(call, 4, count, words, wordCounts);
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetTVNDBKey(RzLink* link, const char* base, const int16_t* mode, int16_t* status,
                        void* buffer, const int16_t* keyCount) try {
  DatabaseCall call(wire::kApiGetTVNDBKey);
  if (!call.require({link, base, mode, status, buffer, keyCount})) return call.finish();
  if (!call.transact(link, 132, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base).i16(128, *mode).i16(130, *keyCount);
      })) {
    return call.finish();
  }
  // Taken unsigned, so that the remainder is never negative. Mode 402 ends in 2 and can return
  // data; with a last digit other than 1 or 2 buffer is not written.
  const unsigned lastDigit = static_cast<uint16_t>(*mode) % 10u;
  if (call.statusLong(wire::kStatusIndexCount) != 0 && (lastDigit == 1 || lastDigit == 2)) {
    call.copyOut(buffer, wire::kReplyData, call.lengthWord());
  }
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_OutputTVNKey(RzLink* link, const char* base, const int16_t* mode, int16_t* status,
                         char* fileName, const char* dataset) try {
  DatabaseCall call(wire::kApiOutputTVNKey);
  if (!call.require({link, base, mode, status, fileName, dataset})) return call.finish();
  // The name and the byte after it, no more than the 128-byte field takes.
  const size_t fileNameLength = nameLength(fileName, 128) + 1;
  // A name starting with ';' makes fileName an output too: the name in the reply is written back
  // over it.
  const bool hostNamesFile = fileName[0] == ';';
  if (!call.transact(link, 290, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base).bytes(128, 128, fileName, fileNameLength);
        // The data set field depends on the mode: one name for 0, two 16-byte parts for 100 to
        // 199, blank for the rest, although dataset must be non-null in each case.
        if (*mode == 0) {
          r.name(256, 32, dataset);
        } else if (*mode >= 100 && *mode <= 199) {
          r.splitName(256, dataset);
        }
        r.i16(288, *mode);
      })) {
    return call.finish();
  }
  if (!hostNamesFile || !call.covered(wire::kReplyData, 1)) return call.finish();
  const size_t n = call.replyTextLength(wire::kReplyData);
  // Checked for the text plus two bytes, the ';' and the NUL, before the first is written: 8 bytes
  // of text need 10.
  if (!razud::core::callerCanWrite(fileName, n + 2)) {
    call.frame().fail(razud::code::kNotWritable);
    return call.finish();
  }
  std::memcpy(fileName, call.frame().reply() + wire::kReplyData, n);
  fileName[n] = ';';
  fileName[n + 1] = '\0';
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_GetDomainKeys(RzLink* link, const char* base, const char* dataset, int16_t* status,
                          uint16_t* count, void* buffer) try {
  DatabaseCall call(wire::kApiGetDomainKeys);
  if (!call.require({link, base, dataset, status, count, buffer})) return call.finish();
  // Kept aside because unpackCatalogue overwrites *count with the host's number and still needs
  // the caller's one to bound the copy.
  const uint16_t capacity = *count;
  if (!call.transact(link, 162, 65535, status, [&](RequestBuilder& r) {
        r.base(0, base).name(128, 32, dataset).i16(160, static_cast<int16_t>(capacity));
      })) {
    return call.finish();
  }
  unpackCatalogue(call, capacity, wire::kKeyEntrySize, count, buffer);
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}
