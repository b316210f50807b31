#include "core/lifecycle.h"

#include <array>
#include <cstring>

#include "core/api_table.h"
#include "core/link_table.h"
#include "core/settings.h"
#include "core/shared_area.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/profile.h"
#include "platform/user_interface.h"

namespace razud::core {
namespace {

std::array<void (*)(), static_cast<size_t>(CleanupStage::kCount)> cleanups{};

void clearLinkTable(uint16_t state) {
  std::lock_guard<std::mutex> lock(linkTableMutex());
  for (LinkEntry& e : linkTable()) {
    e.clear();
    e.state = state;
  }
  spareLinkEntry().clear();
}

void copyModuleString(ModuleString which, const std::string& text) {
  auto& dst = sharedArea().moduleStrings[static_cast<size_t>(which)];
  size_t n = std::min(text.size(), dst.size() - 1);
  std::memcpy(dst.data(), text.data(), n);
  dst[n] = '\0';
}

void initialise(const std::string& iniPath) {
  SharedArea& area = sharedArea();
  std::string modulePath = platform::modulePathOf(reinterpret_cast<const void*>(&initialise));
  if (!modulePath.empty()) copyModuleString(ModuleString::kFullPath, modulePath);
  setSettingsFilePath(iniPath);
  clearLinkTable(0);
  area.osVersion = platform::operatingSystemVersion();
  resetGeneralSettings();
  readGeneralSettings(iniPath);
  clearLinkTable(kLinkFree);
  // There is no 3-D controls library on this platform: nothing to register.
  for (ApiEntry& e : apiTable()) e.spyFlag = 0;
  readSpySettings(iniPath);
  platform::allowDefaultWindows(
      platform::getProfileInt(area.sectionGeneral, "Windows", 1, iniPath.c_str()) != 0);
}

}  // namespace

void onKernelCleanup(CleanupStage stage, void (*fn)()) { cleanups[static_cast<size_t>(stage)] = fn; }

void runKernelCleanupStage(CleanupStage stage) {
  if (auto fn = cleanups[static_cast<size_t>(stage)]) fn();
}

void processAttach() {
  SharedArea& area = sharedArea();
  if (area.initialised == 0) {
    initialise(locateProfileFile("RAZUD32.INI"));
    area.initialised = 1;
  }
  ++area.attachCount;
}

void processDetach() {
  SharedArea& area = sharedArea();
  if (area.attachCount > 0) --area.attachCount;
  if (area.attachCount != 0) return;
  // A process that ends with links open or libraries loaded leaves them to the system: each
  // step of the clean-up calls into the sockets library or the query-language library, which the
  // loader has told of the end already.
  if (platform::processEnding()) return;
  for (auto fn : cleanups) {
    if (fn != nullptr) fn();
  }
}

void reinitialise(const std::string& iniPath) {
  initialise(iniPath);
  sharedArea().initialised = 1;
}

}  // namespace razud::core

// The loader's attach and detach notifications.
__attribute__((constructor)) static void razudLibraryLoaded() { razud::core::processAttach(); }
__attribute__((destructor)) static void razudLibraryUnloaded() { razud::core::processDetach(); }
