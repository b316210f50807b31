// Index queries, saves of the found set, fetches of its records and keys, and the circuit id
// of a data source.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/writable.h"
#include "dataquery/family.h"
#include "platform/profile.h"
#include "razud32/database.h"
#include "razud32/relational.h"
#include "relational/internal_calls.h"
#include "wire/byte_codec.h"

namespace razud::dataquery {
namespace {

// The enumerators index kQueryKeywords, since Options answers by table position: kQMode is 4 and
// must stay the fifth entry. The same holds for the three enum and table pairs below, so a keyword
// is added to both at the same place.
enum QueryKeyword { kQAsciiKey, kQImageKey, kQLength, kQLastHitCount, kQMode, kQSorted };
constexpr OptionKeyword kQueryKeywords[] = {{"ASCIIKEY", 1, 0}, {"IMAGEKEY", 1, 0},
                                            {"LENGTH", 2, 1},   {"LASTHITCOUNT", 2, 0},
                                            {"MODE", 1, 1},     {"SORTED", 1, 0}};
enum SaveKeyword { kSColumn, kSMode, kSNoSave, kSRemove, kSSorted, kSSortedSave, kSTable };
constexpr OptionKeyword kSaveKeywords[] = {{"COLUMN", 1, 1}, {"MODE", 1, 1},   {"NOSAVE", 1, 0},
                                           {"REMOVE", 1, 0}, {"SORTED", 1, 0}, {"SORTEDSAVE", 1, 0},
                                           {"TABLE", 1, 1}};
enum FetchKeyword { kFAscii, kFAsciiC, kFNoRecNums, kFOffset, kFRaw, kFReset, kFSortedFile };
constexpr OptionKeyword kFetchKeywords[] = {
    {"ASCII", 5, 0}, {"ASCIIC", 6, 0}, {"NORECNUMS", 1, 0}, {"OFFSET", 1, 1},
    {"RAW", 2, 0},   {"RESET", 2, 0},  {"SORTEDFILE", 1, 1}};
enum KeyKeyword { kKRaw, kKAscii, kKAsciiC };
constexpr OptionKeyword kKeyKeywords[] = {{"RAW", 2, 0}, {"ASCII", 5, 0}, {"ASCIIC", 6, 0}};

constexpr size_t kIndexBlockSize = 33;
constexpr size_t kIndexColumnOffset = 16;
constexpr size_t kLocalNameSize = 256;

// offset counts bytes, not the int16_t elements of the status area. The value is assembled from
// little-endian bytes, so it needs no alignment.
int32_t statusLong(const int16_t* status, size_t offset) {
  return static_cast<int32_t>(loadLe32(reinterpret_cast<const uint8_t*>(status) + offset));
}
void storeStatusWord(int16_t* status, size_t offset, uint16_t value) {
  storeLe16(reinterpret_cast<uint8_t*>(status) + offset, value);
}

// The condition "column='value';" for the relational layer. The value's quotes are doubled so
// that it stays one quoted value whatever it holds.
// A column written into a condition must be a plain name: letters, digits and _ # $ @ % & -,
// so that it cannot end the name and add to the condition.
bool plainName(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    // The cast is needed because isalnum is undefined for negative char values. Quotes, blanks,
    // "=" and ";" fail the test, so none of them reaches a condition.
    if (!std::isalnum(static_cast<unsigned char>(*p)) && std::strchr("_#$@%&-", *p) == nullptr)
      return false;
  }
  return true;
}

// Column NAME and value A'B give NAME='A''B';. The column goes in unquoted, so the caller must
// have passed it through plainName first.
std::string equalsCondition(const char* column, const char* value) {
  std::string condition = column;
  condition += "='";
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '\'') condition += '\'';
    condition += *p;
  }
  condition += "';";
  return condition;
}

size_t statusLengthWord(const int16_t* status) {
  return loadLe16(reinterpret_cast<const uint8_t*>(status) + wire::kStatusLengthWord);
}
// A negative length becomes 0 here; converted directly to size_t it would turn into a huge byte
// count.
size_t relationalDataBytes(const RzQeStatus& status) {
  return status.dataLength > 0 ? static_cast<size_t>(status.dataLength) : 0;
}

// Tests the caller's pointer before storing through it. On false nothing was written, and the
// callers return 43.
bool writeLong(int32_t* out, int32_t value) {
  if (!core::callerCanWrite(out, sizeof *out)) return false;
  *out = value;
  return true;
}

uint32_t query(uint32_t reg, uint32_t source, const char* table, const char* column,
               const char* value, const char* options, int32_t* hits) {
  recordOperation(kOpQuery);
  // Null pointers are refused with 57 before the handles are looked at. options is not among them:
  // parse takes a null text as no options.
  if (table == nullptr || column == nullptr || value == nullptr || hits == nullptr) return 57;
  Slot* slot = nullptr;
  if (uint32_t rc = checkDataSource(reg, source, nullptr, &slot)) return rc;
  Options parsed;
  if (parsed.parse(options, kQueryKeywords, std::size(kQueryKeywords)) != 0) return 11;
  Database& db = slot->db;
  // Answered from the slot without a host call, whatever other options were given. The count is 0
  // after an open and changes when a query succeeds.
  if (parsed.has(kQLastHitCount)) return writeLong(hits, db.lastHitCount) ? 0 : 43;
  // Both keywords have the same effect, and just the sorted TurboIMAGE find below uses them, as it
  // does LENGTH.
  const bool asciiKey = parsed.has(kQAsciiKey) || parsed.has(kQImageKey);
  int32_t keyLength = parsed.has(kQLength) ? platform::leadingInteger(parsed.value(kQLength)) : 0;
  int16_t mode =
      parsed.has(kQMode) ? static_cast<int16_t>(platform::leadingInteger(parsed.value(kQMode))) : 3;
  const bool sorted = parsed.has(kQSorted);
  // SORTED overrides MODE. Without either of them the mode is 3.
  if (sorted) mode = 1;
  lastStatus().type = db.type;

  if (db.type == kQuennetics) {
    RelationalAccess& a = db.relational;
    int32_t rc = 0;
    uint32_t saveResult = 0;
    if (sorted) {
      if (!plainName(column)) return 11;
      const std::string condition = equalsCondition(column, value);
      // A sorted relational query takes two steps: this selects the record numbers on the base
      // cursor, then the save below exports that selection to a host file. The base cursor carries
      // the selection from one step to the other, so nothing else may use it in between.
      rc = static_cast<int32_t>(
          qeselect(a.baseCursor, "", &db.qeStatus, table, "$RECNO", condition.c_str()));
      if (rc == 0) {
        char saveOptions[300];
        std::snprintf(saveOptions, sizeof saveOptions, "TABLE=%s SORTEDSAVE", table);
        // The public entry is called with the caller's own handles and so resolves to this same
        // slot. It leaves the file name and count in the slot, where a later save with SORTED
        // picks them up, and its export overwrites db.qeStatus.
        saveResult =
            dqSaveIndexQuery(reg, source, saveOptions, static_cast<int32_t>(sizeof a.savedQuery),
                             a.savedQuery, &a.savedCount);
        // The hit count is read from the status block further down for both kinds of query, so the
        // saved count is put there.
        if (saveResult == 0) db.qeStatus.count = a.savedCount;
      }
    } else {
      // Here column and value travel as separate arguments, so no condition text is built and
      // plainName is not needed.
      rc = static_cast<int32_t>(
          qequalify(a.baseCursor, "DOMAIN", &db.qeStatus, ";", table, column, value));
    }
    // rc is the result of the select or qualify, but after a sorted save the status block is that
    // of the export. A failure found here wins over the save's own code.
    uint32_t result = recordRelationalStatus(*slot, rc);
    if (result == 0) result = saveResult;
    if (result != 0) return result;
    db.lastHitCount = db.qeStatus.count;
    return writeLong(hits, db.lastHitCount) ? 0 : 43;
  }

  uint32_t result = 0;
  int32_t found = 0;
  if (sorted) {
    const size_t valueLength = std::strlen(value);
    // Without a LENGTH above 0 the length runs through the first ";": "ABC;" gives 4. "ABC" also
    // gives 4, which then counts the terminating zero.
    if (keyLength <= 0) keyLength = static_cast<int32_t>(std::strcspn(value, ";") + 1);
    // The request carries the length in 16 bits, so a larger LENGTH is held at 65535 rather than
    // wrapping to a small number.
    if (keyLength > 65535) keyLength = 65535;
    // The request takes keyLength bytes of the argument: a copy at least that long, so a
    // LENGTH beyond the value reads no further than the value and its zeros.
    std::vector<char> argument(std::max<size_t>(static_cast<size_t>(keyLength), valueLength + 1),
                               '\0');
    std::memcpy(argument.data(), value, valueLength);
    const uint16_t length = static_cast<uint16_t>(keyLength);
    result = ra_FindDBSetx(&slot->link, db.turbo.baseName, table, &mode, db.status, column, &length,
                           argument.data(), asciiKey ? " ASCIIKEY" : "");
    if (result == 0) {
      const int16_t condition = conditionWord(db.status);
      // Clearing the word keeps recordDatabaseStatus from asking for a message and returning 2008.
      // found stays 0, so the caller gets a successful query with no hits.
      if (condition == 17) {
        storeStatusWord(db.status, wire::kStatusCondition, 0);  // no entries: not an error
      } else if (condition == 0) {
        found = statusLong(db.status, wire::kStatusEntryCount);
      }
    }
  } else {
    // This find reports its hits at kStatusIndexCount, the sorted one at kStatusEntryCount; the
    // two offsets must not be exchanged.
    result = ra_FindTVNSet(&slot->link, db.turbo.baseName, table, &mode, db.status, column, value);
    if (result == 0 && conditionWord(db.status) == 0)
      found = statusLong(db.status, wire::kStatusIndexCount);
  }
  result = recordDatabaseStatus(*slot, result);
  if (result != 0) return result;
  // Stored before the caller's pointer is tried: after a 43 the count can still be had with
  // LASTHITCOUNT.
  db.lastHitCount = found;
  return writeLong(hits, found) ? 0 : 43;
}

// name works both ways. With REMOVE it is read as the host file to remove, and after a save it
// receives the name of the new file. nameLength bounds the reading and the writing.
uint32_t save(uint32_t reg, uint32_t source, const char* options, int32_t nameLength, char* name,
              int32_t* count) {
  recordOperation(kOpSave);
  if (name == nullptr || count == nullptr) return 57;
  Slot* slot = nullptr;
  if (uint32_t rc = checkDataSource(reg, source, nullptr, &slot)) return rc;
  Options parsed;
  if (parsed.parse(options, kSaveKeywords, std::size(kSaveKeywords)) != 0) return 11;
  Database& db = slot->db;
  const bool relational = db.type == kQuennetics;
  char local[kLocalNameSize] = ";";
  int16_t mode = parsed.has(kSMode)
                     ? static_cast<int16_t>(platform::leadingInteger(parsed.value(kSMode)))
                     : 201;
  char indexBlock[kIndexBlockSize] = {};
  // The table text starts at offset 0 and the column text at 16, with a zero at the latest in byte
  // 32. The table must be copied first: a table text longer than 16 characters then has its tail
  // replaced by the column instead of running over it.
  copyText(indexBlock, kIndexBlockSize, parsed.value(kSTable));
  if (parsed.has(kSColumn)) {
    copyText(indexBlock + kIndexColumnOffset, kIndexBlockSize - kIndexColumnOffset,
             parsed.value(kSColumn));
  }
  // A zero or negative length means no room: no character of name is read and no file name is
  // returned.
  const size_t nameRoom = nameLength > 0 ? static_cast<size_t>(nameLength) : 0;
  // A relational source has no base name, so it passes the same two blanks that a TurboIMAGE base
  // name begins with.
  const char* base = relational ? "  " : db.turbo.baseName;
  RzLink link{};
  uint32_t result = 0;

  if (parsed.has(kSRemove)) {
    lastStatus().type = db.type;
    result = sourceLink(*slot, &link);
    if (result == 0) {
      const int16_t parameter = 5;
      // The length includes the terminating zero: "FILE1" gives 6. The scan stops at 65534 so that
      // the sum still fits 16 bits, and at nameRoom so that a name without a terminator is not
      // read beyond its buffer.
      const uint16_t length =
          static_cast<uint16_t>(::strnlen(name, nameRoom > 65534 ? 65534 : nameRoom) + 1);
      std::vector<char> value(length, '\0');
      std::memcpy(value.data(), name, length - 1u);
      uint32_t condition = 0;
      result = ra_SetHostParm(&link, base, &parameter, &length, value.data(), &condition);
      if (!relational) result = recordDatabaseStatus(*slot, result);
    }
  }
  // NOSAVE ends the call with the result of the remove, or 0 when REMOVE was not given either.
  if (parsed.has(kSNoSave)) return result;

  if (relational) {
    RelationalAccess& a = db.relational;
    // Nothing is exported here: the sorted query already saved the set, and its file name and
    // count are taken from the slot. Before any such query they are empty and 0.
    if (parsed.has(kSSorted)) {
      copyText(local, std::min(sizeof local, nameRoom + 1), a.savedQuery);
      if (!writeLong(count, a.savedCount)) return 43;
    } else {
      result = sourceLink(*slot, &link);
      if (result == 0) {
        const int16_t parameter = 6;
        const uint16_t length = 0;
        // The reply is read below as a string of at most 255 characters, and these zeros end it
        // when the host sends a short text without a terminator.
        std::memset(replyWork, 0, kLocalNameSize);
        result = ra_SetHostParm(&link, base, &parameter, &length, "", replyWork);
        if (result == 0) copyText(local, sizeof local, reinterpret_cast<const char*>(replyWork));
      }
      if (result == 0) {
        // The name just obtained from the host is the export's target and also what the caller
        // gets back. The keyword decides what is exported: "TVNID" for the SORTEDSAVE of a sorted
        // query, otherwise "DATA".
        int32_t rc =
            static_cast<int32_t>(qeexport(a.baseCursor, parsed.has(kSSortedSave) ? "TVNID" : "DATA",
                                          &db.qeStatus, nullptr, local));
        result = recordRelationalStatus(*slot, rc);
        if (!writeLong(count, db.qeStatus.count)) return 43;
      }
    }
  } else {
    // SORTED overrides MODE here too, and replaces the default of 201 with 0.
    if (parsed.has(kSSorted)) mode = 0;
    // The host's name for the file is copied whole: it lands in the reply work area.
    char* fileName = reinterpret_cast<char*>(replyWork);
    std::memcpy(fileName, local, sizeof local);
    result =
        ra_OutputTVNKey(&slot->link, db.turbo.baseName, &mode, db.status, fileName, indexBlock);
    fileName[kReplyWorkSize - 1] = '\0';
    copyText(local, sizeof local, fileName);
    // On a TurboIMAGE source the count is reported for SORTED alone; otherwise the caller's count
    // stays as it was.
    if (result == 0 && parsed.has(kSSorted) &&
        !writeLong(count, statusLong(db.status, wire::kStatusEntryCount))) {
      return 43;
    }
    result = recordDatabaseStatus(*slot, result);
  }
  if (result == 0 && nameRoom > 0) {
    // Tests exactly the bytes that copyText will write. With room for 8, a name of 12 characters
    // needs 8 bytes (7 and a zero) and a name of 3 needs 4.
    if (!core::callerCanWrite(name, std::min(nameRoom, std::strlen(local) + 1))) return 43;
    copyText(name, nameRoom, local);
  }
  return result;
}

uint32_t fetchViaIndex(uint32_t reg, uint32_t source, const char* table, const char* items,
                       const char* options, int32_t* count, void* buffer, uint32_t* recordNumbers) {
  recordOperation(kOpFetchViaIndex);
  if (table == nullptr || items == nullptr || count == nullptr || buffer == nullptr) return 57;
  Slot* slot = nullptr;
  if (uint32_t rc = checkDataSource(reg, source, nullptr, &slot)) return rc;
  Options parsed;
  if (parsed.parse(options, kFetchKeywords, std::size(kFetchKeywords)) != 0) return 11;
  // The lower call gets a rebuilt option text rather than the caller's own, because OFFSET and
  // RESET travel as arguments. RAW with OFFSET=20 becomes " RAW" and an offset of 20.
  std::string passed;
  if (parsed.has(kFAscii)) passed += " ASCII";
  if (parsed.has(kFAsciiC)) passed += " ASCIIC";
  if (parsed.has(kFNoRecNums)) passed += " NORECNUMS";
  if (parsed.has(kFRaw)) passed += " RAW";
  if (parsed.has(kFSortedFile)) passed += std::string(" SORTEDFILE=") + parsed.value(kFSortedFile);
  const int32_t offset =
      parsed.has(kFOffset) ? platform::leadingInteger(parsed.value(kFOffset)) : 0;
  const int16_t reset = parsed.has(kFReset) ? 1 : 0;
  Database& db = slot->db;
  lastStatus().type = db.type;
  // Cleared before the request, so fetchedBytes reports 0 after a failed fetch and not the size of
  // an earlier one.
  db.lastFetchBytes = 0;
  if (db.type == kQuennetics) {
    int32_t rc = qe_GetDBSetTVN(db.relational.baseCursor, table, passed.c_str(), offset, count,
                                &db.qeStatus, items, buffer);
    if (rc == 0) db.lastFetchBytes = relationalDataBytes(db.qeStatus);
    return recordRelationalStatus(*slot, rc);
  }
  int16_t wanted = static_cast<int16_t>(*count);
  uint32_t result = ra_GetDBSetTVNx(&slot->link, db.turbo.baseName, table, reset, &offset, &wanted,
                                    db.status, items, buffer, recordNumbers, passed.c_str());
  // wanted now holds the number of records returned, and the status length word the bytes of one:
  // 20 records of 48 bytes make 960.
  if (result == 0 && wanted > 0) db.lastFetchBytes = size_t(wanted) * statusLengthWord(db.status);
  // Written before the status is judged, so the caller learns how many records came even when the
  // call returns 2008.
  if (!writeLong(count, wanted)) return 43;
  return recordDatabaseStatus(*slot, result);
}

uint32_t fetchViaKey(uint32_t reg, uint32_t source, const char* table, const char* keyColumn,
                     const char* items, const char* options, const char* keyValue, void* buffer) {
  recordOperation(kOpFetchViaKey);
  if (table == nullptr || keyColumn == nullptr || items == nullptr || keyValue == nullptr ||
      buffer == nullptr) {
    return 57;
  }
  Slot* slot = nullptr;
  if (uint32_t rc = checkDataSource(reg, source, nullptr, &slot)) return rc;
  Options parsed;
  if (parsed.parse(options, kKeyKeywords, std::size(kKeyKeywords)) != 0) return 11;
  // One format word at most is passed on: RAW wins over ASCII, and ASCII over ASCIIC. The
  // relational call takes no such word and ignores the choice.
  std::string word = parsed.has(kKRaw)      ? "RAW"
                     : parsed.has(kKAscii)  ? "ASCII"
                     : parsed.has(kKAsciiC) ? "ASCIIC"
                                            : "";
  Database& db = slot->db;
  lastStatus().type = db.type;
  if (db.type == kQuennetics) {
    int32_t rc = qe_GetDBRec(db.relational.queryCursor, table, keyColumn, &db.qeStatus, items,
                             keyValue, buffer);
    return recordRelationalStatus(*slot, rc);
  }
  word += " ASCIIKEY";
  const size_t valueLength = std::strlen(keyValue);
  // The length sent counts the terminating zero and must fit 16 bits, so the longest value is
  // 65534 characters, sent as 65535.
  if (valueLength >= 65535) return 6;
  const uint16_t keyLength = static_cast<uint16_t>(valueLength + 1);
  const int16_t mode = 7;
  // lastFetchBytes is left alone, so after this call fetchedBytes still describes the last index
  // or key fetch.
  uint32_t result = ra_GetDBRecx(&slot->link, db.turbo.baseName, table, &mode, db.status, items,
                                 buffer, &keyLength, keyValue, word.c_str());
  return recordDatabaseStatus(*slot, result);
}

uint32_t fetchKeys(uint32_t reg, uint32_t source, const char* table, uint32_t position,
                   int32_t* count, void* buffer) {
  recordOperation(kOpFetchKeys);
  if (table == nullptr || count == nullptr || buffer == nullptr) return 57;
  Slot* slot = nullptr;
  if (uint32_t rc = checkDataSource(reg, source, nullptr, &slot)) return rc;
  Database& db = slot->db;
  lastStatus().type = db.type;
  db.lastFetchBytes = 0;
  if (db.type == kQuennetics) {
    const int32_t cursor = db.relational.baseCursor;
    const auto skip = static_cast<int32_t>(position);
    // Three calls on the base cursor make one fetch, and their order matters: position goes with
    // "SKIPNEXT" and must take effect before "N" reads *count keys. Each runs only if the one
    // before returned 0, so rc and the status block belong to the step that failed.
    int32_t rc = static_cast<int32_t>(qefetchkeys(cursor, "R", &db.qeStatus, skip, buffer));
    if (rc == 0)
      rc = static_cast<int32_t>(qefetchkeys(cursor, "SKIPNEXT", &db.qeStatus, skip, buffer));
    if (rc == 0) rc = static_cast<int32_t>(qefetchkeys(cursor, "N", &db.qeStatus, *count, buffer));
    if (rc == 0) db.lastFetchBytes = relationalDataBytes(db.qeStatus);
    if (rc == 0 && !writeLong(count, db.qeStatus.count)) return 43;
    return recordRelationalStatus(*slot, rc);
  }
  // The TurboIMAGE form of the same sequence, as mode and key count. For position 20 and a count
  // of 50 the steps are {0,0}, {3,20} and {1,50}.
  const struct {
    int16_t mode;
    int16_t keys;
  } steps[] = {{0, 0}, {3, static_cast<int16_t>(position)}, {1, static_cast<int16_t>(*count)}};
  uint32_t result = 0;
  for (const auto& step : steps) {
    result =
        ra_GetTVNDBKey(&slot->link, db.turbo.baseName, &step.mode, db.status, buffer, &step.keys);
    // Stopping at once keeps the failing step's status in db.status for recordDatabaseStatus; a
    // further step would overwrite it.
    if (result != 0 || conditionWord(db.status) != 0) break;
  }
  if (result == 0 && conditionWord(db.status) == 0) {
    // Without keys in the reply the byte count stays at the 0 set above.
    if (statusLong(db.status, wire::kStatusIndexCount) != 0)
      db.lastFetchBytes = statusLengthWord(db.status);
    if (!writeLong(count, static_cast<uint16_t>(statusLong(db.status, wire::kStatusEntryCount))))
      return 43;
  }
  return recordDatabaseStatus(*slot, result);
}

uint32_t circuitId(uint32_t reg, uint32_t source, RzLink* circuit) {
  recordOperation(kOpCircuitId);
  if (circuit == nullptr) return 57;
  Slot* slot = nullptr;
  if (uint32_t rc = checkDataSource(reg, source, nullptr, &slot)) return rc;
  RzLink link{};
  // The link is fetched before the caller's pointer is tested, so a failed lookup reports its own
  // code and leaves *circuit untouched.
  if (uint32_t rc = sourceLink(*slot, &link)) return rc;
  if (!core::callerCanWrite(circuit, sizeof *circuit)) return 43;
  uint8_t bytes[4];
  // The circuit id is the link index in little-endian order with a second word of 0: index 0x0102
  // gives the bytes 02 01 00 00.
  storeLe16(bytes, static_cast<uint16_t>(link.index));
  storeLe16(bytes + 2, 0);
  std::memcpy(circuit, bytes, sizeof bytes);
  return 0;
}

}  // namespace

// Does not use checkDataSource, which would record operation codes: asking for the size leaves the
// last-status memory as the fetch left it. The range test comes first because registration() does
// not check its index.
size_t fetchedBytes(uint32_t registrationHandle, uint32_t sourceHandle) {
  const uint16_t r = static_cast<uint16_t>(registrationHandle);
  const uint16_t s = static_cast<uint16_t>(sourceHandle);
  if (r >= kRegistrationCount || s >= kSlotCount) return 0;
  const Slot& slot = registration(r).slots[s];
  return registration(r).inUse != 0 && slot.inUse != 0 ? slot.db.lastFetchBytes : 0;
}

}  // namespace razud::dataquery

using namespace razud::dataquery;

// These entries add guarded around the functions above, whose strings and vectors can throw when
// memory runs out.
RzStatus dqQueryViaIndex(uint32_t reg, uint32_t source, const char* table, const char* column,
                         const char* value, const char* options, int32_t* hits) {
  return guarded([&] { return query(reg, source, table, column, value, options, hits); });
}

RzStatus dqSaveIndexQuery(uint32_t reg, uint32_t source, const char* options, int32_t nameLength,
                          char* name, int32_t* count) {
  return guarded([&] { return save(reg, source, options, nameLength, name, count); });
}

RzStatus dqFetchViaIndex(uint32_t reg, uint32_t source, const char* table, const char* items,
                         const char* options, int32_t* count, void* buffer,
                         uint32_t* recordNumbers) {
  return guarded([&] {
    return fetchViaIndex(reg, source, table, items, options, count, buffer, recordNumbers);
  });
}

RzStatus dqFetchViaKey(uint32_t reg, uint32_t source, const char* table, const char* keyColumn,
                       const char* items, const char* options, const char* keyValue, void* buffer) {
  return guarded(
      [&] { return fetchViaKey(reg, source, table, keyColumn, items, options, keyValue, buffer); });
}

// The unnamed pointer is accepted and ignored.
RzStatus dqFetchKeys(uint32_t reg, uint32_t source, const char* table, void*, uint32_t position,
                     int32_t* count, void* buffer) {
  return guarded([&] { return fetchKeys(reg, source, table, position, count, buffer); });
}

RzStatus dqExtractCircuitId(uint32_t reg, uint32_t source, RzLink* circuit) {
  return guarded([&] { return circuitId(reg, source, circuit); });
}
