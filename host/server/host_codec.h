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
#include "wire/protocol.h"

namespace razud::host {

// Condition words of the server's own answers.
inline constexpr int16_t kConditionOk = 0;
inline constexpr int16_t kConditionLogonRequired = -1;
inline constexpr int16_t kConditionBadRequest = -2;
inline constexpr int16_t kConditionNotSupported = -31;   // unknown host parameter number
inline constexpr int16_t kConditionUnknownCommand = -60;  // unknown host command
inline constexpr int16_t kConditionFileRefused = -70;     // host file name outside FilesDir
inline constexpr int16_t kConditionUnknownUserExit = 666;
inline constexpr int16_t kConditionHostError = 888;       // secondary code: the detail below

// Secondary codes of condition 888 (the same numbers as the database service's).
inline constexpr int16_t kDetailFileError = 1;
inline constexpr int16_t kDetailInternal = 3;      // an unexpected fault in the handler
inline constexpr int16_t kDetailReplyTooLong = 4;

// Wire codes the server answers itself.
inline constexpr uint16_t kWireUserCheck = 1015;
inline constexpr uint16_t kWireHostParameter = 1200;
inline constexpr uint16_t kWireMessageText = 1130;

// Status area offsets.
inline constexpr size_t kStatusCondition = 0;
inline constexpr size_t kStatusLength = 2;
inline constexpr size_t kStatusSecondary = 20;

// Writes a 42-byte status area at the start of the reply: condition, length word, secondary
// code, the rest zero.
void writeStatusArea(ByteWriter& reply, int16_t condition, uint16_t lengthWord = 0,
                     int16_t secondary = 0);

// The answer to the greeting: a header with data length 0, class 0 (or 5 to refuse), fixed 1.
std::array<uint8_t, wire::kHeaderSize> greetingAnswer(bool refuse);
// True when the 12 bytes are a sound greeting: data length 0, class 0.
bool isGreeting(const uint8_t header[wire::kHeaderSize]);

struct ServerStatus {
  int16_t version = 30312;
  int16_t hostType = 1;
  uint16_t port = 0;
  bool requireLogon = false;
  bool scramble = false;
  bool showMessage53 = false;
};
std::array<uint8_t, wire::kServerStatusSize> encodeServerStatus(const ServerStatus& status);

// Host information block (reply data of host parameter 3).
inline constexpr size_t kInfoServerVersion = 4;
inline constexpr size_t kInfoServerName = 10;      // 80 bytes, terminated
inline constexpr size_t kInfoServerText = 90;      // 64 bytes, terminated
inline constexpr size_t kInfoEngineVersion = 158;
inline constexpr size_t kInfoEngineName = 164;     // 80 bytes, terminated
inline constexpr size_t kInfoEngineText = 244;     // 64 bytes, terminated
inline constexpr size_t kInfoConnection = 436;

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

// User check request (36 bytes): name length at 0, password length at 2, name at 4 (16),
// password at 20 (16).
inline constexpr size_t kUserCheckSize = 36;
inline constexpr size_t kUserCheckField = 16;
struct UserCheckRequest {
  std::string user;      // as sent, trailing blanks removed
  std::string password;  // exactly the bytes sent
};
// Nothing when the block is shorter than 36 bytes or a length is outside 0 to 16.
std::optional<UserCheckRequest> parseUserCheck(const uint8_t* block, size_t length);

// User check reply: result at 0, message length at 2, message from 42.
void writeUserCheckReply(ByteWriter& reply, int16_t result, std::string_view message);

// Host parameter request: base argument at 0 (128), parameter at 128, the value from 130 (the
// client appends one NUL, which is not part of the value).
inline constexpr size_t kHostParmFixed = 130;
inline constexpr size_t kHostParmNumber = 128;
struct HostParmRequest {
  int16_t parameter = 0;
  const uint8_t* value = nullptr;
  size_t valueLength = 0;
};
std::optional<HostParmRequest> parseHostParm(const uint8_t* block, size_t length);

}  // namespace razud::host
