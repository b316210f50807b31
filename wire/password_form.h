// The stored form of passwords in data source files: "!", two upper-case hexadecimal digits
// per byte, "~", each byte rotated left by the rotation schedule's digit for its position
// (digits 0-7, used in turn). The kernel reads the schedule from its settings file; razud-host
// writes stored forms for data source files with the default schedule.
#pragma once

#include <cstddef>

namespace razud::wire {

inline constexpr char kDefaultPasswordRotation[] = "1357246";

enum class PasswordForm { kStored, kPlain };

// Turns text (capacity bytes) into the stored form or back, in place. The stored form of n
// characters takes 2n + 3 bytes: a text whose stored form does not fit is left unchanged
// (false). Turning back leaves any text not in the stored form as it is. schedule holds only
// digits 0-7 and at least one of them.
bool convertPassword(PasswordForm to, char* text, size_t capacity, const char* schedule);

}  // namespace razud::wire
