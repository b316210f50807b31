// Kernel start and stop: initialisation when the library is loaded into a process, clean-up when
// it is unloaded.
#pragma once

#include <string>

namespace razud::core {

// Clean-up steps run at unload, in this order, by the layers that registered them.
enum class CleanupStage { kSearch, kDataQuery, kRelational, kSockets, kQueryLibrary, kCount };

// Registers fn to run at its stage of the clean-up (a later registration for the same stage
// replaces the earlier one).
void onKernelCleanup(CleanupStage stage, void (*fn)());

// Runs one clean-up step now (the sockets step unloads the sockets library, so that the next
// exchange binds it again with fresh Winsock settings).
void runKernelCleanupStage(CleanupStage stage);

void processAttach();
void processDetach();

// Runs the kernel initialisation again against the settings file iniPath, as a fresh process
// would see it: link table cleared and freed, General and Debug settings re-read. For tests
// and tools that embed the kernel with their own settings file.
void reinitialise(const std::string& iniPath);

}  // namespace razud::core
