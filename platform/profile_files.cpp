// The profile file functions over the portable reader: every call reads the file afresh.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/filesystem.h"
#include "platform/profile.h"

namespace razud::platform {
namespace {

// Copies text into out (capacity size), cut and terminated; returns the characters copied.
size_t copyCut(std::string_view text, char* out, size_t size) {
  if (size == 0) return 0;
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

// Writes names as a NUL-separated list with a final extra NUL. When the list does not fit, it
// is cut and the result is size - 2, as the Windows functions report it.
size_t copyList(const std::vector<std::string_view>& names, char* out, size_t size) {
  if (size == 0) return 0;
  if (size == 1) {
    out[0] = '\0';
    return 0;
  }
  size_t w = 0;
  for (std::string_view name : names) {
    for (char c : name) {
      if (w + 2 >= size) {
        out[w] = '\0';
        out[w + 1] = '\0';
        return size - 2;
      }
      out[w++] = c;
    }
    if (w + 2 >= size) {
      out[w] = '\0';
      out[w + 1] = '\0';
      return size - 2;
    }
    out[w++] = '\0';
  }
  out[w] = '\0';
  return w;
}

}  // namespace

size_t getProfileString(const char* section, const char* key, const char* def, char* out,
                        size_t size, const char* file) {
  if (out == nullptr || size == 0) return 0;
  std::string text;
  bool haveFile = file != nullptr && readWholeFile(file, &text);
  ProfileDocument doc = ProfileDocument::parse(haveFile ? std::string_view(text) : std::string_view());
  if (section == nullptr) return copyList(doc.sections(), out, size);
  if (key == nullptr) return copyList(doc.keys(section), out, size);
  if (auto value = doc.find(section, key)) return copyCut(*value, out, size);
  return copyCut(def != nullptr ? std::string_view(def) : std::string_view(), out, size);
}

int32_t getProfileInt(const char* section, const char* key, int32_t def, const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return def;
  std::string text;
  if (!readWholeFile(file, &text)) return def;
  ProfileDocument doc = ProfileDocument::parse(text);
  auto value = doc.find(section, key);
  if (!value || value->empty()) return def;
  return leadingInteger(*value);
}

bool writeProfileString(const char* section, const char* key, const char* value,
                        const char* file) {
  if (section == nullptr || file == nullptr) return false;
  std::string text;
  // A file that is there but cannot be read is left alone: writing would replace its contents
  // with the one key.
  if (!readWholeFile(file, &text) && pathExists(file)) return false;
  ProfileDocument doc = ProfileDocument::parse(text);
  doc.set(section, key, value);
  return writeWholeFileAtomic(file, doc.serialize());
}

bool writeProfileKeys(const char* section,
                      const std::vector<std::pair<std::string, std::string>>& keys,
                      const char* file) {
  if (section == nullptr || file == nullptr) return false;
  std::string text;
  if (!readWholeFile(file, &text) && pathExists(file)) return false;
  ProfileDocument doc = ProfileDocument::parse(text);
  for (const auto& [key, value] : keys) doc.set(section, key.c_str(), value.c_str());
  return writeWholeFileAtomic(file, doc.serialize());
}

}  // namespace razud::platform
