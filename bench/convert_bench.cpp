// ConvertNumeric conversions per second for a packed field to a PC long and for a PC real to
// an HP real, under one option text and with two texts in turn (so each call parses its
// options), next to the host packed helpers, in one run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/figures.h"
#include "razud32/convert.h"

namespace {

using razud::bench::Goal;
using razud::bench::reportFigure;

using Clock = std::chrono::steady_clock;

volatile uint32_t sink;

// Calls per second of fn: the best of five rounds of at least 0.2 s each, so that a busy
// machine disturbs the figure less.
template <typename Fn>
double callsPerSecond(Fn&& fn) {
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    uint64_t calls = 0;
    auto start = Clock::now();
    double elapsed = 0;
    do {
      for (int i = 0; i < 4096; ++i) fn(i);
      calls += 4096;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.2);
    double rate = static_cast<double>(calls) / elapsed;
    if (rate > best) best = rate;
  }
  return best;
}

// The slowest rate of the calls with one option text and of those with two in turn.
double gSlowestOne = 0, gSlowestAlternating = 0;

void report(const char* name, double rate, double* slowest = nullptr) {
  std::printf("%-40s %10.2f million/s\n", name, rate / 1e6);
  if (slowest != nullptr && (*slowest == 0 || rate < *slowest)) *slowest = rate;
}

}  // namespace

int main() {
  uint8_t packed[4] = {0x12, 0x34, 0x56, 0x7D};
  int32_t pcLong = 0;
  double reals[4] = {0.5, -2.75, 123456.789, 1e-3};
  uint8_t hpReal[4];

  if (ConvertNumeric("INPUT_TYPE=HPP INPUT_LENGTH=4 OUTPUT_TYPE=PCLONG", packed, &pcLong) != 0 ||
      pcLong != -1234567 || ConvertNumeric("I=PCREAL O=HPR", &reals[0], hpReal) != 0 ||
      std::memcmp(hpReal, "\x3F\xC0\x00\x00", 4) != 0) {
    std::fprintf(stderr, "conversion check failed\n");
    return 1;
  }

  report("ConvertNumeric HPP(4) -> PCLONG", callsPerSecond([&](int i) {
           packed[2] = static_cast<uint8_t>(0x10 * (i & 7) + (i & 7));
           sink =
               ConvertNumeric("INPUT_TYPE=HPP INPUT_LENGTH=4 OUTPUT_TYPE=PCLONG", packed, &pcLong);
           sink = static_cast<uint32_t>(pcLong);
         }), &gSlowestOne);
  report("ConvertNumeric PCREAL -> HPR", callsPerSecond([&](int i) {
           sink = ConvertNumeric("INPUT_TYPE=PCREAL OUTPUT_TYPE=HPR", &reals[i & 3], hpReal);
           sink = hpReal[1];
         }), &gSlowestOne);
  report("ConvertNumeric HPI2 -> PCLONG (short options)", callsPerSecond([&](int i) {
           uint8_t in[4] = {0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
           sink = ConvertNumeric("I=HPI2 O=PCLONG", in, &pcLong);
           sink = static_cast<uint32_t>(pcLong);
         }), &gSlowestOne);
  // Two option texts in turn: every call parses its options.
  const char* alternating[2] = {"INPUT_TYPE=HPP INPUT_LENGTH=4 OUTPUT_TYPE=PCLONG",
                                "INPUT_TYPE=HPP INPUT_LENGTH=4 OUTPUT_TYPE=HPI2"};
  report("ConvertNumeric HPP(4) -> PCLONG/HPI2 in turn", callsPerSecond([&](int i) {
           sink = ConvertNumeric(alternating[i & 1], packed, &pcLong);
           sink = static_cast<uint32_t>(pcLong);
         }), &gSlowestAlternating);
  const char* alternatingReal[2] = {"INPUT_TYPE=PCREAL OUTPUT_TYPE=HPR",
                                    "INPUT_TYPE=PCREAL OUTPUT_TYPE=HPR2"};
  uint8_t hpLong[8];
  report("ConvertNumeric PCREAL -> HPR/HPR2 in turn", callsPerSecond([&](int i) {
           sink = ConvertNumeric(alternatingReal[i & 1], &reals[i & 3], hpLong);
           sink = hpLong[1];
         }), &gSlowestAlternating);
  uint8_t hostPacked[6];
  report("LONGtoHPP + HPPtoLONG (6 bytes)", callsPerSecond([&](int i) {
           LONGtoHPP(i * 7919 - 1000000, 6, hostPacked);
           sink = static_cast<uint32_t>(HPPtoLONG(6, hostPacked, nullptr));
         }));
  reportFigure("ConvertNumeric, one option text, M/s", "the slowest of 3 conversions",
               gSlowestOne / 1e6, Goal::kAtLeast, 15);
  reportFigure("ConvertNumeric, two option texts in turn, M/s", "the slowest of 2 conversions",
               gSlowestAlternating / 1e6, Goal::kAtLeast, 5);
  return 0;
}
