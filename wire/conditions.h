// Condition words: the host's outcome of a call in bytes 0-1 of the status area, with the
// secondary codes of bytes 20-21, the results of the user check and the host parameter
// numbers. razud-host answers with these; the kernel and razud read them by these names.
#pragma once

#include <cstdint>

namespace razud::wire::cond {

inline constexpr int16_t kOk = 0;
// Positive conditions: outcomes of the call itself.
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
// Negative conditions: the request could not be carried out.
inline constexpr int16_t kLogonRequired = -1;
inline constexpr int16_t kBadRequest = -2;
inline constexpr int16_t kNoDatabase = -11;
inline constexpr int16_t kInUse = -12;
inline constexpr int16_t kReadOnly = -14;
inline constexpr int16_t kPassword = -21;
inline constexpr int16_t kAutomaticMaster = -23;
inline constexpr int16_t kBadMode = -31;  // also: a host parameter number the server lacks
inline constexpr int16_t kBadItem = -52;
inline constexpr int16_t kBadSet = -53;
inline constexpr int16_t kUnknownCommand = -60;
inline constexpr int16_t kFileRefused = -70;  // host file name outside the files folder
// Conditions of the server itself.
inline constexpr int16_t kUnknownUserExit = 666;  // host parameter 7 names no user exit
inline constexpr int16_t kHostError = 888;        // secondary code: one of the details below
inline constexpr int16_t kStorageError = 999;     // secondary code: the storage engine's

// Secondary codes of kHostError.
inline constexpr uint16_t kHostFileError = 1;
inline constexpr uint16_t kHostSchemaError = 2;
inline constexpr uint16_t kHostInternal = 3;      // an unexpected fault in the handler
inline constexpr uint16_t kHostReplyTooLong = 4;
inline constexpr uint16_t kHostSessionLocksFull = 5;  // the session holds MaxLocksPerSession locks
inline constexpr uint16_t kHostLocksFull = 6;         // the host holds MaxLocks locks
inline constexpr uint16_t kHostStoreUnavailable = 7;  // the PostgreSQL store cannot be reached
inline constexpr uint16_t kHostStoreNotRelational = 8;  // relational calls on the PostgreSQL store

}  // namespace razud::wire::cond

namespace razud::wire {

// Results of the user check, in bytes 0-1 of its reply.
inline constexpr int16_t kUserAccepted = 5;
inline constexpr int16_t kUserUnknown = 1;
inline constexpr int16_t kUserWrongPassword = 3;
inline constexpr int16_t kUserLocked = 6;

// Host parameter numbers (the request of kWireSetHostParm).
inline constexpr int16_t kParmHostCommand = 1;
inline constexpr int16_t kParmNumber2 = 2;  // 2, 8 and 9: known to the kernel by their result only
inline constexpr int16_t kParmHostInfo = 3;
inline constexpr int16_t kParmSessionText = 4;
inline constexpr int16_t kParmRemoveFile = 5;
inline constexpr int16_t kParmUniqueFile = 6;
inline constexpr int16_t kParmUserExit = 7;
inline constexpr int16_t kParmNumber8 = 8;
inline constexpr int16_t kParmNumber9 = 9;

}  // namespace razud::wire
