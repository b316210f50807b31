/*
 * Ties a temporary folder's life to an object, which holds its path from construction until the
 * destructor deletes the tree.
 */
#include "temp_folder.h"

#include <filesystem>
#include <system_error>

#include "cli_error.h"
#include "platform/tools/host_process.h"

namespace razud::cli {

TempFolder::TempFolder(const std::string& prefix) {
  std::string error;
  std::optional<std::string> made = makeTemporaryFolder(prefix, &error);
  if (!made) throw CallError("cannot create a temporary folder: " + error);
  path_ = *made;
}

TempFolder::~TempFolder() {
  if (keep_ || path_.empty()) return;
  std::error_code ec;
  // The error_code form reports a failed removal without throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace razud::cli
