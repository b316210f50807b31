/*
 * Reads the library's name from the settings, loads it and stores its entry points in one
 * process-wide record. Initialize sets bound last, so a reader of queryLibrary() can test that
 * flag; a failed call leaves the record empty for another try. Terminate, hooked into kernel
 * cleanup, unloads the library and empties the record.
 */
#include "search/query_library.h"

#include <cstring>
#include <string>

#include "core/lifecycle.h"
#include "core/settings.h"
#include "core/shared_area.h"
#include "platform/dynamic_library.h"
#include "platform/profile.h"

namespace razud::search {
namespace {

constexpr size_t kMaxLibraryName = 128;

QueryLibrary library;

bool sameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(*a) != up(*b)) return false;
  }
  // Equal only when both end together, so "RODUV" does not match "RODUV.DLL".
  return *a == *b;
}

template <typename Fn>
bool bind(const char* name, Fn* out) {
  // Reads library.module, so the module must be stored there before the first call.
  void* p = platform::librarySymbol(library.module, name);
  if (p == nullptr) return false;
  *out = reinterpret_cast<Fn>(p);
  return true;
}

void registerCleanup() {
  // Initialize can run again after a terminate; the flag keeps the hook to one registration.
  static bool registered = false;
  if (!registered) {
    core::onKernelCleanup(core::CleanupStage::kQueryLibrary, &dqs_QL_Terminate);
    registered = true;
  }
}

}  // namespace

const QueryLibrary& queryLibrary() { return library; }

}  // namespace razud::search

using namespace razud;
using razud::search::library;

uint32_t dqs_QL_Initialize() {
  if (library.bound) return 0;
  search::registerCleanup();
  const std::string ini = core::settingsFilePath();
  char name[search::kMaxLibraryName + 1] = {};
  platform::getProfileString("QL", "Library", search::kDefaultQueryLibrary, name, sizeof name,
                             ini.c_str());
  const unsigned char first = static_cast<unsigned char>(name[0]);
  // An empty value, or one that starts with a blank or control character, falls back to the
  // default.
  if (first <= ' ' || first == 0x7F) std::strcpy(name, search::kDefaultQueryLibrary);
  const std::string file = search::sameNameIgnoringCase(name, search::kDefaultQueryLibrary)
                               ? platform::defaultQueryLibraryFile()
                               : std::string(name);
  library.module = platform::loadLibrary(file);
  if (library.module == nullptr) return search::kLibraryNotLoaded;
  // The chain stops at the first missing name, with earlier pointers already stored; the reset
  // below clears them.
  const bool all = search::bind("QLCloseProject", &library.closeProject) &&
                   search::bind("QLDisplayForm", &library.displayForm) &&
                   search::bind("QLOpenProject", &library.openProject) &&
                   search::bind("QLRegister", &library.registerContext) &&
                   search::bind("QLUnregister", &library.unregisterContext);
  if (!all) {
    platform::freeLibrary(library.module);
    library = search::QueryLibrary{};
    return search::kEntryPointMissing;
  }
  library.bound = true;
  core::sharedArea().queryLibraryLoaded = 1;
  return 0;
}

void dqs_QL_Terminate() {
  // The handle is freed before the reset erases it; a repeated call finds null and frees nothing.
  if (library.module != nullptr) platform::freeLibrary(library.module);
  library = search::QueryLibrary{};
  core::sharedArea().queryLibraryLoaded = 0;
}
