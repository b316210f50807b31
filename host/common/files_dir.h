// Host file names that clients give: every one stays inside FilesDir.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace razud::host {

// The client's name taken up to its first NUL, ";" or blank.
std::string_view clientFileName(std::string_view raw);

// The path inside filesDir that a client's file name stands for, or nothing when the name is
// empty, absolute, has a "." or ".." component or a backslash, or leads outside filesDir
// through a symbolic link.
std::optional<std::string> resolveClientFile(const std::string& filesDir, std::string_view name);

// Creates a new empty file with a name of its own in filesDir and returns that name (relative
// to filesDir), or nothing with errno set.
std::optional<std::string> createUniqueFile(const std::string& filesDir);

}  // namespace razud::host
