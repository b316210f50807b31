// A host information block as a scripted host sends it for host parameter 3.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "tests/support/wire_fixture.h"

namespace razud::testing {

struct HostInfo {
  uint16_t serverVersion = 10000;
  std::string serverText = "razud-host";
  std::string serverText2 = "4242";
  uint16_t engineVersion = 10000;
  std::string engineText = "talvorn";
  std::string engineText2 = "keyword index";
  int16_t number = 7;
};

inline std::vector<uint8_t> hostInfoBlock(const HostInfo& info) {
  std::vector<uint8_t> b(438, 0);
  storeLe16(b.data() + 4, info.serverVersion);
  std::memcpy(b.data() + 10, info.serverText.data(), std::min<size_t>(info.serverText.size(), 79));
  std::memcpy(b.data() + 90, info.serverText2.data(), std::min<size_t>(info.serverText2.size(), 63));
  storeLe16(b.data() + 158, info.engineVersion);
  std::memcpy(b.data() + 164, info.engineText.data(), std::min<size_t>(info.engineText.size(), 79));
  std::memcpy(b.data() + 244, info.engineText2.data(), std::min<size_t>(info.engineText2.size(), 63));
  storeLe16(b.data() + 436, static_cast<uint16_t>(info.number));
  return b;
}

// A host parameter reply: condition, length word = data size, the data at offset 42.
inline Reply parameterReply(int16_t condition, const std::vector<uint8_t>& data) {
  Reply r = Reply::status(condition, data);
  storeLe16(r.data.data() + 2, static_cast<uint16_t>(data.size()));
  return r;
}

}  // namespace razud::testing
