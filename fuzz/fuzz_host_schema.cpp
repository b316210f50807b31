// The schema file parser of the database service on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/store/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto schema = razud::host::store::parseSchema(
      std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (schema) {
    for (const auto& set : schema->sets) {
      // Adds up the byte lengths of the set's items and traps unless the sum equals recordLength,
      // so a set parsed with no fields passes only when its recordLength is 0.
      int length = 0;
      for (const auto& f : set.fields) length += schema->item(f.item).byteLength();
      if (length != set.recordLength) __builtin_trap();
    }
  }
  return 0;
}
