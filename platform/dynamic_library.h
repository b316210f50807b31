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

// The file to load when the settings name the default query-language library ("RODUV.DLL"):
// on Windows that name itself; elsewhere the project's libroduv.so, beside the kernel when it
// is there, otherwise as the dynamic loader finds it.
std::string defaultQueryLibraryFile();

// The window that is active for the calling thread (the owner of a form a library shows), or
// null where the platform has no windows.
void* activeWindow();

}  // namespace razud::platform
