// Host parameter requests (wire code 1200): host commands, the host information block, the
// session text, files in FilesDir and user exits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/byte_codec.h"
#include "host/server/server_context.h"

namespace razud::host {

inline constexpr int16_t kParmHostCommand = 1;
inline constexpr int16_t kParmHostInfo = 3;
inline constexpr int16_t kParmSessionText = 4;
inline constexpr int16_t kParmRemoveFile = 5;
inline constexpr int16_t kParmUniqueFile = 6;
inline constexpr int16_t kParmUserExit = 7;

inline constexpr size_t kMaxSessionText = 80;

// Answers one host parameter request into reply (status area first).
void handleHostParameter(ServerContext& context, SessionInfo& session, const uint8_t* request,
                         size_t length, ByteWriter& reply);

}  // namespace razud::host
