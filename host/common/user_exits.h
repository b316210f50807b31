// User exits (host parameter 7): ECHO and UPPER built in, the others from [UserExits] as fixed
// texts or templates. Nothing a client sends is ever run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/host_config.h"

namespace razud::host {

// The user exit value: exit name and NUL, exit text and NUL, 16-bit data length, data.
struct UserExitCall {
  std::string_view name;
  std::string_view text;
  std::string_view data;
};
std::optional<UserExitCall> parseUserExitValue(const uint8_t* value, size_t length);

// Runs the exit. Nothing when no exit has that name (matched without regard to case).
// Templates replace {TEXT} with the exit text, {DATA} with the data, {USER} with the session's
// user and {CONNECTION} with its connection number; "{{" stands for "{".
std::optional<std::string> runUserExit(const std::map<std::string, std::string>& exits,
                                       const UserExitCall& call, const SessionInfo& session);

}  // namespace razud::host
