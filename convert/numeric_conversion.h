// ConvertNumeric's conversion through the decimal text alone, without the direct paths that
// compute real results from the input's value: the reference that those paths must match to
// the bit. Internal to the kernel (not exported); returns 0 or the conversion's error code.
#pragma once

#include <cstdint>

namespace razud::convert {

uint32_t convertThroughText(const char* options, const void* input, void* output);

}  // namespace razud::convert
