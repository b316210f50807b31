#include "platform/version_resource.h"

namespace razud::platform {

// Shared objects carry no version resource; the kernel's own version block is found in the
// file's bytes instead.
bool readModuleVersion(const std::string&, ModuleVersion*) { return false; }

}  // namespace razud::platform
