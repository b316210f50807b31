// The catalogue entries the host returns for tables, columns and domain keys, by either host
// layer: fixed-size records, one after the other. A caller's entry count names how many of
// these its buffer holds.
#pragma once

#include <cstddef>

namespace razud::wire {

inline constexpr size_t kTableEntrySize = 36;   // name (32), set type, index flag, set number
inline constexpr size_t kColumnEntrySize = 44;  // name (32), type, sub-items, length, item number
inline constexpr size_t kKeyEntrySize = 80;     // name (32), second name (32), flags, type

}  // namespace razud::wire
