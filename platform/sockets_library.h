// What the default sockets library name of the Winsock section stands for on this platform.
#pragma once

#include <string>

namespace razud::platform {

// The file to load when the settings name the default library ("WINSOCK.DLL"), or empty when
// the platform's built-in binding serves that name instead (builtInSocketSymbol).
std::string defaultSocketsLibraryFile();

// A function of the built-in binding by its Windows Sockets name, or null (unknown name, or no
// built-in binding on this platform).
void* builtInSocketSymbol(const char* name);

}  // namespace razud::platform
