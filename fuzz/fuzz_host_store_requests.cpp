// Request blocks of every database and keyword index wire code against one session of the
// database service over a small database: the first byte picks the wire code, the rest is the
// block. The session keeps its state across inputs, so sequences of calls are explored too.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/request_handler.h"
#include "host/store/database.h"
#include "host/store/schema.h"
#include "wire/codes.h"

namespace {

using namespace razud::wire;
constexpr uint16_t kCodes[] = {
    kWireOpenDB,       kWireCloseDB,        kWireFindDBSet,      kWireGetDBRec,
    kWireGetDBSet,     kWireGetDBInfo,      kWireGetDBMsg,       kWireExecDBCmd,
    kWireGetTables,    kWireGetTableColumns, kWireGetDomainKeys, kWirePutDBRec,
    kWireUpdateDBRec,  kWireDeleteDBRec,    kWireLockDB,         kWireUnlockDB,
    kWireBeginDBTrans, kWireEndDBTrans,     kWireLogControl,     kWireLogIndexChanges,
    kWireLogTransEvent, kWireOpenTransLog,  kWireFindTVNSet,     kWireGetDBSetTVN,
    kWireGetTVNDBKey,  kWireGetTVNWord,     kWireOutputTVNKey,   kWireCalcTVNSet,
    kWireGetTVNInfo};

struct World {
  razud::host::HostConfig config;
  std::unique_ptr<razud::host::DatabaseService> service;
  razud::host::SessionInfo info;
  std::unique_ptr<razud::host::RequestHandler> session;
  std::vector<uint8_t> reply = std::vector<uint8_t>(65535);

  World() {
    char pattern[] = "/tmp/razud-fuzz-store-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string error;
    auto schema = razud::host::store::parseSchema(
        "DATABASE F; ITEMS: K X4; N X12; Q I; P P8;"
        " SETS: M MANUAL ENTRIES K(KEY), N; A AUTOMATIC ENTRIES Q(KEY);"
        " D DETAIL ENTRIES K(PATH M), Q(PATH A), P, N; INDEXES: M N; D N;",
        &error);
    razud::host::store::Database::create(dir + "/F.db", *schema);
    config.dataDir = dir;
    config.filesDir = dir;
    config.logDir = dir;
    config.lockTimeoutMs = 1;
    service = razud::host::makeDatabaseService(config);
    session = service->newSession(info);
  }
  ~World() {
    session.reset();
    service.reset();
    std::error_code ec;
    std::filesystem::remove_all(config.dataDir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  uint16_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  // The request lives in a buffer of exactly its size, so any read past it is caught.
  std::vector<uint8_t> request(data + 1, data + size);
  razud::ByteWriter writer(world.reply.data(), world.reply.size());
  world.session->handle(code, request.data(), request.size(), writer);
  if (writer.size() < 42) __builtin_trap();
  return 0;
}
