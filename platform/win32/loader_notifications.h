// What the loader told the kernel's DLL about its own unloading.
#pragma once

namespace razud::platform::win32 {

// True once the loader has said that the process is ending (a process detach with a non-null
// reserved argument): the kernel's clean-up then runs inside the loader's lock while the
// process goes away, and must not unload other libraries.
bool processEnding();

}  // namespace razud::platform::win32
