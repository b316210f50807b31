// Reads razud-host.ini into a HostConfig. Every key has a default, so a missing file section or
// key keeps the value already in the config.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_config.h"

namespace razud::host {

// Applies the settings of the profile text to config. Returns an empty text on success, or a
// one-line description of the first bad value (the config is then partly updated). Keys of
// [Server] that razud-host does not know are not errors: each gives a line in warnings
// ("line N: unknown key K in [Server] (ignored)") when warnings is given.
std::string applyHostSettings(std::string_view profileText, HostConfig& config,
                              std::vector<std::string>* warnings = nullptr);

// Reads the file and applies it; an unreadable file is an error. Warnings name the file.
std::string loadHostConfigFile(const std::string& path, HostConfig& config,
                               std::vector<std::string>* warnings = nullptr);

// Fills in what depends on other settings (FilesDir and LogDir default to DataDir) and checks
// the whole config. Returns an empty text when it is usable.
std::string finishHostConfig(HostConfig& config);

// A boolean setting: 1/yes/true/on or any nonzero number; 0/no/false/off or empty.
bool parseBoolSetting(std::string_view value, bool* out);

}  // namespace razud::host
