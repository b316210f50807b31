// Feeds raw request blocks to the host's dispatcher: the first two bytes are the wire code, the
// rest is the request block. Alternates between a server that requires a logon and one that
// does not. File operations point at a directory that does not exist, so nothing is written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_codec.h"
#include "core/protocol.h"
#include "host/server/dispatcher.h"
#include "host/server/host_codec.h"
#include "host/server/password_hash.h"

namespace {

using namespace razud::host;

// Stands in for the database service: answers every request with a status area and echoes
// up to 64 bytes, reading only inside the block.
class EchoHandler : public RequestHandler {
 public:
  bool handle(uint16_t, const uint8_t* request, size_t length, razud::ByteWriter& reply) override {
    size_t n = length < 64 ? length : 64;
    writeStatusArea(reply, 0, static_cast<uint16_t>(n));
    reply.putBytes(42, request, n);
    return true;
  }
};

struct World {
  HostConfig config;
  Logger logger{[](std::string_view) {}};
  std::unique_ptr<ServerContext> context;
  World(bool logon) {
    config.requireLogon = logon;
    config.filesDir = "/nonexistent/razud-fuzz-files";
    config.dataDir = config.filesDir;
    // One iteration count at the minimum keeps each check affordable.
    config.users["FUZZ"] = makePasswordHash("pw", kMinPasswordIterations);
    config.userExits["T"] = "{TEXT}{DATA}{USER}{CONNECTION}{{";
    context = std::make_unique<ServerContext>(config, logger);
    context->hostInfo = defaultHostInfo();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World open(false);
  static World gated(true);
  if (size < 2) return 0;
  uint16_t wireCode = razud::loadLe16(data);
  World& world = (data[0] & 1) ? gated : open;
  // The block in a buffer of its own size so that any read past it is caught.
  std::vector<uint8_t> block(data + 2, data + size);
  static std::vector<uint8_t> reply(razud::protocol::kMaxReplyLength);
  SessionInfo session;
  session.connectionNumber = 1;
  EchoHandler handler;
  Dispatcher dispatcher(*world.context, session, &handler);
  DispatchResult result = dispatcher.dispatch(wireCode, block.data(), block.size(), reply.data(),
                                              reply.size());
  if (result.replyLength > reply.size()) __builtin_trap();
  return 0;
}
