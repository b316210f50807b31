// Status updates of a link's communications monitor window: the record's status text and
// direction set, then the window updated. Without a window nothing happens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/link_table.h"
#include "diagnostics/comms_monitor.h"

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
  diagnostics::updateCommsMonitor(entry->monitorWindow, entry->monitor);
}

}  // namespace razud::transport
