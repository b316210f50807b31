/*
 * Checks the text that the trace functions hand to an observer. Each test clears one shared
 * vector, registers a plain function that appends every line to it, makes its calls and
 * unregisters the function before comparing. The dump cases cover the empty, exact and partly
 * filled line.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/trace.h"
#include "razud32/diagnostics.h"

namespace razud::diagnostics {
namespace {

std::vector<std::string> seen;
void observe(std::string_view line) { seen.emplace_back(line); }

std::vector<std::string> dump(const void* data, uint16_t length) {
  seen.clear();
  setTraceObserver(&observe);
  DumpData(data, length, 0);
  setTraceObserver(nullptr);
  return seen;
}

TEST(DumpData, HeadingThenOneLinePer16BytesOf81Characters) {
  std::string bytes = "ABCDEFGHIJKLMNOP";
  // The length 4 is needed because the literal starts with a NUL, which would otherwise end the
  // string at once.
  bytes += std::string("\x00\x7f\xff\x20", 4);
  const char* heading = "Displacement -----------------  Hex Codes  ----------------- --ASCII Values--";

  EXPECT_EQ(dump(bytes.data(), 0), std::vector<std::string>{heading});
  EXPECT_EQ(dump(bytes.data(), 16).size(), 2u);
  auto seventeen = dump(bytes.data(), 17);
  ASSERT_EQ(seventeen.size(), 3u);
  EXPECT_EQ(seventeen[2].substr(0, 16), "00016(0010): 00 ");

  auto lines = dump(bytes.data(), 20);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], heading);
  std::string first = "00000(0000): 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP";
  first.resize(81, ' ');
  EXPECT_EQ(lines[1], first);
  std::string second = "00016(0010): 00 7f ff 20 ";
  // The offset takes 13 columns and sixteen hex codes 3 each: 13 + 48 = 61, where the text column
  // starts.
  second.resize(61, ' ');
  second += "... ";  // 00, 7f and ff are not printable; the blank is
  second.resize(81, ' ');
  EXPECT_EQ(lines[2], second);
  EXPECT_EQ(lines[2].size(), 81u);
}

TEST(TraceSink, WDebugStrHandsTheTextOn) {
  seen.clear();
  setTraceObserver(&observe);
  wDebugStr(3, "hello");
  // A null text still reaches the observer, as an empty line.
  wDebugStr(3, nullptr);
  setTraceObserver(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"hello", ""}));
  int w = 0;
  EXPECT_EQ(RegisterDebugWindow(&w), &w);
}

}  // namespace
}  // namespace razud::diagnostics
