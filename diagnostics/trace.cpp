#include "diagnostics/trace.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "razud32/diagnostics.h"

namespace razud::diagnostics {
namespace {
std::atomic<TraceObserver> observer{nullptr};
std::atomic<RzWindow> spyWindow{nullptr};

constexpr const char* kHeading =
    "Displacement -----------------  Hex Codes  ----------------- --ASCII Values--";
constexpr size_t kLineWidth = 81;
}  // namespace

void traceSink(int, const char*, std::string_view text) {
  if (TraceObserver o = observer.load()) o(text);
}

void setTraceObserver(TraceObserver o) { observer.store(o); }

std::vector<std::string> hexDumpLines(const unsigned char* data, size_t length) {
  std::vector<std::string> lines;
  lines.emplace_back(kHeading);
  for (size_t offset = 0; offset < length; offset += 16) {
    std::string line(kLineWidth, ' ');
    char head[16];
    std::snprintf(head, sizeof head, "%05u(%04x): ", static_cast<unsigned>(offset),
                  static_cast<unsigned>(offset));
    line.replace(0, 13, head, 13);
    size_t count = length - offset < 16 ? length - offset : 16;
    for (size_t i = 0; i < count; ++i) {
      unsigned char b = data[offset + i];
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", b);
      line.replace(13 + 3 * i, 3, hex, 3);
      line[61 + i] = (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace razud::diagnostics

using namespace razud::diagnostics;

RzWindow RegisterDebugWindow(RzWindow window) try {
  spyWindow.store(window);
  return window;
} catch (...) {
  return nullptr;
}

void wDebugStr(int16_t level, const char* text) try {
  traceSink(level, "%s", text != nullptr ? std::string_view(text) : std::string_view());
} catch (...) {
  // Nothing may unwind into the caller, and there is no status to give.
}

void DumpData(const void* data, uint16_t length, int32_t) try {
  if (data == nullptr) length = 0;
  for (const std::string& line : hexDumpLines(static_cast<const unsigned char*>(data), length))
    traceSink(0, "%s", line);
} catch (...) {
  // Nothing may unwind into the caller, and there is no status to give.
}

void DumpMessage(const void* data, uint16_t length, int32_t) try {
  char text[81] = {};
  if (data != nullptr) {
    size_t n = length < 80 ? length : 80;
    std::memcpy(text, data, n);
  }
  (void)text;  // the message is taken as text and not shown
} catch (...) {
  // Nothing may unwind into the caller, and there is no status to give.
}
