#include "host/server/host_codec.h"

#include <algorithm>
#include <cstring>

#include "transport/frame.h"

namespace razud::host {

void writeStatusArea(ByteWriter& reply, int16_t condition, uint16_t lengthWord,
                     int16_t secondary) {
  reply.fill(0, protocol::kStatusAreaSize, 0)
      .putLe16(kStatusCondition, static_cast<uint16_t>(condition))
      .putLe16(kStatusLength, lengthWord)
      .putLe16(kStatusSecondary, static_cast<uint16_t>(secondary));
}

std::array<uint8_t, protocol::kHeaderSize> greetingAnswer(bool refuse) {
  transport::MessageHeader header;
  header.messageClass = refuse ? protocol::kClassRefused : protocol::kClassApi;
  header.fixed = protocol::kFixedApi;
  std::array<uint8_t, protocol::kHeaderSize> out{};
  transport::encodeHeader(header, out.data());
  return out;
}

bool isGreeting(const uint8_t header[protocol::kHeaderSize]) {
  transport::MessageHeader h = transport::decodeHeader(header);
  return h.dataLength == 0 && h.messageClass == protocol::kClassApi;
}

std::array<uint8_t, protocol::kServerStatusSize> encodeServerStatus(const ServerStatus& s) {
  std::array<uint8_t, protocol::kServerStatusSize> out{};
  uint16_t flags = 0;
  if (s.requireLogon) flags |= protocol::kServerFlagLogon;
  if (s.scramble) flags |= protocol::kServerFlagScramble;
  if (s.showMessage53) flags |= protocol::kServerFlagMessage53;
  ByteWriter w(out.data(), out.size());
  w.putLe16(protocol::kStatusOrderMark, 1)
      .putLe16(protocol::kStatusState, 0)
      .putLe16(protocol::kStatusVersion, static_cast<uint16_t>(s.version))
      .putLe16(protocol::kStatusHostType, static_cast<uint16_t>(s.hostType))
      .putLe16(protocol::kStatusPort, s.port)
      .putLe16(protocol::kStatusFlags, flags);
  return out;
}

namespace {
// A terminated text in a field of width bytes: cut to width - 1 so the NUL always fits.
void putText(ByteWriter& w, size_t offset, size_t width, std::string_view text) {
  w.putBytes(offset, text.data(), std::min(text.size(), width - 1));
}
}  // namespace

std::array<uint8_t, protocol::kHostInfoSize> encodeHostInfo(const HostInfo& info) {
  std::array<uint8_t, protocol::kHostInfoSize> out{};
  ByteWriter w(out.data(), out.size());
  w.putLe16(kInfoServerVersion, info.serverVersion);
  putText(w, kInfoServerName, 80, info.serverName);
  putText(w, kInfoServerText, 64, info.serverText);
  w.putLe16(kInfoEngineVersion, info.engineVersion);
  putText(w, kInfoEngineName, 80, info.engineName);
  putText(w, kInfoEngineText, 64, info.engineText);
  w.putLe16(kInfoConnection, static_cast<uint16_t>(info.connectionNumber));
  return out;
}

std::optional<UserCheckRequest> parseUserCheck(const uint8_t* block, size_t length) {
  if (length < kUserCheckSize) return std::nullopt;
  ByteReader r(block, length);
  int16_t u = r.le16s(0);
  int16_t p = r.le16s(2);
  if (u < 0 || u > static_cast<int16_t>(kUserCheckField) || p < 0 ||
      p > static_cast<int16_t>(kUserCheckField)) {
    return std::nullopt;
  }
  UserCheckRequest req;
  req.user.assign(reinterpret_cast<const char*>(block + 4), static_cast<size_t>(u));
  while (!req.user.empty() && (req.user.back() == ' ' || req.user.back() == '\0')) {
    req.user.pop_back();
  }
  req.password.assign(reinterpret_cast<const char*>(block + 20), static_cast<size_t>(p));
  return req;
}

void writeUserCheckReply(ByteWriter& reply, int16_t result, std::string_view message) {
  writeStatusArea(reply, result, static_cast<uint16_t>(message.size()));
  reply.putBytes(protocol::kStatusAreaSize, message.data(), message.size());
}

std::optional<HostParmRequest> parseHostParm(const uint8_t* block, size_t length) {
  if (length < kHostParmFixed) return std::nullopt;
  HostParmRequest req;
  req.parameter = static_cast<int16_t>(loadLe16(block + kHostParmNumber));
  req.value = block + kHostParmFixed;
  req.valueLength = length - kHostParmFixed;
  if (req.valueLength > 0 && req.value[req.valueLength - 1] == '\0') --req.valueLength;
  return req;
}

}  // namespace razud::host
