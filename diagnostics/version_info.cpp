#include "diagnostics/version_info.h"

#include <algorithm>
#include <cstdint>

#ifndef RAZUD_VERSION_TEXT
#define RAZUD_VERSION_TEXT "1.0.0"
#endif

namespace razud::diagnostics {
namespace {

// The block as it sits in the library file: a marker, then "key\0value\0" pairs, then an empty
// key. Readers find it by its marker in the file's bytes.
#define RAZUD_VERSION_MARKER "\x7fRAZUD-VERSION-BLOCK\x7f"
__attribute__((used)) const char kVersionBlock[] =
    RAZUD_VERSION_MARKER "\0"
    "FileVersion\0" RAZUD_VERSION_TEXT "\0"
    "FileDescription\0RAZUD32 client kernel\0"
    "ProductVersion\0" RAZUD_VERSION_TEXT "\0"
    "ProductDescription\0RAZUD32 client/server database toolkit\0"
    "LegalCopyright\0Copyright (C) The RAZUD32 developers\0"
    "\0";
constexpr size_t kMarkerLength = sizeof(RAZUD_VERSION_MARKER) - 1;
#undef RAZUD_VERSION_MARKER

constexpr size_t kMaxValue = 255;
constexpr size_t kMaxEntries = 32;

// The marker spelt out at run time from the block itself, so that the search routine holds no
// second copy of it that a scan of this library's file could mistake for the block.
std::string_view marker() { return std::string_view(kVersionBlock, kMarkerLength); }

// Reads one terminated text at *pos of at most limit characters.
bool readText(std::string_view bytes, size_t* pos, size_t limit, std::string_view* text) {
  size_t end = bytes.find('\0', *pos);
  if (end == std::string_view::npos || end - *pos > limit) return false;
  *text = bytes.substr(*pos, end - *pos);
  *pos = end + 1;
  return true;
}

bool parseBlock(std::string_view bytes, size_t pos, VersionStrings* out) {
  VersionStrings strings;
  for (size_t entries = 0; entries < kMaxEntries; ++entries) {
    std::string_view key;
    std::string_view value;
    if (!readText(bytes, &pos, 64, &key)) return false;
    if (key.empty()) {
      *out = std::move(strings);
      return true;
    }
    if (!readText(bytes, &pos, kMaxValue, &value)) return false;
    if (key == "FileVersion") strings.fileVersion = value;
    else if (key == "FileDescription") strings.fileDescription = value;
    else if (key == "ProductVersion") strings.productVersion = value;
    else if (key == "ProductDescription") strings.productDescription = value;
    else if (key == "LegalCopyright") strings.legalCopyright = value;
  }
  return false;
}

}  // namespace

const VersionStrings& kernelVersion() {
  static const VersionStrings* strings = [] {
    auto* s = new VersionStrings();
    findVersionBlock(std::string_view(kVersionBlock, sizeof kVersionBlock), s);
    return s;
  }();
  return *strings;
}

bool findVersionBlock(std::string_view bytes, VersionStrings* out) {
  std::string_view m = marker();
  size_t at = 0;
  while ((at = bytes.find(m, at)) != std::string_view::npos) {
    size_t pos = at + m.size();
    if (pos < bytes.size() && bytes[pos] == '\0' && parseBlock(bytes, pos + 1, out)) return true;
    at += 1;
  }
  return false;
}

}  // namespace razud::diagnostics
