// The profile file functions over the system's own private-profile functions.
#include <windows.h>

#include <climits>
#include <string>

#include "platform/profile.h"

namespace razud::platform {
namespace {

DWORD capacity(size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(size); }

}  // namespace

size_t getProfileString(const char* section, const char* key, const char* def, char* out,
                        size_t size, const char* file) {
  if (out == nullptr || size == 0) return 0;
  // Without a file name the system would read WIN.INI; the kernel reads no file then.
  if (file == nullptr || file[0] == '\0') {
    if (section == nullptr || key == nullptr) {
      out[0] = '\0';
      if (size > 1) out[1] = '\0';
      return 0;
    }
    std::string text = def != nullptr ? def : "";
    size_t n = std::min(text.size(), size - 1);
    text.copy(out, n);
    out[n] = '\0';
    return n;
  }
  return ::GetPrivateProfileStringA(section, key, def != nullptr ? def : "", out, capacity(size),
                                    file);
}

// Read as text and converted here: the system's integer reader knows no sign and no saturation.
int32_t getProfileInt(const char* section, const char* key, int32_t def, const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr || file[0] == '\0') return def;
  char text[64];
  DWORD n = ::GetPrivateProfileStringA(section, key, "", text, sizeof text, file);
  if (n == 0) return def;
  return leadingInteger(std::string_view(text, n));
}

bool writeProfileString(const char* section, const char* key, const char* value,
                        const char* file) {
  if (section == nullptr || file == nullptr || file[0] == '\0') return false;
  return ::WritePrivateProfileStringA(section, key, value, file) != 0;
}

bool writeProfileKeys(const char* section,
                      const std::vector<std::pair<std::string, std::string>>& keys,
                      const char* file) {
  bool ok = true;
  for (const auto& [key, value] : keys) {
    ok = writeProfileString(section, key.c_str(), value.c_str(), file) && ok;
  }
  return ok;
}

}  // namespace razud::platform
