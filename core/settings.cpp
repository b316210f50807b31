/*
 * Finds the settings file, holds the General values read from it, and owns the process-wide shared
 * area. A bare file name is looked up through an ordered list of folders, while initialisation
 * resets the General values to built-in defaults and then overlays them with what the file holds.
 * Switching to another file at run time is refused when a link is not free; otherwise the sockets
 * clean-up runs before initialisation is repeated.
 */
#include "core/settings.h"

#include <cstring>
#include <mutex>

#include "core/lifecycle.h"
#include "core/link_table.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "platform/filesystem.h"
#include "platform/profile.h"
#include "razud32/kernel.h"

namespace razud::core {
namespace {

GeneralSettingEntry kDefaults[] = {
    {"DisplayErrors", 0},
    {"DefaultMsgOption", 8208},  // 0x2010: task-modal, stop icon
    {"VOZURIToTCPSockets", 0},
    {"", 0},
};

// GeneralKey values index this array and the reset copies kDefaults over it whole, so a new key
// needs the same position in all three. The empty name ends the loop in readGeneralSettings and
// must stay last.
GeneralSettingEntry general[] = {
    {"DisplayErrors", 0},
    {"DefaultMsgOption", 8208},
    {"VOZURIToTCPSockets", 0},
    {"", 0},
};

}  // namespace

SharedArea& sharedArea() {
  static SharedArea* area = [] {
    auto* a = new SharedArea();  // never destroyed: the unload hook runs after static destructors
    for (auto& s : a->moduleStrings) std::strcpy(s.data(), "(Unknown)");
    return a;
  }();
  return *area;
}

// The lifecycle lock: guards general[] and the settings file path, which a re-initialisation
// rewrites while other threads may read them.
std::mutex& settingsMutex() {
  static std::mutex* m = new std::mutex();  // used from the unload hook: never destroyed
  return *m;
}

uint16_t generalSetting(GeneralKey key) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return general[static_cast<size_t>(key)].value;
}
void setGeneralSetting(GeneralKey key, uint16_t value) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  general[static_cast<size_t>(key)].value = value;
}

void readGeneralSettings(const std::string& iniPath) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  for (GeneralSettingEntry* e = general; e->name[0] != '\0'; ++e) {
    // The current value is passed as the default, so a key the file lacks keeps it; without a
    // reset first, that could be a value from the previous file.
    e->value = static_cast<uint16_t>(
        platform::getProfileInt(sharedArea().sectionGeneral, e->name, e->value, iniPath.c_str()));
  }
}

void resetGeneralSettings() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  std::memcpy(general, kDefaults, sizeof general);
}

MessageText& threadMessageText() {
  thread_local MessageText text{};
  return text;
}

std::string settingsFilePath() { return sharedArea().settingsFile; }

void setSettingsFilePath(const std::string& path) {
  char* dst = sharedArea().settingsFile;
  size_t n = std::min(path.size(), sizeof sharedArea().settingsFile - 1);
  std::memcpy(dst, path.data(), n);
  dst[n] = '\0';
}

std::vector<std::string> installedSettingsDirectories(const std::string& libraryPath,
                                                      int libdirDepth,
                                                      const std::string& settingsDir) {
  if (libraryPath.empty() || libraryPath[0] != '/' || libdirDepth < 0) return {};
  std::string prefix = libraryPath;
  for (int up = 0; up <= libdirDepth; ++up) {  // the file name, then each folder of the libdir
    size_t slash = prefix.rfind('/');
    // A slash at position 0 means the next cut would leave nothing, so the path is too shallow.
    // With depth 1, /usr/lib/libk.so is cut to /usr/lib and then to /usr; depth 2 would end here
    // with an empty list.
    if (slash == std::string::npos || slash == 0) return {};
    prefix.resize(slash);
  }
  std::vector<std::string> dirs{prefix + "/" + settingsDir};
  size_t slash = prefix.rfind('/');
  // For prefix /usr and folder etc, slash is 0 and the part before it is empty, so the list
  // becomes /usr/etc, then /etc.
  if (prefix.compare(slash + 1, std::string::npos, "usr") == 0) {
    dirs.push_back(prefix.substr(0, slash) + "/" + settingsDir);
  }
  return dirs;
}

std::string locateProfileFile(const std::string& name) {
  // A name with a path separator is taken as given, without a check that the file exists.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return name;
  std::vector<std::string> dirs;
  std::string exe = platform::executableDirectory();
  if (!exe.empty()) dirs.push_back(exe);
  dirs.push_back(platform::currentDirectory());
  dirs.push_back(platform::systemSettingsDirectory());
#if defined(RAZUD_LIBDIR_DEPTH) && defined(RAZUD_SETTINGS_DIR)
  // An installed kernel keeps its default settings file in the settings folder of its own
  // installation, found from the place the library was loaded from.
  for (std::string& d : installedSettingsDirectories(
           platform::modulePathOf(reinterpret_cast<const void*>(&locateProfileFile)),
           RAZUD_LIBDIR_DEPTH, RAZUD_SETTINGS_DIR)) {
    dirs.push_back(std::move(d));
  }
#endif
  for (std::string& d : platform::searchPathDirectories()) dirs.push_back(std::move(d));
  for (const std::string& d : dirs) {
    std::string candidate = platform::joinPath(d, name);
    if (platform::fileExists(candidate)) return candidate;
  }
  // No folder had the file, so this path names one that was not found; a caller that needs a real
  // file must test for it, as RzUseSettingsFile does.
  return platform::joinPath(platform::currentDirectory(), name);
}

}  // namespace razud::core

char* GetIniFile(const char* fileName, int size, char* path) try {
  if (path == nullptr || size <= 0) return path;
  std::string full = fileName != nullptr ? razud::core::locateProfileFile(fileName) : std::string();
  // One byte is kept for the terminator. A longer path is cut with no sign to the caller, and a
  // null file name yields an empty string.
  size_t n = std::min(full.size(), static_cast<size_t>(size) - 1);
  std::memcpy(path, full.data(), n);
  path[n] = '\0';
  return path;
} catch (...) {
  return nullptr;
}

void* GetDataAddress(void* pointer, int32_t) { return pointer; }

RzStatus RzUseSettingsFile(const char* fileName) try {
  using namespace razud;
  if (fileName == nullptr) return code::kNullArgument;
  std::string path = core::locateProfileFile(fileName);
  if (!platform::fileExists(path)) return 10000 + 2;  // no such file
  {
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    for (const core::LinkEntry& e : core::linkTable()) {
      // An entry still being opened counts as busy too, since only kLinkFree passes. The lock's
      // block ends before the re-initialisation because clearLinkTable takes the same mutex, which
      // one thread cannot lock twice.
      if (e.state != core::kLinkFree) return code::kLinkBusy;
    }
  }
  core::runKernelCleanupStage(core::CleanupStage::kSockets);
  core::reinitialise(path);
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}

size_t MyGetPrivateProfileString(uint16_t, const void*, const char* section, const char* key,
                                 const char* def, char* buffer, size_t size, const char* file) {
  if (key != nullptr && key[0] == '\0') key = nullptr;
  return razud::platform::getProfileString(section, key, def, buffer, size, file);
}
