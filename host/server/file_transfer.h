// File transfer on a session's connection (a header of message class 2): a 130-byte transfer
// request, then 20-byte control blocks, each optionally followed by file data (the layouts are
// in wire/file_transfer.h). Host files live in FilesDir.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/connection_io.h"
#include "host/server/server_context.h"
#include "wire/file_transfer.h"
#include "wire/frame.h"

namespace razud::host {

// Runs one transfer after its header has been read. Returns false when the connection must end
// (the peer broke the dialogue or the connection failed).
bool runFileTransfer(ServerContext& context, SessionInfo& session, ConnectionIo& io,
                     const wire::MessageHeader& header);

}  // namespace razud::host
