// Reply handling of the exchange: the bytes of a fake host's reply (header and data) are served
// to WSOCK_SendHostMsg through stand-in socket functions. Whatever they say, the exchange must
// not write past the caller's reply buffer or read past what arrived.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/link_table.h"
#include "fuzz/fake_host_sockets.h"
#include "core/status_codes.h"
#include "transport/connection.h"
#include "transport/exchange.h"
#include "transport/socket_binding.h"
#include "wire/codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  razud::fuzz::attachFakeHost();
  if (size < 3) return 0;
  razud::core::LinkEntry* e = razud::core::linkEntry(0);
  e->serverStatus[10] = data[0] & 0x02;  // scrambling on or off
  e->outOfStep = false;                   // each input starts on a connection in step
  size_t limit = (static_cast<size_t>(data[1]) << 8 | data[2]) + 1;
  razud::fuzz::serveReply(data + 3, size - 3, /*inPieces=*/true);
  // The caller's reply buffer is exactly limit bytes, so any overrun is caught.
  std::vector<uint8_t> reply(limit);
  RzLink link{0, 0};
  uint8_t* request = e->send.data.get();
  std::memset(request, 'r', 16);
  size_t got = 0;
  uint32_t rc = na_SendHostMsg(e, &link, razud::wire::kWireGetDBRec, 16, request, limit, reply.data(), &got);
  if (rc == 0 && got > limit) __builtin_trap();
  return 0;
}
