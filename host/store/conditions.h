// Condition words of the database service and their message texts.
#pragma once

#include <cstdint>
#include <string>

namespace razud::host::store::cond {

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kBeginOfFile = 10;
inline constexpr int16_t kEndOfFile = 11;
inline constexpr int16_t kBeyondSet = 12;
inline constexpr int16_t kEmptyEntry = 13;
inline constexpr int16_t kBeginOfChain = 14;
inline constexpr int16_t kEndOfChain = 15;
inline constexpr int16_t kSetFull = 16;
inline constexpr int16_t kNoEntry = 17;
inline constexpr int16_t kLockRefused = 20;
inline constexpr int16_t kLockTimeout = 26;
inline constexpr int16_t kKeyChange = 41;
inline constexpr int16_t kNoCoveringLock = 42;
inline constexpr int16_t kDuplicateKey = 43;
inline constexpr int16_t kHasDetails = 44;
inline constexpr int16_t kTransactionActive = 48;
inline constexpr int16_t kNoTransaction = 49;
inline constexpr int16_t kNoMaster = 107;
inline constexpr int16_t kLogonRequired = -1;
inline constexpr int16_t kBadRequest = -2;
inline constexpr int16_t kNoDatabase = -11;
inline constexpr int16_t kInUse = -12;
inline constexpr int16_t kReadOnly = -14;
inline constexpr int16_t kPassword = -21;
inline constexpr int16_t kAutomaticMaster = -23;
inline constexpr int16_t kBadMode = -31;
inline constexpr int16_t kBadItem = -52;
inline constexpr int16_t kBadSet = -53;
inline constexpr int16_t kUnknownCommand = -60;
inline constexpr int16_t kFileRefused = -70;
inline constexpr int16_t kUnknownUserExit = 666;  // answered by the server (host parameter 7)
inline constexpr int16_t kHostError = 888;
inline constexpr int16_t kStorageError = 999;

// Secondary codes of condition 888.
inline constexpr uint16_t kHostFileError = 1;
inline constexpr uint16_t kHostSchemaError = 2;
inline constexpr uint16_t kHostInternal = 3;
inline constexpr uint16_t kHostReplyTooLong = 4;

// The message text of a condition (secondary: bytes 20-21 of the status area).
std::string messageText(int16_t condition, uint16_t secondary);

}  // namespace razud::host::store::cond
