// A scripted host that answers record reads with the request's own mode as condition word, so
// that each call can tell its own reply from any other, and the reads that go to it.
#pragma once

#include <chrono>
#include <cstdint>

#include "razud32/database.h"
#include "tests/support/wire_fixture.h"
#include "tests/transport/host_info.h"
#include "wire/byte_codec.h"

namespace razud::testing {

inline constexpr uint16_t kWireGetRec = 1070;

// The reply to r (the mode at request offset 192), delayMs late when not 0.
inline Reply echoMode(const RecordedRequest& r, uint32_t delayMs = 0) {
  if (r.header.wireCode != kWireGetRec) return parameterReply(0, hostInfoBlock(HostInfo{}));
  Reply reply = Reply::status(static_cast<int16_t>(loadLe16(r.data.data() + 192)));
  if (delayMs != 0) {
    reply.fault = Fault::kSlowReply;
    reply.delayMs = delayMs;
  }
  return reply;
}

// A record read in mode on link.
inline uint32_t readRecord(RzLink* link, int16_t mode, int16_t* status) {
  static char base[] = "  SALES;";
  // Modes other than 1 to 8 read the data set argument as a 64-byte field.
  static char dataset[64] = "S;";
  static const uint16_t zeroLength = 0;
  char record[64];
  return ra_GetDBRec(link, base, dataset, &mode, status, "@;", record, &zeroLength, "");
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace razud::testing
