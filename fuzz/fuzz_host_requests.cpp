// Feeds raw request blocks to the host's dispatcher and, through it, to the database service
// over a small sample database. The input is a sequence of requests, each a 16-bit wire code,
// a 16-bit block length and the block (a length beyond the input takes what is left), all run
// on one session, so that an open can be followed by reads and changes. The first byte's low
// bit picks a server that requires a logon. Host file operations point at a directory that
// does not exist, so nothing is written outside the scratch database.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "wire/protocol.h"
#include "host/request_handler.h"
#include "host/server/dispatcher.h"
#include "host/server/host_codec.h"
#include "host/store/tools.h"
#include "platform/testing/test_system.h"

namespace {

using namespace razud::host;

struct World {
  HostConfig config;
  Logger logger{[](std::string_view) {}};
  std::unique_ptr<ServerContext> context;
  std::unique_ptr<DatabaseService> service;

  explicit World(bool logon) {
    config.dataDir = razud::testing::makeUniqueFolder("/tmp/razud_fuzz_host_");
    if (config.dataDir.empty()) __builtin_trap();
    std::string error;
    store::writeSampleDatabase(config.dataDir, 20, 10, 40, &error);
    config.requireLogon = logon;
    config.filesDir = "/nonexistent/razud-fuzz-files";
    config.logDir = config.filesDir;
    config.lockTimeoutMs = 0;
    // No users: every user check is answered without running the (deliberately slow)
    // password hash, which would starve the fuzzer.
    config.userExits["T"] = "{TEXT}{DATA}{USER}{CONNECTION}{{";
    context = std::make_unique<ServerContext>(config, logger);
    context->hostInfo = defaultHostInfo();
    service = makeDatabaseService(config);
  }
  ~World() {
    service.reset();
    std::error_code ignored;
    std::filesystem::remove_all(config.dataDir, ignored);
  }
};

constexpr int kMaxRequestsPerInput = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World open(false);
  static World gated(true);
  if (size < 2) return 0;
  World& world = (data[0] & 1) ? gated : open;
  static std::vector<uint8_t> reply(razud::wire::kMaxReplyLength);

  SessionInfo session;
  session.connectionNumber = 1;
  std::unique_ptr<RequestHandler> handler = world.service->newSession(session);
  Dispatcher dispatcher(*world.context, session, handler.get());
  size_t at = 0;
  for (int n = 0; n < kMaxRequestsPerInput && size - at >= 4; ++n) {
    uint16_t wireCode = razud::loadLe16(data + at);
    size_t length = razud::loadLe16(data + at + 2);
    at += 4;
    if (length > size - at) length = size - at;
    // Each block in a buffer of its own size so that a read past it is caught.
    std::vector<uint8_t> block(data + at, data + at + length);
    at += length;
    DispatchResult result =
        dispatcher.dispatch(wireCode, block.data(), block.size(), reply.data(), reply.size());
    if (result.replyLength > reply.size()) __builtin_trap();
    if (result.close) break;
  }
  return 0;
}
