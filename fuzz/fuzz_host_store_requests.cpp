// Request blocks of every database and keyword index wire code against one session of the
// database service over a small database: the first byte picks the wire code, the rest is the
// block. The session keeps its state across inputs, so sequences of calls are explored too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/host_fuzz_world.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HostFuzzWorld world("store", [](razud::host::HostConfig& c) { c.lockTimeoutMs = 1; });
  if (size < 1) return 0;
  uint16_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  // The request lives in a buffer of exactly its size, so any read past it is caught.
  std::vector<uint8_t> request(data + 1, data + size);
  if (world.call(code, request.data(), request.size()) < 42) __builtin_trap();
  return 0;
}
