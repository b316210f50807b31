/*
 * Finds a module's file and reports its version strings, path and whether it is loaded. A request
 * starts with emptied results, then the path is found from the loaded modules or by searching, and
 * the strings come from the system's version resource or from a block found in the file's bytes.
 * The kernel itself takes a shorter route with built-in strings as its fallback. At library load
 * the same service is run on the kernel to fill the shared area, which other code reads for the
 * product version.
 */
#include "diagnostics/module_info.h"
#include "core/status_codes.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/shared_area.h"
#include "core/writable.h"
#include "diagnostics/version_info.h"
#include "platform/filesystem.h"
#include "platform/system_info.h"
#include "platform/version_resource.h"
#include "razud32/diagnostics.h"

namespace razud::diagnostics {
namespace {

constexpr const char* kKernelModule = "RAZUD32";

bool sameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    // The casts keep characters above 127 from reaching toupper as negative values, which it does
    // not accept.
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  // True only when both names end together: "RAZUD32" against "RAZUD32.DLL" stops at the dot and
  // fails, so isKernel tests both spellings.
  return *a == *b;
}

bool isKernel(const char* name) {
  return sameName(name, kKernelModule) || sameName(name, "RAZUD32.DLL");
}

// Copies text into a wanted result: at most capacity - 1 characters and a terminator.
void putResult(char* result, uint32_t capacity, const std::string& text) {
  if (result == nullptr || capacity == 0) return;
  // With capacity 5, "1.2.34" is stored as "1.2." and a terminator. The zero test above keeps
  // capacity - 1 from wrapping round.
  size_t n = std::min<size_t>(text.size(), capacity - 1);
  if (!core::callerCanWrite(result, n + 1)) return;
  std::memcpy(result, text.data(), n);
  result[n] = '\0';
}

void emptyResult(char* result, uint32_t capacity) {
  if (result != nullptr && capacity != 0 && core::callerCanWrite(result, 1)) result[0] = '\0';
}

// Where the file of a module that is not loaded lies, or empty.
std::string moduleFile(const char* name, const char* hint) {
  // A hint is decisive: if it leads nowhere, the module's name is not tried.
  if (hint != nullptr && hint[0] != '\0') return platform::findModuleFile(hint);
  std::string path = platform::findModuleFile(std::string(name) + ".DLL");
  if (!path.empty()) return path;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For "ABC" the search is ABC.DLL first, then libabc.so.
  return platform::findModuleFile("lib" + lower + ".so");
}

// The strings of the system's version resource of the module file, when it carries one.
bool systemVersionStrings(const std::string& path, VersionStrings* out) {
  platform::ModuleVersion v;
  // On failure *out is untouched, so the caller can still fill it from another source.
  if (path.empty() || !platform::readModuleVersion(path, &v)) return false;
  out->fileVersion = v.fileVersion;
  out->fileDescription = v.fileDescription;
  out->productVersion = v.productVersion;
  out->productDescription = v.productDescription;
  out->legalCopyright = v.legalCopyright;
  return true;
}

}  // namespace

void collectKernelModuleStrings() {
  core::SharedArea& area = core::sharedArea();
  auto slot = [&](core::ModuleString which) {
    return area.moduleStrings[static_cast<size_t>(which)].data();
  };
  // Zeroed so that the file name hint is null; the result pointers lead straight into the shared
  // area.
  RzModuleInfo info{};
  info.moduleName = kKernelModule;
  for (uint32_t& c : info.capacities) c = static_cast<uint32_t>(core::kModuleStringSize);
  info.fileVersion = slot(core::ModuleString::kFileVersion);
  info.fileDescription = slot(core::ModuleString::kFileDescription);
  info.productVersion = slot(core::ModuleString::kProductVersion);
  info.productDescription = slot(core::ModuleString::kProductDescription);
  info.legalCopyright = slot(core::ModuleString::kCopyright);
  info.fileName = slot(core::ModuleString::kFullPath);
  GetModuleInfo(&info);
}

}  // namespace razud::diagnostics

RzStatus GetModuleInfo(RzModuleInfo* info) try {
  using namespace razud;
  if (info == nullptr) return 0;
  // The order here must match capacities and the texts array below, since all three are paired by
  // index.
  char* results[6] = {info->fileVersion, info->fileDescription, info->productVersion,
                      info->productDescription, info->legalCopyright, info->fileName};
  // Done before the name is looked at, so an early return leaves empty strings and not the
  // caller's old contents.
  for (size_t i = 0; i < 6; ++i) diagnostics::emptyResult(results[i], info->capacities[i]);
  info->loaded = 0;
  if (info->moduleName == nullptr || info->moduleName[0] == '\0') return 0;

  diagnostics::VersionStrings strings;
  std::string path;
  if (diagnostics::isKernel(info->moduleName)) {
    info->loaded = 1;
    // The address of a function inside this library identifies its file, whatever name it was
    // loaded under.
    path = platform::modulePathOf(reinterpret_cast<const void*>(&GetModuleInfo));
    if (!diagnostics::systemVersionStrings(path, &strings)) strings = diagnostics::kernelVersion();
  } else {
    path = platform::loadedModulePath(info->moduleName);
    if (!path.empty()) {
      info->loaded = 1;
    } else {
      // The module is found on disk only, so loaded stays 0 although a path and strings may
      // follow.
      path = diagnostics::moduleFile(info->moduleName, info->fileNameHint);
    }
    std::string bytes;
    // The whole file is read only if it has no readable version resource. If neither source yields
    // anything, the path is still reported.
    if (!diagnostics::systemVersionStrings(path, &strings) && !path.empty() &&
        platform::readWholeFile(path, &bytes)) {
      diagnostics::findVersionBlock(bytes, &strings);
    }
  }
  const std::string* texts[6] = {&strings.fileVersion,        &strings.fileDescription,
                                 &strings.productVersion,     &strings.productDescription,
                                 &strings.legalCopyright,     &path};
  for (size_t i = 0; i < 6; ++i) diagnostics::putResult(results[i], info->capacities[i], *texts[i]);
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}

// The kernel's strings are there before the loader's attach notification runs initialisation.
__attribute__((constructor(200))) static void razudCollectModuleStrings() {
  // Priority 200 runs ahead of this library's ordinary static initialisers, so nothing reached
  // from here may depend on an object they set up.
  razud::diagnostics::collectKernelModuleStrings();
}
