// The module information service and the kernel's own module strings.
#pragma once

namespace razud::diagnostics {

// Fills the kernel's module strings of the shared area (file version, file description,
// product version, product description, legal copyright, full path) with GetModuleInfo on the
// kernel itself. Runs when the library is loaded; kernel initialisation may call it again.
void collectKernelModuleStrings();

}  // namespace razud::diagnostics
