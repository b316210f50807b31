// Status updates of a link's communications monitor window. Without a window nothing happens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/link_table.h"

namespace razud::transport {

template <typename... Args>
inline void monitorStatus(core::LinkEntry* entry, uint32_t direction, const char* format,
                          Args... args) {
  if (entry == nullptr || entry->monitorWindow == nullptr) return;
  char text[128];
  if constexpr (sizeof...(Args) == 0) {
    std::snprintf(text, sizeof text, "%s", format);
  } else {
    std::snprintf(text, sizeof text, format, args...);
  }
  entry->monitor.status = text;
  entry->monitor.direction = direction;
}

}  // namespace razud::transport
