// The one-line progress bar of a file transfer as the terminal shows it.
#pragma once

#include <cstdint>
#include <string>

namespace razud::platform {

// "<status>  <done>/<total> bytes  <percent>%  <rate>", cut to width columns: the percentage
// only when total is known, the rate (bytes per second over elapsedMs, in B/s, kB/s, MB/s or
// GB/s) only once some time has passed.
std::string progressLine(const std::string& status, int64_t done, int64_t total,
                         uint32_t elapsedMs, size_t width);

}  // namespace razud::platform
