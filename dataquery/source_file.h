// The data source file (DQ.INI): sections "DataSources", "DataSource name", "Dictionary name"
// and "Server name" read through the platform's profile functions. Values longer than the
// length kept are cut at it; a missing section or key reads as its default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "razud32/dataquery.h"

namespace razud::dataquery {

// Longest values kept.
inline constexpr size_t kSourceNameMax = 32;
inline constexpr size_t kDescriptionMax = 80;
inline constexpr size_t kRegisterValueMax = 255;  // Dictionary and Type at registration
inline constexpr size_t kOpenTypeMax = 32;
inline constexpr size_t kFileSpecMax = 126;  // TurboIMAGE
inline constexpr size_t kRelationalFileSpecMax = 31;
inline constexpr size_t kPasswordMax = 128;
inline constexpr size_t kAccessOptionsMax = 32;
inline constexpr size_t kProtocolMax = 32;
inline constexpr size_t kHostMax = 32;
inline constexpr size_t kPortMax = 10;
inline constexpr size_t kKeyListSize = 4096;

// Reads key of section "word name" into out (max + 1 bytes), cut at max characters. Returns
// the number of characters kept.
size_t readSourceValue(const char* file, const char* word, const char* name, const char* key,
                       char* out, size_t max);

// Compares two texts without regard to case.
bool equalNoCase(const char* a, const char* b);

// 0 TurboIMAGE, 1 Quennetics (any case), -1 any other value.
int typeFromName(const char* type);

// The open mode of an AccessOptions value: its leading number, or the number of its second
// word ("MODE 3"); 0 from the words (none, or no number) becomes 1.
int16_t openModeOf(const char* access);

// Reads the data source list of file: names in file order with their descriptions and types.
// *count receives the number read. 0, 2004 more than capacity names, 2017 a dictionary whose
// Type is neither of the two.
uint32_t readSourceList(const char* file, RzDqSourceInfo* list, size_t capacity, uint16_t* count);

}  // namespace razud::dataquery
