// Relational request blocks against one session of the database service over a small database
// with a few rows: the first byte picks the wire code, the rest is the block. The input's first
// request connects and opens a cursor when the block asks for it, so that later ones reach the
// statement, fetch and change paths with ids that exist.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "host/request_handler.h"
#include "host/store/database.h"
#include "host/store/schema.h"

namespace {

constexpr uint16_t kCodes[] = {4000, 4005, 4010, 4020, 4025, 4030, 4040, 4050, 4055, 4060,
                               4070, 4080, 4090, 4100, 4110, 4120, 4130, 4134, 4200, 4220,
                               4230, 4240, 4250, 4260, 4270, 4280, 4290, 4300, 4310, 4320,
                               4330, 4340, 4360, 4370};

struct World {
  razud::host::HostConfig config;
  std::unique_ptr<razud::host::DatabaseService> service;
  razud::host::SessionInfo info;
  std::unique_ptr<razud::host::RequestHandler> session;
  std::vector<uint8_t> reply = std::vector<uint8_t>(65535);

  World() {
    char pattern[] = "/tmp/razud-fuzz-relational-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string error;
    auto schema = razud::host::store::parseSchema(
        "DATABASE F; ITEMS: K X4; N X12; Q I; P P8;"
        " SETS: M MANUAL ENTRIES K(KEY), N; A AUTOMATIC ENTRIES Q(KEY);"
        " D DETAIL ENTRIES K(PATH M), Q(PATH A), P, N; INDEXES: M N; D N;",
        &error);
    razud::host::store::Database::create(dir + "/F.db", *schema);
    config.dataDir = dir;
    config.filesDir = dir + "/files";
    std::filesystem::create_directory(config.filesDir);
    config.logDir = dir;
    config.maxResultRows = 1000;
    service = razud::host::makeDatabaseService(config);
    session = service->newSession(info);
    // A connection (id 1) with write access and a cursor (id 1) on it.
    call(4010, request({}, {"F", "WRITE", "", ""}));
    call(4100, {1, 0, 0, 0, ';'});
    call(4005, request({1}, {"", "", "INSERT INTO M VALUES ('AB', 'RED CHAIR')"}));
    call(4005, request({1}, {"", "", "INSERT INTO D (K, Q, N) VALUES ('AB', 3, 'RED')"}));
  }
  ~World() {
    session.reset();
    service.reset();
    std::error_code ec;
    std::filesystem::remove_all(config.dataDir, ec);
  }
  static std::vector<uint8_t> request(std::vector<uint32_t> prefix, std::vector<std::string> fields) {
    std::vector<uint8_t> b;
    for (uint32_t v : prefix) {
      uint8_t w[4];
      razud::storeLe32(w, v);
      b.insert(b.end(), w, w + 4);
    }
    b.resize(b.size() + 2 + 2 * fields.size());
    razud::storeLe16(b.data() + 4 * prefix.size(), static_cast<uint16_t>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i)
      razud::storeLe16(b.data() + 4 * prefix.size() + 2 + 2 * i,
                       static_cast<uint16_t>(fields[i].size() + 1));
    while (b.size() % 4) b.push_back(0);
    for (const std::string& f : fields) {
      b.insert(b.end(), f.begin(), f.end());
      b.push_back(0);
    }
    return b;
  }
  void call(uint16_t code, const std::vector<uint8_t>& request) {
    razud::ByteWriter writer(reply.data(), reply.size());
    session->handle(code, request.data(), request.size(), writer);
    if (writer.size() < 92) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  uint16_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  // The request lives in a buffer of exactly its size, so any read past it is caught.
  std::vector<uint8_t> request(data + 1, data + size);
  world.call(code, request);
  return 0;
}
