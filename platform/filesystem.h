// Files and directories as the kernel needs them.
#pragma once

#include <string>
#include <vector>

namespace razud::platform {

bool readWholeFile(const std::string& path, std::string* out);
// Writes to a temporary file beside path and renames it over path.
bool writeWholeFileAtomic(const std::string& path, const std::string& contents);
bool fileExists(const std::string& path);  // a regular file that can be opened for reading
bool removeFile(const std::string& path);
// True when something exists at path (even a file that cannot be read).
bool pathExists(const std::string& path);
std::string currentDirectory();
// dir and name joined with the system's separator (no second separator after a root).
std::string joinPath(const std::string& dir, const std::string& name);
// Where settings files common to the machine lie (searched after the current directory).
std::string systemSettingsDirectory();
std::string executableDirectory();
// Directories of the PATH environment variable, in order.
std::vector<std::string> searchPathDirectories();
// The directories of a search path list whose entries separator divides, in order, empty
// entries left out.
std::vector<std::string> splitPathList(const std::string& list, char separator);
// Full path of the shared object or executable that contains address, or empty.
std::string modulePathOf(const void* address);
// The platform's error number of the last failed call, as a standard error number.
int lastFileError();

}  // namespace razud::platform
