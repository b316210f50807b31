// Relational request blocks against one session of the database service over a small database
// with a few rows: the first byte picks the wire code, the rest is the block. The input's first
// request connects and opens a cursor when the block asks for it, so that later ones reach the
// statement, fetch and change paths with ids that exist.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/host_fuzz_world.h"
#include "wire/byte_codec.h"

namespace {

constexpr uint16_t kCodes[] = {4000, 4005, 4010, 4020, 4025, 4030, 4040, 4050, 4055, 4060,
                               4070, 4080, 4090, 4100, 4110, 4120, 4130, 4134, 4200, 4220,
                               4230, 4240, 4250, 4260, 4270, 4280, 4290, 4300, 4310, 4320,
                               4330, 4340, 4360, 4370};

// The service with a connection (id 1) with write access and a cursor (id 1) on it.
struct World {
  HostFuzzWorld host{"relational", [](razud::host::HostConfig& c) {
                       c.filesDir = c.dataDir + "/files";
                       std::filesystem::create_directory(c.filesDir);
                       c.maxResultRows = 1000;
                     }};
  World() {
    call(4010, request({}, {"F", "WRITE", "", ""}));
    call(4100, {1, 0, 0, 0, ';'});
    call(4005, request({1}, {"", "", "INSERT INTO M VALUES ('AB', 'RED CHAIR')"}));
    call(4005, request({1}, {"", "", "INSERT INTO D (K, Q, N) VALUES ('AB', 3, 'RED')"}));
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
    if (host.call(code, request.data(), request.size()) < 92) __builtin_trap();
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
