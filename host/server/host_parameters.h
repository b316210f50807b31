// Host parameter requests (kWireSetHostParm): host commands, the host information block, the
// session text, files in FilesDir and user exits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/byte_codec.h"
#include "host/server/server_context.h"

namespace razud::host {


inline constexpr size_t kMaxSessionText = 80;

// Answers one host parameter request into reply (status area first).
void handleHostParameter(ServerContext& context, SessionInfo& session, const uint8_t* request,
                         size_t length, ByteWriter& reply);

}  // namespace razud::host
