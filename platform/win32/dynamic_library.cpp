#include "platform/dynamic_library.h"
#include "platform/win32/loader_notifications.h"

#include <windows.h>

#include <string>

namespace razud::platform {
namespace {

thread_local std::string lastError;

std::string systemErrorText(DWORD error) {
  char text[256] = {};
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  std::string out = "error " + std::to_string(error);
  if (n > 0) out += ": " + std::string(text, n);
  return out;
}

}  // namespace

LibraryHandle loadLibrary(const std::string& name) {
  // No "cannot find the library" box from the system: a missing library is the caller's error.
  UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE h = ::LoadLibraryA(name.c_str());
  DWORD error = ::GetLastError();
  ::SetErrorMode(previous);
  if (h == nullptr) lastError = name + ": " + systemErrorText(error);
  return reinterpret_cast<LibraryHandle>(h);
}

void* librarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(LibraryHandle library) {
  // At the end of the process the kernel's clean-up runs inside the loader's lock: the system
  // unloads what is left.
  if (library != nullptr && !win32::processEnding()) ::FreeLibrary(static_cast<HMODULE>(library));
}

std::string lastLibraryError() { return lastError; }

bool processEnding() { return win32::processEnding(); }

std::string defaultQueryLibraryFile() { return "RODUV.DLL"; }

void* activeWindow() { return reinterpret_cast<void*>(::GetActiveWindow()); }

}  // namespace razud::platform
