// Translation tables: 256-byte maps read from sections "Language <name>" of the kernel
// settings file, applied forward (byte -> entry) or in reverse (byte -> lowest index whose
// entry is the byte).
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/api_error.h"
#include "core/status_codes.h"
#include "core/settings.h"
#include "platform/filesystem.h"
#include "platform/profile.h"
#include "razud32/convert.h"

namespace razud::convert {
namespace {

constexpr uint32_t kNoReverseMapping = 37;

}  // namespace
}  // namespace razud::convert

using namespace razud;

void LoadTranslationTable(const char* name, uint8_t* table) try {
  if (table == nullptr) return;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  if (name == nullptr) return;
  std::string section = std::string("Language ") + name;
  std::string text;
  if (!platform::readWholeFile(core::settingsFilePath(), &text)) return;
  platform::ProfileDocument doc = platform::ProfileDocument::parse(text);
  for (int i = 0; i < 256; ++i) {
    char key[4];
    std::snprintf(key, sizeof key, "%d", i);
    auto value = doc.find(section, key);
    if (value && !value->empty())
      table[i] = static_cast<uint8_t>(static_cast<uint32_t>(platform::leadingInteger(*value)));
  }
} catch (...) {
  // Nothing may unwind into the caller, and there is no status to give.
}

RzStatus Translate(const int16_t* direction, const uint8_t* table, uint8_t* data,
                   const int16_t* length, uint8_t* output) try {
  if (direction == nullptr || table == nullptr || data == nullptr || length == nullptr) {
    uint32_t status = 0;
    SetApiError(57, &status);
    return status;
  }
  uint8_t* out = output != nullptr ? output : data;
  int n = *length;
  if (*direction == 0) {
    for (int i = 0; i < n; ++i) out[i] = table[data[i]];
    return 0;
  }
  uint8_t reverse[256];
  bool produced[256] = {};
  for (int i = 255; i >= 0; --i) {
    reverse[table[i]] = static_cast<uint8_t>(i);
    produced[table[i]] = true;
  }
  for (int i = 0; i < n; ++i) {
    if (!produced[data[i]]) {
      uint32_t status = 0;
      SetApiError(convert::kNoReverseMapping, &status);
      return status;
    }
    out[i] = reverse[data[i]];
  }
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}
