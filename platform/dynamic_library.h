// Loading shared libraries at run time and binding their functions by name.
#pragma once

#include <string>

namespace razud::platform {

using LibraryHandle = void*;

// Loads a library by file name (searched as the dynamic loader searches) or by path; null on
// failure, with the reason in lastLibraryError().
LibraryHandle loadLibrary(const std::string& name);
void* librarySymbol(LibraryHandle library, const char* name);
void freeLibrary(LibraryHandle library);
std::string lastLibraryError();

}  // namespace razud::platform
