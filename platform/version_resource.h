// Version strings that a module file carries in the system's own format (the version resource
// of a Windows module).
#pragma once

#include <string>

namespace razud::platform {

struct ModuleVersion {
  std::string fileVersion;
  std::string fileDescription;
  std::string productVersion;
  std::string productDescription;
  std::string legalCopyright;
};

// Reads the strings of the module file at path (of the loaded module when one of that path is
// loaded). False when the platform has no such format or the file carries no version strings.
bool readModuleVersion(const std::string& path, ModuleVersion* out);

}  // namespace razud::platform
