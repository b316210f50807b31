#include "platform/win32/loader_notifications.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> ending{false};

}  // namespace

bool razud::platform::win32::processEnding() { return ending.load(std::memory_order_relaxed); }

// The runtime calls this before it runs the DLL's destructors (the kernel's detach). A process
// detach with a non-null reserved argument means the process is ending: libraries are then
// left for the system to unload, as FreeLibrary inside the loader's lock is not safe.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    ending.store(true, std::memory_order_relaxed);
  }
  return TRUE;
}
