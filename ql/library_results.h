// Results of the library's entry points. 0 is success; the kernel reports any other n (but 1,
// which the library never returns) as 4000 + n. ql/README.md lists them.
#pragma once

#include <cstdint>

namespace razud::ql {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kProjectUnreadable = 2;  // no such project file, or it cannot be read
inline constexpr int32_t kProjectMalformed = 3;   // the file does not follow the format
inline constexpr int32_t kProjectMismatch = 4;    // a data source, table or column it names is not there
inline constexpr int32_t kBadArgument = 5;        // a null pointer or a handle of no open project
inline constexpr int32_t kNoSuchForm = 6;
inline constexpr int32_t kBadAssign = 7;          // ASSIGN is not FIELD=VALUE;... over the form's fields
inline constexpr int32_t kFieldsRefused = 8;      // the same refused answer was given again
inline constexpr int32_t kTooManyProjects = 9;    // 16 projects are open
inline constexpr int32_t kFormNotShown = 13;      // no one to show the form to (headless, no terminal)
inline constexpr int32_t kSearchFailed = 20;      // a data query call failed
inline constexpr int32_t kCancelled = 100;

}  // namespace razud::ql
