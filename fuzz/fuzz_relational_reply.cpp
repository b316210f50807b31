// Reply unpacking of the relational calls: the fuzz input chooses a call and is the host's
// reply to it, served through stand-in socket functions. Every caller buffer is exactly as
// large as the call's contract says, so a copy past it is caught; after each call the link
// must be given back (no use, no buffer lock).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "fuzz/fake_host_sockets.h"
#include "razud32/relational.h"
#include "relational/internal_calls.h"
#include "relational/tables.h"
#include "transport/connection.h"
#include "wire/frame.h"
#include "transport/socket_binding.h"

namespace {

std::vector<uint8_t> stream;

// The connection (handle 1) on link 0 and its cursor (handle 1), fresh for every input.
void resetTables(uint32_t rowLength) {
  using namespace razud::relational;
  for (auto& c : connectionTable()) c.clear();
  for (auto& c : cursorTable()) c.clear();
  Connection& c = connectionTable()[0];
  c.inUse = 1;
  c.ownsLink = 1;
  c.serverId = 77;
  c.link = RzLink{0, 0};
  Cursor& k = cursorTable()[0];
  k.inUse = 1;
  k.connection = 1;
  k.serverId = 5;
  k.rowLength = rowLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  razud::fuzz::attachFakeHost();
  if (size < 3 || size > 70000) return 0;
  const uint8_t which = data[0];
  const uint32_t rowLength = data[1] % 16;
  const int32_t number = data[2] % 8;
  resetTables(rowLength);
  // The reply: a header announcing the rest of the input, then the input.
  stream.assign(12, 0);
  razud::wire::MessageHeader header;
  header.dataLength = static_cast<uint32_t>(size - 3);
  header.fixed = 1;
  razud::wire::encodeHeader(header, stream.data());
  stream.insert(stream.end(), data + 3, data + size);
  razud::fuzz::serveReply(stream.data(), stream.size(), /*inPieces=*/false);

  RzQeStatus status{};
  std::vector<uint8_t> large(65536);
  switch (which % 14) {
    case 0: {
      std::vector<uint8_t> rows(static_cast<size_t>(number) * rowLength + (rowLength == 0 ? 65536 : 0));
      qefetch(1, "", &status, number, rows.data());
      break;
    }
    case 1: qefetchkeys(1, "N", &status, number, large.data()); break;
    case 2: {
      std::vector<uint8_t> answer(static_cast<size_t>(number) + 1);
      qecommand(1, "NULL", &status, nullptr, "X", 0, answer.data(), static_cast<int32_t>(answer.size()));
      break;
    }
    case 3: {
      std::vector<uint8_t> answer(static_cast<size_t>(number) + 1);
      qeexternal(1, "", &status, nullptr, "E", "", "d", 1, answer.data(), static_cast<int32_t>(answer.size()));
      break;
    }
    case 4: {
      uint16_t count = static_cast<uint16_t>(number);
      std::vector<uint8_t> tables(size_t{count} * 36 + 1);
      qe_GetTables(1, 1, &status, 0, &count, tables.data());
      break;
    }
    case 5: {
      std::vector<char> text(256);
      std::memcpy(&status, data + 3, size - 3 < sizeof status ? size - 3 : sizeof status);
      status.code = 4711;
      status.connection = 1;
      qeerror(&status, "", text.data());
      break;
    }
    case 6: {
      int32_t cursor = 0;
      qeopencursor(1, "", &status, &cursor);
      break;
    }
    case 7: qeselect(1, "", &status, "T", "*", ""); break;
    case 8: {
      uint16_t stored = 0, character = 0;
      qe_CalcByteLengths(1, &status, "T", "@", &stored, &character);
      break;
    }
    case 9: {
      int32_t count = number;
      qe_GetDBSetTVN(1, "T", "", 0, &count, &status, "@", large.data());
      break;
    }
    case 10: {
      std::vector<uint8_t> record(104);
      qeversion(1, "", &status, "HOST", 0, record.data());
      break;
    }
    case 11: {
      std::vector<uint8_t> descriptors(static_cast<size_t>(number) * 220 + 1);
      qebind(1, "", &status, number, descriptors.data());
      break;
    }
    case 12: {
      static const int32_t codes[] = {405, 0};
      uint32_t value = 1;
      qegetinfo(1, "", &status, codes, &value, nullptr, large.data());
      break;
    }
    case 13: {
      uint16_t count = static_cast<uint16_t>(number);
      std::vector<uint8_t> keys(size_t{count} * 80 + 1);
      qe_GetDomainKeys(1, 1, &status, "T                               ", &count, keys.data());
      break;
    }
  }
  razud::core::LinkEntry* link = razud::core::linkEntry(0);
  if (link->state == razud::core::kLinkInUse && (link->useCount != 0 || link->buffersLocked != 0)) {
    __builtin_trap();
  }
  return 0;
}
