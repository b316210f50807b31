#include "platform/sockets_library.h"

namespace razud::platform {

// The default name is the 16-bit sockets library, which a 32-bit process cannot load; the
// system's 32-bit Windows Sockets 1.1 library exports the same functions.
std::string defaultSocketsLibraryFile() { return "WSOCK32.DLL"; }

void* builtInSocketSymbol(const char*) { return nullptr; }

}  // namespace razud::platform
