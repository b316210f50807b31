// Pieces shared by the record and index calls: explicit field lengths from the options, the
// conversion code, and the unpacking of a set reply (count, records, record numbers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/call.h"
#include "database/call_options.h"
#include "razud32/common.h"

namespace razud::database {

// The value of a length keyword (TABLELEN, COLUMNLEN, LISTLEN, QUALLEN) when it was given,
// else kByNameRule. False when the value is negative or larger than the field it describes.
bool explicitLength(const CallOptions& options, size_t keyword, size_t field, size_t* length);

// Conversion code of the record calls: 1 as stored, 2 ASCII (also when ASCIIC is given too),
// 3 ASCIIC.
int16_t conversionCode(bool ascii, bool asciiC);

// Unpacks a set reply whose count at offset 42 is countWidth bytes wide (4: the low 16 bits are
// used) and whose records follow it: stores the count into *count whatever the condition word,
// then copies count x length word bytes into buffer and, when recordNumbers is not null, count
// 32-bit record numbers. A negative signed count is stored and copies nothing.
void unpackRecordSet(DatabaseCall& call, size_t countWidth, void* count, void* buffer,
                     uint32_t* recordNumbers, bool signedCount = false);

// Unpacks a catalogue reply (tables, columns, domain keys): stores the 16-bit count at offset
// 42 into *count, then copies count x length word bytes from 44 into buffer. capacity is the
// caller's count on entry: buffer holds that many entries of entrySize bytes. A reply that
// announces more entries, or more bytes, than that is refused with 43 and nothing is copied.
void unpackCatalogue(DatabaseCall& call, uint16_t capacity, size_t entrySize, uint16_t* count,
                     void* buffer);

// The information calls (database and index information share their layout).
uint32_t informationCall(uint16_t apiId, RzLink* link, const char* base,
                         const char* qualifier, const int16_t* mode, int16_t* status, void* buffer,
                         const char* options);

}  // namespace razud::database
