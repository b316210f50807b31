// The table, column and index catalogue of an open data source: the table list loaded by the
// open, the columns and keys of one table at a time, and the records handed to callers.
#include <cassert>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "core/writable.h"
#include "dataquery/family.h"
#include "razud32/database.h"
#include "relational/internal_calls.h"
#include "wire/byte_codec.h"

namespace razud::dataquery {
namespace {

// Answers catalogue queries from one memory block per open data source. The block holds the table
// entries, a small record of counts and positions for each table, and a single area for the
// columns and keys of one table at a time. A query by table name finds the table, fetches its rows
// if another table is loaded, steps a position and converts the entry into the caller's record.
// The positions live in the block, so all users of a data source share one enumeration per table
// and kind. The records are copied out as whole structs, which is why their layout is asserted
// here.
static_assert(sizeof(RzDqTableInfo) == RZ_DQ_TABLE_INFO_SIZE &&
              offsetof(RzDqTableInfo, columnCount) == 34);
static_assert(sizeof(RzDqColumnInfo) == RZ_DQ_COLUMN_INFO_SIZE &&
              offsetof(RzDqColumnInfo, length) == 38);
static_assert(sizeof(RzDqIndexInfo) == RZ_DQ_INDEX_INFO_SIZE &&
              offsetof(RzDqIndexInfo, hostWord) == 132);

enum ItemKind { kColumns = 0, kKeys = 1 };
// tableInfo refers to these rows by number: 0 is NOLOAD, 1 is TABLE with its value.
constexpr OptionKeyword kTableInfoKeywords[] = {{"NOLOAD", 1, 0}, {"TABLE", 1, 1}};
constexpr size_t kNameBytes = 32;

// Tables are numbered from 1 and 0 means none; n = 0 would point before the first entry.
uint8_t* tableEntry(uint8_t* b, uint16_t n) {
  return b + block::kTables + (n - 1) * block::kTableEntrySize;
}
// Numbered from 1 like tableEntry; the two share the table number.
uint8_t* perTable(uint8_t* b, uint16_t n) {
  return b + block::kPerTable + (n - 1) * block::kPerTableSize;
}
// Byte offsets of 16-bit words. Each position must stay 2 bytes behind its count, because itemInfo
// reaches it as countField + 2.
enum PerTableField { kColumnCount = 0, kColumnPosition = 2, kKeyCount = 4, kKeyPosition = 6 };

// A host name into a 33-byte record field: up to its first ";" or blank (32 at most), a NUL,
// the rest blank.
void copyName(char* out, const uint8_t* name) {
  // Writes 33 bytes whatever the length of the name. "ORDERS;" gives six letters, a NUL at byte 6
  // and blanks in bytes 7 to 32.
  std::memset(out, ' ', kNameBytes + 1);
  size_t n = 0;
  // The bound is tested first, so a name that fills all 32 bytes is not read past its end; its NUL
  // goes into byte 32.
  while (n < kNameBytes && name[n] != ';' && name[n] != ' ' && name[n] != '\0') {
    out[n] = static_cast<char>(name[n]);
    ++n;
  }
  out[n] = '\0';
}

// The 32-byte comparison form of a name: blank-padded, and for lookups by a caller's name cut
// at its first ";" or blank and upper-cased. False when the name does not fit 32 bytes.
bool comparisonName(const char* name, bool lookup, uint8_t* out) {
  std::memset(out, ' ', kNameBytes);
  size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    // Must stand before the length test: a 32-byte name followed by ";" or a blank still fits,
    // while any other 33rd character makes the name too long.
    if (lookup && (name[n] == ';' || name[n] == ' ')) break;
    if (n == kNameBytes) return false;
    // toupper is only defined for unsigned char values and EOF, so a plain char above 127 could
    // not be passed directly.
    const auto c = static_cast<unsigned char>(name[n]);
    out[n] = static_cast<uint8_t>(lookup ? std::toupper(c) : c);
  }
  return true;
}

// Returns the table number from 1, or 0 both for an unknown name and for one that is too long. All
// 32 padded bytes are compared, so a mere prefix of a name does not match.
uint16_t findTable(uint8_t* b, const char* name, bool lookup) {
  uint8_t wanted[kNameBytes];
  if (!comparisonName(name, lookup, wanted)) return 0;
  const uint16_t count = loadLe16(b + block::kTableCount);
  for (uint16_t n = 1; n <= count; ++n) {
    if (std::memcmp(tableEntry(b, n), wanted, kNameBytes) == 0) return n;
  }
  return 0;
}

// Fetches table n's columns and keys. keepPositions: the table's enumeration positions stay
// as they were (a table loaded again because another one was asked for in between goes on
// where its enumeration stood); otherwise its whole record is cleared.
uint32_t loadTableInfo(Slot& slot, uint16_t n, bool keepPositions) {
  Database& db = slot.db;
  uint8_t* b = db.catalogue.get();
  uint8_t* record = perTable(b, n);
  // Read before the memset below wipes the record, then stored back.
  const uint16_t columnPosition = keepPositions ? loadLe16(record + kColumnPosition) : 0;
  const uint16_t keyPosition = keepPositions ? loadLe16(record + kKeyPosition) : 0;
  std::memset(record, 0, block::kPerTableSize);
  storeLe16(record + kColumnPosition, columnPosition);
  storeLe16(record + kKeyPosition, keyPosition);
  // One memset from the start of the columns to the end of 256 key entries, so that no row of the
  // table loaded before remains behind a shorter list.
  std::memset(b + block::kColumns, 0, block::kKeys - block::kColumns + 256 * block::kKeyEntrySize);
  // Set before the host is called: explain chooses between the two kinds of saved status by this
  // type when the data source can no longer be resolved.
  lastStatus().type = db.type;
  const uint8_t* entry = tableEntry(b, n);
  // Without 'Y' in byte 33 the key request is left out and the key count is 0.
  const bool hasKeys = entry[33] == 'Y';
  uint16_t columns = 0;
  uint16_t keys = 0;
  uint32_t result = 0;
  if (db.type == kTurboImage) {
    // The entry has no NUL of its own, but this call takes the table as a C string; the relational
    // calls below are given the entry itself.
    char table[block::kTableEntrySize + 1];
    std::memcpy(table, entry, block::kTableEntrySize);
    table[block::kTableEntrySize] = '\0';
    // Goes in as the capacity and comes back as the number of entries.
    uint16_t count = block::kCapacity;
    const int16_t mode = 0;
    uint32_t rc = ra_GetTableColumns(&slot.link, db.turbo.baseName, table, &mode, db.status, &count,
                                     b + block::kColumns);
    // Two results must be good: rc for the call itself and the condition word for the host's
    // answer. Otherwise columns stays 0.
    if (rc == 0 && conditionWord(db.status) == 0) columns = count;
    // A refusal of the columns ends the load: the key request's clean status would hide it.
    if (rc == 0 && conditionWord(db.status) == 0 && hasKeys) {
      // Set again, because the column request has left its own count here.
      count = block::kCapacity;
      rc = ra_GetDomainKeys(&slot.link, db.turbo.baseName, table, db.status, &count,
                            b + block::kKeys);
      if (rc == 0 && conditionWord(db.status) == 0) keys = count;
    }
    result = recordDatabaseStatus(slot, rc);
  } else if (db.type == kQuennetics) {
    RelationalAccess& a = db.relational;
    uint16_t count = block::kCapacity;
    int32_t rc =
        qe_GetTableColumns(a.connection, a.baseId, &db.qeStatus, entry, 0, &count, b + block::kColumns);
    // The relational calls are judged by rc alone, with no condition word.
    if (rc == 0) columns = count;
    if (rc == 0 && hasKeys) {
      count = block::kCapacity;
      rc = qe_GetDomainKeys(a.connection, a.baseId, &db.qeStatus, entry, &count, b + block::kKeys);
      if (rc == 0) keys = count;
    }
    result = recordRelationalStatus(slot, rc);
  } else {
    return dq::kBadTypeLoaded;
  }
  // The calls refuse more entries than the capacity they were given.
  assert(columns <= block::kCapacity && keys <= block::kCapacity);
  // Stored on failure too. If the columns arrive and the keys are refused, the column count is
  // kept, the key count is 0 and the result is still the error.
  storeLe16(perTable(b, n) + kColumnCount, columns);
  storeLe16(perTable(b, n) + kKeyCount, keys);
  return result;
}

// Makes table n the loaded table, fetching its columns and keys when another one is loaded.
uint32_t makeLoaded(Slot& slot, uint16_t n) {
  uint8_t* b = slot.db.catalogue.get();
  // n is at least 1 here because loadedTable turns 0 away, so a stored 0, as NOLOAD leaves it,
  // always leads to a fetch.
  if (loadLe16(b + block::kLoadedTable) == n) return 0;
  if (uint32_t rc = loadTableInfo(slot, n, true)) return rc;
  // Only after a load that returned 0.
  storeLe16(b + block::kLoadedTable, n);
  return 0;
}

// The open data source with its catalogue: 0, 2002, 2003 (22 when it has no block).
uint32_t openSlot(uint32_t reg, uint32_t source, Slot** slot) {
  if (uint32_t rc = checkDataSource(reg, source, nullptr, slot)) return rc;
  return (*slot)->db.catalogue ? 0 : 22;
}

// Steps an enumeration position: a nonzero position is taken (beyond count: 257, 2013),
// 0 takes the next (beyond count: 0, 2014).
uint32_t stepPosition(uint8_t* positionField, uint16_t count, uint32_t position) {
  uint16_t p = static_cast<uint16_t>(position);
  if (p != 0) {
    if (p > count) {
      // The 257 makes the next step run off the end: with a count of 10, a following position 0
      // tries 258, returns kNoMore and resets the field to 0.
      storeLe16(positionField, 257);
      return dq::kPositionBeyond;
    }
  } else {
    // With a count of 3 and the position at 3, the next is 4: the field goes back to 0 and kNoMore
    // is returned, so the call after that starts again at 1.
    p = static_cast<uint16_t>(loadLe16(positionField) + 1);
    if (p > count) {
      storeLe16(positionField, 0);
      return dq::kNoMore;
    }
  }
  storeLe16(positionField, p);
  return 0;
}

uint32_t tableInfo(uint32_t reg, uint32_t source, const char* options, uint32_t position,
                   RzDqTableInfo* info) {
  recordOperation(kOpTableInfo);
  if (info == nullptr) return 57;
  Slot* slot = nullptr;
  if (uint32_t rc = openSlot(reg, source, &slot)) return rc;
  Options parsed;
  if (parsed.parse(options, kTableInfoKeywords, 2) != 0) return 11;
  uint8_t* b = slot->db.catalogue.get();
  const uint16_t count = loadLe16(b + block::kTableCount);
  // TABLE takes precedence over the position argument. The name is compared as given, without
  // upper-casing or cutting. The table found becomes the current position, so a later position 0
  // goes on behind it; an unknown name resets the enumeration.
  if (parsed.has(1)) {
    uint16_t n = findTable(b, parsed.value(1), false);
    storeLe16(b + block::kTablePosition, n);
    if (n == 0) return dq::kNoSuchTable;
  } else if (uint32_t rc = stepPosition(b + block::kTablePosition, count, position)) {
    return rc;
  }
  // Both branches above leave the chosen table in the block, so it is read back from there.
  const uint16_t n = loadLe16(b + block::kTablePosition);
  if (parsed.has(0)) {
    // Forces the next column or index query to fetch. The column count returned below is then what
    // the table's record held already.
    storeLe16(b + block::kLoadedTable, 0);
  } else {
    // With false the column and key positions are cleared, so both enumerations of this table
    // start at their first entry.
    if (uint32_t rc = loadTableInfo(*slot, n, false)) return rc;
    storeLe16(b + block::kLoadedTable, n);
  }
  // The position has already moved by now, so after a 43 a call with position 0 goes on to the
  // table after this one.
  if (!core::callerCanWrite(info, sizeof *info)) return 43;
  const uint8_t* entry = tableEntry(b, n);
  RzDqTableInfo record;
  copyName(record.name, entry);
  record.kind = entry[32] == 'M' ? 'P' : 'C';
  record.columnCount = static_cast<int16_t>(loadLe16(perTable(b, n) + kColumnCount));
  std::memcpy(info, &record, sizeof record);
  return 0;
}

// The table named by a caller, made the loaded table.
uint32_t loadedTable(uint32_t reg, uint32_t source, const char* table, Slot** slot, uint16_t* n) {
  if (uint32_t rc = openSlot(reg, source, slot)) return rc;
  *n = findTable((*slot)->db.catalogue.get(), table, true);
  // Also the answer for a name longer than 32 bytes, since findTable returns 0 for it.
  if (*n == 0) return dq::kNoSuchTable;
  return makeLoaded(**slot, *n);
}

uint32_t itemCount(int kind, uint32_t reg, uint32_t source, const char* table, int32_t* count) {
  if (table == nullptr || count == nullptr) return 57;
  Slot* slot = nullptr;
  uint16_t n = 0;
  if (uint32_t rc = loadedTable(reg, source, table, &slot, &n)) return rc;
  if (!core::callerCanWrite(count, sizeof *count)) return 43;
  const uint8_t* record = perTable(slot->db.catalogue.get(), n);
  *count = kind == kColumns ? loadLe16(record + kColumnCount)
           : kind == kKeys  ? loadLe16(record + kKeyCount)
                            : 0;
  return 0;
}

// In the order of the flag bytes 64 to 70 of a key entry; fillIndex uses one index for both.
constexpr const char* kKeyOptionCodes[] = {"NE", "NP", "RC", "NT", "SX", "ND", "BI"};

void fillColumn(const uint8_t* e, RzDqColumnInfo* out) {
  RzDqColumnInfo r;
  // Starting from the caller's record keeps the bytes that no field below sets, instead of
  // overwriting them with indeterminate ones.
  std::memcpy(&r, out, sizeof r);  // byte 35 is not written
  copyName(r.name, e);
  // strchr also finds the terminating NUL of its string, so a zero type byte would pass as numeric
  // without the second test.
  const bool numeric = std::strchr("EIJKPRZ", e[32]) != nullptr && e[32] != '\0';
  r.kind = numeric ? 'N' : 'A';
  r.hostByte = e[36];
  std::memcpy(&r.hostWord, e + 40, 2);
  // Numeric columns report 32 whatever length the host gave.
  r.length = static_cast<int16_t>(numeric ? 32 : loadLe16(e + 38));
  std::memcpy(out, &r, sizeof r);
}

void fillIndex(const uint8_t* e, RzDqIndexInfo* out) {
  RzDqIndexInfo r;
  copyName(r.name, e);
  copyName(r.secondName, e + 32);
  size_t at = 0;
  // Bytes 64 and 66 set to 'Y' give "NE,RC". All seven give 7 * 2 + 6 = 20 characters, which
  // options must be able to hold.
  for (size_t i = 0; i < 7; ++i) {
    if (e[64 + i] != 'Y') continue;
    if (at != 0) r.options[at++] = ',';
    r.options[at++] = kKeyOptionCodes[i][0];
    r.options[at++] = kKeyOptionCodes[i][1];
  }
  std::memset(r.options + at, 0, sizeof r.options - at);
  // A shorter type list than in fillColumn: E, P and R give 'A' here and 'N' there. The NUL test
  // has the same reason.
  r.kind = std::strchr("IJKZ", e[72]) != nullptr && e[72] != '\0' ? 'N' : 'A';
  std::memcpy(&r.hostWord, e + 78, 2);
  std::memcpy(out, &r, sizeof r);
}

uint32_t itemInfo(int kind, uint32_t reg, uint32_t source, const char* table, uint32_t position,
                  void* out) {
  if (table == nullptr || out == nullptr) return 57;
  Slot* slot = nullptr;
  uint16_t n = 0;
  if (uint32_t rc = loadedTable(reg, source, table, &slot, &n)) return rc;
  uint8_t* b = slot->db.catalogue.get();
  uint8_t* record = perTable(b, n);
  if (kind != kColumns && kind != kKeys) return 0;
  const size_t countField = kind == kColumns ? kColumnCount : kKeyCount;
  // Entries are numbered from 1. A successful step leaves a position between 1 and the count,
  // which the p - 1 below relies on.
  if (uint32_t rc = stepPosition(record + countField + 2, loadLe16(record + countField), position))
    return rc;
  const uint16_t p = loadLe16(record + countField + 2);
  const size_t size = kind == kColumns ? sizeof(RzDqColumnInfo) : sizeof(RzDqIndexInfo);
  // As in tableInfo, the position has moved before this test.
  if (!core::callerCanWrite(out, size)) return 43;
  if (kind == kColumns) {
    fillColumn(b + block::kColumns + (p - 1) * block::kColumnEntrySize,
               static_cast<RzDqColumnInfo*>(out));
  } else {
    fillIndex(b + block::kKeys + (p - 1) * block::kKeyEntrySize, static_cast<RzDqIndexInfo*>(out));
  }
  return 0;
}

}  // namespace
}  // namespace razud::dataquery

using namespace razud::dataquery;

RzStatus dqGetTableCount(uint32_t reg, uint32_t source, void*, int32_t* count) {
  // Recorded ahead of the argument checks, so the composite status names this operation even when
  // the call fails at once.
  recordOperation(kOpTableCount);
  if (count == nullptr) return 57;
  Slot* slot = nullptr;
  if (uint32_t rc = openSlot(reg, source, &slot)) return rc;
  if (!razud::core::callerCanWrite(count, sizeof *count)) return 43;
  *count = razud::loadLe16(slot->db.catalogue.get() + block::kTableCount);
  return 0;
}

// The operation is recorded inside tableInfo, unlike in the column and index calls below, which
// record it themselves.
RzStatus dqGetTableInfo(uint32_t reg, uint32_t source, const char* options, uint32_t position,
                        RzDqTableInfo* info) {
  return guarded([&] { return tableInfo(reg, source, options, position, info); });
}

// The unnamed pointer is accepted and not used.
RzStatus dqGetColumnCount(uint32_t reg, uint32_t source, const char* table, void*, int32_t* count) {
  recordOperation(kOpColumnCount);
  return guarded([&] { return itemCount(kColumns, reg, source, table, count); });
}

RzStatus dqGetColumnInfo(uint32_t reg, uint32_t source, const char* table, void*, uint32_t position,
                         RzDqColumnInfo* info) {
  recordOperation(kOpColumnInfo);
  return guarded([&] { return itemInfo(kColumns, reg, source, table, position, info); });
}

RzStatus dqGetIndexCount(uint32_t reg, uint32_t source, const char* table, void*, int32_t* count) {
  recordOperation(kOpIndexCount);
  return guarded([&] { return itemCount(kKeys, reg, source, table, count); });
}

RzStatus dqGetIndexInfo(uint32_t reg, uint32_t source, const char* table, void*, uint32_t position,
                        RzDqIndexInfo* info) {
  recordOperation(kOpIndexInfo);
  return guarded([&] { return itemInfo(kKeys, reg, source, table, position, info); });
}
