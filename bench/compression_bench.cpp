// Throughput of the run-length coder on 64 KiB of literal-heavy and of run-heavy data, next to
// memcpy of the same buffer, in one run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "wire/compression.h"

namespace {

using Clock = std::chrono::steady_clock;

// bytes is what one call of fn handles. The clock is read once per 64 calls, so its cost hardly
// weighs on short ones, and a MB is 10^6 bytes.
template <typename Fn>
double megabytesPerSecond(size_t bytes, Fn&& fn) {
  // Repeat until at least 0.3 s have passed, then report the rate.
  size_t rounds = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 64; ++i) fn();
    rounds += 64;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.3);
  return static_cast<double>(bytes) * static_cast<double>(rounds) / elapsed / 1e6;
}

// Results stored in a volatile must really be written, which keeps the optimizer from dropping the
// timed calls.
volatile size_t sink;

void report(const char* name, const std::vector<uint8_t>& input) {
  using namespace razud::wire;
  const size_t n = input.size();
  std::vector<uint8_t> packed(n + n / 127 + 8), back(n), copy(n);
  // This untimed call sets packedSize and fills packed for expand. The timed compress then packs
  // the same input again, so packedSize still fits.
  size_t packedSize = compress(input.data(), n, packed.data(), packed.size());
  double c = megabytesPerSecond(n, [&] { sink = compress(input.data(), n, packed.data(), packed.size()); });
  double e = megabytesPerSecond(n, [&] { sink = *expand(packed.data(), packedSize, back.data(), n); });
  double m = megabytesPerSecond(n, [&] {
    std::memcpy(copy.data(), input.data(), n);
    // Reading one copied byte gives the memcpy a visible use.
    sink = copy[n / 2];
  });
  // The expand goal, a quarter of memcpy, is met when the last column shows at least 0.25.
  std::printf("%-14s %7zu -> %6zu bytes  compress %8.0f MB/s  expand %8.0f MB/s  memcpy %8.0f MB/s  expand/memcpy %.2f\n",
              name, n, packedSize, c, e, m, e / m);
}

}  // namespace

int main() {
  const size_t n = 65536;
  // A fixed seed gives the same data in each run.
  std::mt19937 rng(7);
  std::vector<uint8_t> literal(n), runs(n);
  for (auto& b : literal) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < n;) {
    // Runs are 3 to 202 bytes long, the last one cut off at n, and about three in four are spaces.
    size_t len = 3 + rng() % 200;
    uint8_t v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : ' ');
    for (size_t j = 0; j < len && i < n; ++j) runs[i++] = v;
  }
  std::printf("run-length coder, 64 KiB blocks (goals: compress >= 1000 MB/s, expand >= memcpy / 4)\n");
  report("literal-heavy", literal);
  report("run-heavy", runs);
  return 0;
}
