// The message texts of the condition words (wire/conditions.h).
#pragma once

#include <cstdint>
#include <string>

#include "wire/conditions.h"

namespace razud::host::store {

// The message text of a condition (secondary: bytes 20-21 of the status area).
std::string conditionText(int16_t condition, uint16_t secondary);

}  // namespace razud::host::store
