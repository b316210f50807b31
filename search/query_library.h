// The query-language library binding of the process: loaded on the first SHOW, its five entry
// points bound by name, kept until the kernel shuts down.
#pragma once

#include <cstdint>

#include "razud32/ql_library.h"

namespace razud::search {

inline constexpr uint32_t kLibraryNotLoaded = 54;
inline constexpr uint32_t kEntryPointMissing = 55;
inline constexpr const char* kDefaultQueryLibrary = "RODUV.DLL";

struct QueryLibrary {
  void* module = nullptr;
  RzQLCloseProjectFn closeProject = nullptr;
  RzQLDisplayFormFn displayForm = nullptr;
  RzQLOpenProjectFn openProject = nullptr;
  RzQLRegisterFn registerContext = nullptr;
  RzQLUnregisterFn unregisterContext = nullptr;
  bool bound = false;
};

const QueryLibrary& queryLibrary();

}  // namespace razud::search

// Binds the library named by key Library of section QL (default "RODUV.DLL") unless the process
// has done so: 0, 54 when it does not load, 55 when an entry point is missing (the library is
// freed again).
uint32_t dqs_QL_Initialize();
// Frees the library if it is bound.
void dqs_QL_Terminate();
