// Relational requests that the kernel does not export: the ones the data query family makes
// (catalogue, paged fetch, record by key), the record length request, begin, commit, update by
// condition, and the unload step. Arguments and results as for the exported calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "razud32/relational.h"

int32_t qebegin(int32_t connection, const char* options, RzQeStatus* status);
int32_t qecommit(int32_t connection, const char* options, RzQeStatus* status);
int32_t qeupdatewhere(int32_t cursor, const char* options, RzQeStatus* status, const char* text1,
                      const char* text2, const char* text3, const void* record);
// Stored and character record lengths of (text1, text2), written only when the status code
// is 0.
int32_t qe_CalcByteLengths(int32_t connection, RzQeStatus* status, const char* text1,
                           const char* text2, uint16_t* storedLength, uint16_t* characterLength);
// Disconnects every owning connection (and with it the connections sharing its link).
void qe_Disconnect();

// The table list of base id: *count in is the capacity (entries of 36 bytes), out the number
// returned. reserved is sent as is (0).
int32_t qe_GetTables(int32_t connection, uint16_t baseId, RzQeStatus* status, uint16_t reserved,
                     uint16_t* count, void* tables);
// Columns (44-byte entries) and index keys (80-byte entries) of a table; the first 32 bytes
// of tableEntry name it.
int32_t qe_GetTableColumns(int32_t connection, uint16_t baseId, RzQeStatus* status,
                           const void* tableEntry, uint16_t reserved, uint16_t* count,
                           void* columns);
int32_t qe_GetDomainKeys(int32_t connection, uint16_t baseId, RzQeStatus* status,
                         const void* tableEntry, uint16_t* count, void* keys);
// Reads *count records of the cursor's selection from offset on (options: ASCII, ASCIIC, RAW,
// SORTEDFILE=name); *count out is the number returned.
int32_t qe_GetDBSetTVN(int32_t cursor, const char* table, const char* options, int32_t offset,
                       int32_t* count, RzQeStatus* status, const char* items, void* buffer);
// Reads the record whose key column holds keyValue.
int32_t qe_GetDBRec(int32_t cursor, const char* table, const char* keyColumn, RzQeStatus* status,
                    const char* items, const char* keyValue, void* buffer);

namespace razud::relational {

enum class ScrambleDirection { kScramble, kUnscramble };

// Turns a password between its plain form and its stored form "!" hex pairs "~" in place.
// text holds capacity bytes; the scrambled form of n characters takes 2n + 3 bytes, and a
// text whose stored form does not fit is left unchanged (false). Unscrambling leaves any text
// that is not in the stored form as it is.
bool scramblePassword(ScrambleDirection direction, char* text, size_t capacity);

// The rotation schedule of the password scrambling: key PasswordRotation of section
// Quennetics in the kernel settings file, one digit 0-7 per byte position, used cyclically.
// Default "1357246".
void passwordRotation(char* schedule, size_t capacity);

}  // namespace razud::relational
