// Host parameters and the user check, as the Network Access family uses them while it opens a
// link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "razud32/common.h"

namespace razud::database {

// ra_SetHostParm with the data copied into result bounded by resultCapacity bytes (data the
// host sends beyond it is not copied).
uint32_t setHostParameter(const RzLink* link, const char* base, int16_t parameter,
                          uint16_t valueLength, const void* value, void* result,
                          size_t resultCapacity);

inline constexpr size_t kUserExitValueSize = 4096;  // work area of a user exit value

}  // namespace razud::database

// The user check exchange: user name and password (each at most 16 bytes) are sent; the host's
// message text (m bytes, *messageLength = m) is copied into message, at most messageCapacity
// bytes. 0 accepted; 101, 102, 103, 104 refused (host results 1, 3, 6, other); 43 when message
// cannot take the text; the frame's codes. The refusals are not recorded.
uint32_t ra_CheckUser(const RzLink* link, const int16_t* userLength, const char* user,
                      const int16_t* passwordLength, const char* password, uint16_t* messageLength,
                      char* message, size_t messageCapacity);
