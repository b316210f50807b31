#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/filesystem.h"

namespace razud::platform {
namespace {
thread_local std::string lastError;
}

LibraryHandle loadLibrary(const std::string& name) {
  void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* e = ::dlerror();
    lastError = e != nullptr ? e : "cannot load library";
  }
  return h;
}

void* librarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  ::dlerror();
  return ::dlsym(library, name);
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

std::string lastLibraryError() { return lastError; }

bool processEnding() { return false; }

std::string defaultQueryLibraryFile() {
  constexpr const char* kFile = "libroduv.so";
  const std::string kernel = modulePathOf(reinterpret_cast<const void*>(&defaultQueryLibraryFile));
  const size_t slash = kernel.rfind('/');
  if (slash != std::string::npos) {
    std::string beside = kernel.substr(0, slash + 1) + kFile;
    if (fileExists(beside)) return beside;
  }
  return kFile;
}

void* activeWindow() { return nullptr; }

}  // namespace razud::platform
