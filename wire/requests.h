// Layouts of the requests that the server answers itself, outside the database service: the
// user check and the host parameter request. Both sides build and parse them from these.
#pragma once

#include <cstddef>

namespace razud::wire {

// User check request (kWireCheckUser), 36 bytes filled with blanks first.
inline constexpr size_t kUserCheckSize = 36;
inline constexpr size_t kUserCheckUserLength = 0;      // signed 16-bit, 0 to 16
inline constexpr size_t kUserCheckPasswordLength = 2;  // signed 16-bit, 0 to 16
inline constexpr size_t kUserCheckUser = 4;            // 16 bytes
inline constexpr size_t kUserCheckPassword = 20;       // 16 bytes
inline constexpr size_t kUserCheckField = 16;
// Its reply: the result (kUser*) in the condition word, the message length in the length word,
// the message text from kReplyData.

// Host parameter request (kWireSetHostParm): the base field, the parameter number, then the
// value followed by one NUL that is not part of it.
inline constexpr size_t kHostParmFixed = 130;
inline constexpr size_t kHostParmBase = 0;      // 128 bytes
inline constexpr size_t kHostParmNumber = 128;  // signed 16-bit, one of kParm*
inline constexpr size_t kHostParmValue = 130;

// The base field at the start of most database requests: two identifier bytes, then the name.
inline constexpr size_t kBaseFieldSize = 128;
inline constexpr size_t kBaseIdentifier = 0;  // 16-bit base identifier returned by the open
inline constexpr size_t kBaseName = 2;        // up to 126 bytes by the name rule

}  // namespace razud::wire
