#include "platform/version_resource.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace razud::platform {
namespace {

// One string of the block, in the block's first language and code page (English, Windows
// Latin 1 when the block names none).
bool queryString(const std::vector<char>& block, const char* prefix, const char* key,
                 std::string* out) {
  std::string path = std::string(prefix) + key;
  char* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
      value == nullptr) {
    return false;
  }
  size_t n = strnlen(value, length);
  out->assign(value, std::min<size_t>(n, 255));
  return true;
}

bool readBlock(const std::vector<char>& block, ModuleVersion* out) {
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  char prefix[64];
  if (::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translations), &length) &&
      translations != nullptr && length >= sizeof(Translation)) {
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translations[0].language,
                  translations[0].codePage);
  } else {
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\040904e4\\");
  }
  ModuleVersion v;
  bool any = queryString(block, prefix, "FileVersion", &v.fileVersion);
  any = queryString(block, prefix, "FileDescription", &v.fileDescription) || any;
  any = queryString(block, prefix, "ProductVersion", &v.productVersion) || any;
  any = queryString(block, prefix, "ProductDescription", &v.productDescription) || any;
  any = queryString(block, prefix, "LegalCopyright", &v.legalCopyright) || any;
  if (any) *out = std::move(v);
  return any;
}

// The version resource of a loaded module, read from its image: no file is opened, so this is
// safe while the loader runs the module's own start-up.
bool loadedModuleBlock(const std::string& path, std::vector<char>* block) {
  HMODULE module = ::GetModuleHandleA(path.c_str());
  if (module == nullptr) return false;
  HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
  if (found == nullptr) return false;
  DWORD size = ::SizeofResource(module, found);
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return false;
  // VerQueryValue may convert the block in place: it works on a copy with room to spare.
  block->assign(static_cast<size_t>(size) * 2, '\0');
  std::memcpy(block->data(), data, size);
  return true;
}

bool fileBlock(const std::string& path, std::vector<char>* block) {
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return false;
  block->assign(size, '\0');
  return ::GetFileVersionInfoA(path.c_str(), 0, size, block->data()) != 0;
}

}  // namespace

bool readModuleVersion(const std::string& path, ModuleVersion* out) {
  if (path.empty()) return false;
  std::vector<char> block;
  if (!loadedModuleBlock(path, &block) && !fileBlock(path, &block)) return false;
  return readBlock(block, out);
}

}  // namespace razud::platform
