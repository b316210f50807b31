/*
 * Answers questions about the running system: where modules and files lie, how much physical
 * memory is free, and which directories Windows uses. Each function asks the system afresh and
 * keeps no state. Paths go through a fixed buffer of MAX_PATH + 1 bytes, and a failed or overlong
 * answer becomes an empty string.
 */
#include "platform/system_info.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/filesystem.h"

namespace razud::platform {
namespace {

std::string moduleFileName(HMODULE module) {
  char buf[MAX_PATH + 1];
  DWORD n = ::GetModuleFileNameA(module, buf, sizeof buf);
  // A truncated path is reported as the full buffer size, so n == sizeof buf counts as failure
  // too.
  if (n == 0 || n >= sizeof buf) return {};
  return std::string(buf, n);
}

}  // namespace

// The loader names modules by file name, ".DLL" understood.
std::string loadedModulePath(const std::string& moduleName) {
  if (moduleName.empty()) return {};
  // This takes no reference on the module, so there is no handle to release.
  HMODULE module = ::GetModuleHandleA(moduleName.c_str());
  return module != nullptr ? moduleFileName(module) : std::string();
}

// The system's search for a file (the application's directory, the current directory, the
// system and Windows directories, then PATH).
std::string findModuleFile(const std::string& fileName) {
  if (fileName.empty()) return {};
  if (fileName.find_first_of("\\/") != std::string::npos) {
    return fileExists(fileName) ? fileName : std::string();
  }
  char buf[MAX_PATH + 1];
  DWORD n = ::SearchPathA(nullptr, fileName.c_str(), nullptr, sizeof buf, buf, nullptr);
  if (n == 0 || n >= sizeof buf) return {};
  return std::string(buf, n);
}

uint64_t freeMemoryKb() {
  MEMORYSTATUSEX status{};
  // The system rejects the structure unless its size is set before the call.
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys / 1024;
}

// Gives the Windows directory itself; systemLibraryDirectory gives the system directory.
std::string systemDirectory() {
  char buf[MAX_PATH + 1];
  UINT n = ::GetWindowsDirectoryA(buf, sizeof buf);
  return n == 0 || n >= sizeof buf ? std::string() : std::string(buf, n);
}

std::string systemLibraryDirectory() {
  char buf[MAX_PATH + 1];
  UINT n = ::GetSystemDirectoryA(buf, sizeof buf);
  return n == 0 || n >= sizeof buf ? std::string() : std::string(buf, n);
}

}  // namespace razud::platform
