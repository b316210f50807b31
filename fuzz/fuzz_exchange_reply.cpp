// Reply handling of the exchange: the bytes of a fake host's reply (header and data) are served
// to WSOCK_SendHostMsg through stand-in socket functions. Whatever they say, the exchange must
// not write past the caller's reply buffer or read past what arrived.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/link_table.h"
#include "core/status_codes.h"
#include "transport/connection.h"
#include "transport/exchange.h"
#include "transport/socket_binding.h"
#include "wire/codes.h"

namespace {

const uint8_t* input = nullptr;
size_t inputSize = 0;
size_t inputPos = 0;

int fakeClose(RzSocket) { return 0; }
int fakeConnect(RzSocket, const void*, int) { return 0; }
uint16_t fakeSwap(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
int fakeRecv(RzSocket, char* buffer, int length, int) {
  size_t n = inputSize - inputPos < static_cast<size_t>(length) ? inputSize - inputPos : static_cast<size_t>(length);
  // Arrive in small pieces now and then, as a network delivers them.
  if (n > 3 && (inputPos % 7) == 3) n = 3;
  std::memcpy(buffer, input + inputPos, n);
  inputPos += n;
  return static_cast<int>(n);
}
int fakeSend(RzSocket, const char*, int length, int) { return length; }
RzSocket fakeSocket(int, int, int) { return 7; }
int fakeCleanup() { return 0; }
int fakeLastError() { return 10054; }
int fakeStartup(uint16_t v, RzWsaData* d) {
  d->wVersion = v;
  d->wHighVersion = v;
  return 0;
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  razud::transport::SocketFunctions f;
  f.closesocket = fakeClose;
  f.connect = fakeConnect;
  f.htons = fakeSwap;
  f.ntohs = fakeSwap;
  f.recv = fakeRecv;
  f.send = fakeSend;
  f.socket = fakeSocket;
  f.WSACleanup = fakeCleanup;
  f.WSAGetLastError = fakeLastError;
  f.WSAStartup = fakeStartup;
  razud::transport::testing::setSocketFunctions(&f);
  uint8_t status[12] = {1, 0, 0, 0, 0x68, 0x76, 1, 0, 0, 0, 0, 0};
  razud::transport::testing::attachConnectedSocket(0, 7, status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 3) return 0;
  razud::core::LinkEntry* e = razud::core::linkEntry(0);
  e->serverStatus[10] = data[0] & 0x02;  // scrambling on or off
  e->outOfStep = false;                   // each input starts on a connection in step
  size_t limit = (static_cast<size_t>(data[1]) << 8 | data[2]) + 1;
  input = data + 3;
  inputSize = size - 3;
  inputPos = 0;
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
