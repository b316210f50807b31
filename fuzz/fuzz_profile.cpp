// The profile-file parser and its lookups against arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = razud::platform::ProfileDocument::parse(text);
  for (std::string_view section : doc.sections()) {
    for (std::string_view key : doc.keys(section)) {
      auto v = doc.find(section, key);
      if (!v) __builtin_trap();  // every listed key can be looked up
      (void)razud::platform::leadingInteger(*v);
    }
  }
  doc.set("General", "DisplayErrors", "1");
  doc.set("Debug", nullptr, nullptr);
  auto again = razud::platform::ProfileDocument::parse(doc.serialize());
  auto v = again.find("General", "DisplayErrors");
  if (!v || *v != "1") __builtin_trap();  // a written key reads back
  return 0;
}
