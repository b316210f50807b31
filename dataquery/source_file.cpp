#include "dataquery/source_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dataquery/family.h"
#include "platform/profile.h"

namespace razud::dataquery {

size_t readSourceValue(const char* file, const char* word, const char* name, const char* key,
                       char* out, size_t max) {
  // "%s %s": the fixed word, one blank, the name.
  char section[600];
  const int n = std::snprintf(section, sizeof section, "%s %s", word, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof section) {
    out[0] = '\0';  // cut short it would name another section
    return 0;
  }
  return platform::getProfileString(section, key, "", out, max + 1, file);
}

bool equalNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::toupper(static_cast<unsigned char>(*a)) !=
        std::toupper(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

int typeFromName(const char* type) {
  if (equalNoCase(type, "TurboIMAGE")) return kTurboImage;
  if (equalNoCase(type, "Quennetics")) return kQuennetics;
  return -1;
}

// Open mode of AccessOptions: a leading number, or the number of the second word ("MODE 3");
// 0 from words becomes 1, so an empty value or "READ" gives 1.
int16_t openModeOf(const char* access) {
  if (std::isdigit(static_cast<unsigned char>(access[0]))) {
    return static_cast<int16_t>(platform::leadingInteger(access));
  }
  const char* p = access;
  while (*p == ' ') ++p;
  while (*p != '\0' && *p != ' ') ++p;
  while (*p == ' ') ++p;
  int32_t mode = std::isdigit(static_cast<unsigned char>(*p)) ? platform::leadingInteger(p) : 0;
  return static_cast<int16_t>(mode == 0 ? 1 : mode);
}

uint32_t readSourceList(const char* file, RzDqSourceInfo* list, size_t capacity, uint16_t* count) {
  *count = 0;
  char keys[kKeyListSize];
  size_t n = platform::getProfileString("DataSources", nullptr, "", keys, sizeof keys, file);
  for (size_t at = 0; at < n && keys[at] != '\0';) {
    const char* key = keys + at;
    const size_t keyLength = ::strnlen(key, n - at);
    at += keyLength + 1;
    if (*count >= capacity) return dq::kTooManySources;
    RzDqSourceInfo& entry = list[(*count)++];
    std::memset(&entry, 0, sizeof entry);
    copyText(entry.name, kSourceNameMax + 1, key);
    platform::getProfileString("DataSources", key, "", entry.description, kDescriptionMax + 1,
                               file);
    // The dictionary is looked up by the full key, as the file names it.
    char dictionary[kRegisterValueMax + 1];
    char type[kRegisterValueMax + 1];
    readSourceValue(file, "DataSource", key, "Dictionary", dictionary, kRegisterValueMax);
    readSourceValue(file, "Dictionary", dictionary, "Type", type, kRegisterValueMax);
    int t = typeFromName(type);
    if (t < 0) return dq::kBadType;
    entry.type = static_cast<int16_t>(t);
  }
  return 0;
}

}  // namespace razud::dataquery
