// Version blocks are read from whatever file a module name leads to: any bytes must be safe.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diagnostics/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  razud::diagnostics::VersionStrings strings;
  razud::diagnostics::findVersionBlock(std::string_view(reinterpret_cast<const char*>(data), size),
                                       &strings);
  return 0;
}
