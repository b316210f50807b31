// The trace sink every trace line of the kernel goes to. It discards its input; tests and the
// spy program may observe it through setTraceObserver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace razud::diagnostics {

void traceSink(int level, const char* format, std::string_view text);

using TraceObserver = void (*)(std::string_view line);
void setTraceObserver(TraceObserver observer);

// The lines of a hex dump of data (heading first), 81 characters each after the heading.
std::vector<std::string> hexDumpLines(const unsigned char* data, size_t length);

}  // namespace razud::diagnostics
