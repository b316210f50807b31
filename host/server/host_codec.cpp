/*
 * Builds and reads the fixed-layout blocks that the server handles itself. The encoders start from
 * zeroed bytes and put fields at named offsets, so whatever is not set goes out as zero. The
 * parsers check the block's length before reading a field and return nothing when it is too short.
 * A parsed user check holds copies, while a parsed host parameter points into the request.
 */
#include "host/server/host_codec.h"

#include <algorithm>
#include <cstring>

#include "wire/frame.h"
#include "wire/status_area.h"
#include "wire/protocol.h"
#include "wire/requests.h"

namespace razud::host {

void writeStatusArea(ByteWriter& reply, int16_t condition, uint16_t lengthWord,
                     int16_t secondary) {
  // The fill has to come first: it covers the whole area, the three fields below included.
  reply.fill(0, wire::kStatusAreaSize, 0)
      .putLe16(wire::kStatusCondition, static_cast<uint16_t>(condition))
      .putLe16(wire::kStatusLengthWord, lengthWord)
      .putLe16(wire::kStatusSecondary, static_cast<uint16_t>(secondary));
}

std::array<uint8_t, wire::kHeaderSize> greetingAnswer(bool refuse) {
  wire::MessageHeader header;
  header.messageClass = refuse ? wire::kClassRefused : wire::kClassApi;
  header.fixed = wire::kFixedApi;
  std::array<uint8_t, wire::kHeaderSize> out{};
  wire::encodeHeader(header, out.data());
  return out;
}

bool isGreeting(const uint8_t header[wire::kHeaderSize]) {
  wire::MessageHeader h = wire::decodeHeader(header);
  return h.dataLength == 0 && h.messageClass == wire::kClassApi;
}

std::array<uint8_t, wire::kServerStatusSize> encodeServerStatus(const ServerStatus& s) {
  std::array<uint8_t, wire::kServerStatusSize> out{};
  uint16_t flags = 0;
  if (s.requireLogon) flags |= wire::kServerFlagLogon;
  if (s.scramble) flags |= wire::kServerFlagScramble;
  if (s.showMessage53) flags |= wire::kServerFlagMessage53;
  ByteWriter w(out.data(), out.size());
  w.putLe16(wire::kServerStatusOrderMark, 1)
      .putLe16(wire::kServerStatusState, 0)
      .putLe16(wire::kServerStatusVersion, static_cast<uint16_t>(s.version))
      .putLe16(wire::kServerStatusHostType, static_cast<uint16_t>(s.hostType))
      .putLe16(wire::kServerStatusPort, s.port)
      .putLe16(wire::kServerStatusFlags, flags);
  return out;
}

namespace {
// A terminated text in a field of width bytes: cut to width - 1 so the NUL always fits.
void putText(ByteWriter& w, size_t offset, size_t width, std::string_view text) {
  // No NUL is written here; it comes from the zeroed block. In a field of 16, a text of 20
  // characters keeps 15 and the last byte stays zero. The width must be at least 1, since width -
  // 1 is unsigned.
  w.putBytes(offset, text.data(), std::min(text.size(), width - 1));
}
}  // namespace

std::array<uint8_t, wire::kHostInfoSize> encodeHostInfo(const HostInfo& info) {
  std::array<uint8_t, wire::kHostInfoSize> out{};
  ByteWriter w(out.data(), out.size());
  w.putLe16(wire::kHostInfoServerVersion, info.serverVersion);
  putText(w, wire::kHostInfoServerName, wire::kHostInfoNameWidth, info.serverName);
  putText(w, wire::kHostInfoServerText, wire::kHostInfoTextWidth, info.serverText);
  w.putLe16(wire::kHostInfoEngineVersion, info.engineVersion);
  putText(w, wire::kHostInfoEngineName, wire::kHostInfoNameWidth, info.engineName);
  putText(w, wire::kHostInfoEngineText, wire::kHostInfoTextWidth, info.engineText);
  w.putLe16(wire::kHostInfoConnection, static_cast<uint16_t>(info.connectionNumber));
  return out;
}

std::optional<UserCheckRequest> parseUserCheck(const uint8_t* block, size_t length) {
  if (length < wire::kUserCheckSize) return std::nullopt;
  ByteReader r(block, length);
  int16_t u = r.le16s(wire::kUserCheckUserLength);
  int16_t p = r.le16s(wire::kUserCheckPasswordLength);
  // The lengths are signed on the wire, and a negative one would turn into a huge size_t in the
  // assigns below. 0 and 16 pass; -1 and 17 do not.
  if (u < 0 || u > static_cast<int16_t>(wire::kUserCheckField) || p < 0 ||
      p > static_cast<int16_t>(wire::kUserCheckField)) {
    return std::nullopt;
  }
  UserCheckRequest req;
  req.user.assign(reinterpret_cast<const char*>(block + wire::kUserCheckUser), static_cast<size_t>(u));
  // Padding is dropped, so "ANNA  " and "ANNA" are the same user, and a name of blanks alone
  // becomes empty.
  while (!req.user.empty() && (req.user.back() == ' ' || req.user.back() == '\0')) {
    req.user.pop_back();
  }
  req.password.assign(reinterpret_cast<const char*>(block + wire::kUserCheckPassword), static_cast<size_t>(p));
  return req;
}

void writeUserCheckReply(ByteWriter& reply, int16_t result, std::string_view message) {
  // The length word counts the message alone, without a terminating NUL.
  writeStatusArea(reply, result, static_cast<uint16_t>(message.size()));
  reply.putBytes(wire::kReplyData, message.data(), message.size());
}

std::optional<HostParmRequest> parseHostParm(const uint8_t* block, size_t length) {
  if (length < wire::kHostParmFixed) return std::nullopt;
  HostParmRequest req;
  req.parameter = static_cast<int16_t>(loadLe16(block + wire::kHostParmNumber));
  // Points into the caller's block, which must stay alive and unchanged while the request is in
  // use.
  req.value = block + wire::kHostParmValue;
  req.valueLength = length - wire::kHostParmValue;
  // Just one NUL comes off: of "ab" with two NULs, three bytes remain. The length test keeps an
  // empty value from wrapping below zero.
  if (req.valueLength > 0 && req.value[req.valueLength - 1] == '\0') --req.valueLength;
  return req;
}

}  // namespace razud::host
