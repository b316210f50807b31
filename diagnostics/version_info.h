// Version blocks: the kernel's own, compiled into the library, and the one of any module file
// built with the same block.
#pragma once

#include <string>
#include <string_view>

namespace razud::diagnostics {

struct VersionStrings {
  std::string fileVersion;
  std::string fileDescription;
  std::string productVersion;
  std::string productDescription;
  std::string legalCopyright;
};

// The strings of the version block compiled into this kernel.
const VersionStrings& kernelVersion();

// Looks for a version block in the bytes of a module file and reads its strings (each at most
// 255 characters). False when the bytes hold no well-formed block.
bool findVersionBlock(std::string_view bytes, VersionStrings* out);

}  // namespace razud::diagnostics
