// Stand-in socket functions for the fuzz targets of reply handling: link 0 is attached to a
// fake host whose replies are whatever bytes the target serves, handed to the kernel's
// receives in order; sends are taken whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transport/connection.h"
#include "transport/socket_binding.h"

namespace razud::fuzz {

struct FakeReply {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  bool inPieces = false;  // now and then only 3 bytes arrive, as a network delivers them
};

inline FakeReply& fakeReply() {
  static FakeReply reply;
  return reply;
}

// What the host answers from now on (the bytes must stay valid while the call runs).
inline void serveReply(const uint8_t* data, size_t size, bool inPieces) {
  fakeReply() = FakeReply{data, size, 0, inPieces};
}

namespace fake {
inline int close(RzSocket) { return 0; }
inline int connect(RzSocket, const void*, int) { return 0; }
inline uint16_t swap(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline int recv(RzSocket, char* buffer, int length, int) {
  FakeReply& r = fakeReply();
  size_t n = r.size - r.position < static_cast<size_t>(length) ? r.size - r.position : static_cast<size_t>(length);
  if (r.inPieces && n > 3 && (r.position % 7) == 3) n = 3;
  if (n != 0) std::memcpy(buffer, r.data + r.position, n);
  r.position += n;
  return static_cast<int>(n);
}
inline int send(RzSocket, const char*, int length, int) { return length; }
inline RzSocket socket(int, int, int) { return 7; }
inline int cleanup() { return 0; }
inline int lastError() { return 10054; }
inline int startup(uint16_t v, RzWsaData* d) {
  d->wVersion = v;
  d->wHighVersion = v;
  return 0;
}
}  // namespace fake

// Binds the stand-ins and attaches link 0 to the fake host, once per process.
inline void attachFakeHost() {
  static bool done = false;
  if (done) return;
  done = true;
  transport::SocketFunctions f;
  f.closesocket = fake::close;
  f.connect = fake::connect;
  f.htons = fake::swap;
  f.ntohs = fake::swap;
  f.recv = fake::recv;
  f.send = fake::send;
  f.socket = fake::socket;
  f.WSACleanup = fake::cleanup;
  f.WSAGetLastError = fake::lastError;
  f.WSAStartup = fake::startup;
  transport::testing::setSocketFunctions(&f);
  uint8_t status[12] = {1, 0, 0, 0, 0x68, 0x76, 1, 0, 0, 0, 0, 0};
  transport::testing::attachConnectedSocket(0, 7, status);
}

}  // namespace razud::fuzz
