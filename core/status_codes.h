// Kernel status codes of the link core, the transport and the Network Access functions.
#pragma once

#include <cstdint>

namespace razud::code {

inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kSocketError = 1;         // detail in the last socket error
inline constexpr uint32_t kNotTcp = 2;              // the link's protocol is not TCP sockets
inline constexpr uint32_t kNoFreeLink = 3;
inline constexpr uint32_t kBadLinkIndex = 4;        // out of range or not in use
inline constexpr uint32_t kRequestTooLong = 6;      // 65,536 bytes or more
inline constexpr uint32_t kNoBuffers = 9;
inline constexpr uint32_t kServerVersion = 10;
inline constexpr uint32_t kBadOptions = 11;         // database option string rejected
inline constexpr uint32_t kDialogNotShown = 13;
inline constexpr uint32_t kBadLinkHandle = 21;
inline constexpr uint32_t kLockFailed = 22;
inline constexpr uint32_t kReplyTooLong = 23;
inline constexpr uint32_t kNotOverTcp = 26;
inline constexpr uint32_t kNoSocketsLibrary = 27;
inline constexpr uint32_t kMissingSocketsFunction = 28;
inline constexpr uint32_t kSocketsVersion = 29;
inline constexpr uint32_t kConnectionClosed = 30;
inline constexpr uint32_t kShortSend = 31;
inline constexpr uint32_t kServerStatus1 = 33;
inline constexpr uint32_t kServerStatus2 = 34;
inline constexpr uint32_t kReconnectFailed = 35;
inline constexpr uint32_t kLinkBusy = 36;
inline constexpr uint32_t kLocalFile = 38;
inline constexpr uint32_t kBuffersLocked = 42;
inline constexpr uint32_t kNotWritable = 43;
inline constexpr uint32_t kServerStatus3 = 46;
inline constexpr uint32_t kServerStatusOther = 47;
inline constexpr uint32_t kNoHostAddress = 49;
inline constexpr uint32_t kNoPort = 50;
inline constexpr uint32_t kNoHostName = 51;
inline constexpr uint32_t kNoPortId = 52;
inline constexpr uint32_t kServerMessage = 53;
inline constexpr uint32_t kNullArgument = 57;
inline constexpr uint32_t kRefused = 58;
inline constexpr uint32_t kDebugForm = 59;
inline constexpr uint32_t kCancelled = 100;

// Database family codes of the host user check and the user exit.
inline constexpr uint32_t kUserExitRefused = 56;     // the host knows no such user exit
inline constexpr uint32_t kUserUnknown = 101;        // user check refused: unknown user
inline constexpr uint32_t kUserWrongPassword = 102;  // user check refused: wrong password
inline constexpr uint32_t kUserLocked = 103;         // user check refused: account locked
inline constexpr uint32_t kUserRefused = 104;        // user check refused for another reason
inline constexpr uint32_t kLogonFailed = 105;        // three user checks refused

}  // namespace razud::code
