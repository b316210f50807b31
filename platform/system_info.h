// What the About box and the module information service ask of the system.
#pragma once

#include <cstdint>
#include <string>

namespace razud::platform {

// Full path of a shared object loaded in this process whose file name is moduleName as the
// loader spells it (case does not matter; "NAME", "NAME.so", "libNAME.so", with version
// suffixes; a ".DLL" ending of moduleName is ignored), or empty.
std::string loadedModulePath(const std::string& moduleName);

// The file fileName: taken as given when it holds a "/", otherwise searched in the directory
// of the executable, the current directory, LD_LIBRARY_PATH, PATH and the system library
// directories. Empty when there is none. The file is not loaded.
std::string findModuleFile(const std::string& fileName);

// Memory available to new work, in kilobytes.
uint64_t freeMemoryKb();

// The system's own directory and its library directory (shown where Windows shows its
// directories).
std::string systemDirectory();
std::string systemLibraryDirectory();

}  // namespace razud::platform
