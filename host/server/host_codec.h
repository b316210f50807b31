// The host side of the wire: greeting answer, server status block, status areas, host
// information block and the request layouts the server itself handles (user check, host
// parameters).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/byte_codec.h"
#include "wire/conditions.h"
#include "wire/protocol.h"
#include "wire/requests.h"
#include "wire/status_area.h"

namespace razud::host {

// Writes a 42-byte status area at the start of the reply: condition, length word, secondary
// code, the rest zero.
void writeStatusArea(ByteWriter& reply, int16_t condition, uint16_t lengthWord = 0,
                     int16_t secondary = 0);

// The answer to the greeting: a header with data length 0, class 0 (or 5 to refuse), fixed 1.
std::array<uint8_t, wire::kHeaderSize> greetingAnswer(bool refuse);
// True when the 12 bytes are a sound greeting: data length 0, class 0.
bool isGreeting(const uint8_t header[wire::kHeaderSize]);

struct ServerStatus {
  int16_t version = wire::kDefaultServerVersion;
  int16_t hostType = 1;
  uint16_t port = 0;
  bool requireLogon = false;
  bool scramble = false;
  bool showMessage53 = false;
};
std::array<uint8_t, wire::kServerStatusSize> encodeServerStatus(const ServerStatus& status);

// Host information block (reply data of host parameter 3).
struct HostInfo {
  uint16_t serverVersion = 10000;       // 1.00.00
  std::string serverName = "razud-host";
  std::string serverText;               // the process id
  uint16_t engineVersion = 10000;
  std::string engineName;
  std::string engineText;
  int16_t connectionNumber = 0;
};
std::array<uint8_t, wire::kHostInfoSize> encodeHostInfo(const HostInfo& info);

// User check request (wire/requests.h).
struct UserCheckRequest {
  std::string user;      // as sent, trailing blanks removed
  std::string password;  // exactly the bytes sent
};
// Nothing when the block is shorter than 36 bytes or a length is outside 0 to 16.
std::optional<UserCheckRequest> parseUserCheck(const uint8_t* block, size_t length);

// User check reply: the result as condition word, the message length as length word, the
// message as data.
void writeUserCheckReply(ByteWriter& reply, int16_t result, std::string_view message);

// Host parameter request (wire/requests.h); the client appends one NUL, which is not part of
// the value.
struct HostParmRequest {
  int16_t parameter = 0;
  const uint8_t* value = nullptr;
  size_t valueLength = 0;
};
std::optional<HostParmRequest> parseHostParm(const uint8_t* block, size_t length);

}  // namespace razud::host
