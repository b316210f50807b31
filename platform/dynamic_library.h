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

// True once the loader has said that the process is ending and runs the kernel's clean-up
// inside its lock (Windows, a process detach): the libraries the kernel loaded were told of the
// end before the kernel, so nothing may be called in them or unloaded any more; the system
// closes and frees what they hold. Never true elsewhere, where the clean-up at exit is an
// ordinary call.
bool processEnding();

// The window that is active for the calling thread (the owner of a form a library shows), or
// null where the platform has no windows.
void* activeWindow();

}  // namespace razud::platform
