/*
 * Checks the run-length coder against hand-worked streams, a slow model of the format and buffers
 * of exact size. compressAll and referenceCompress turn the same input into two streams that must
 * match byte for byte, and expand must then give the input back. The small builders run, sequence
 * and concat make inputs with known run boundaries. The last two tests put guard bytes behind the
 * output to show that neither direction writes past its capacity.
 */
#include "wire/compression.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace razud::wire {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes compressAll(const Bytes& in) {
  // A literal costs one control byte per 127 data bytes, so 255 incompressible bytes grow by 3.
  // The extra 8 covers that last partial stretch and empty input.
  Bytes out(in.size() + in.size() / 127 + 8);
  size_t n = compress(in.data(), in.size(), out.data(), out.size());
  EXPECT_NE(n, kDoesNotFit);
  out.resize(n);
  return out;
}

// The coder as a plain state machine over items, step by step, as the format is defined: used
// to check the fast coder on inputs the worked examples do not reach.
Bytes referenceCompress(const Bytes& in) {
  enum Mode { kUndecided, kLiteral, kRepeat };
  Bytes out;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t start = pos;
    uint8_t current = in[pos];
    // n counts the bytes taken into the current item, and in[start + n] is the byte being looked
    // at next. same counts how often the latest byte has repeated, so a run of three has same ==
    // 2.
    size_t n = 0;
    Mode mode = kUndecided;
    int same = 0;
    for (;;) {
      ++n;
      if (start + n >= in.size()) break;
      uint8_t x = in[start + n];
      if (x == current) {
        ++same;
        if (mode == kLiteral && same >= 2) {
          // The third equal byte ends a literal, and the two before it are handed back to start
          // the repeat. In ABBB n is 3 here and becomes 1, giving 01 'A' and then 83 'B'.
          n -= 2;
          break;
        }
        if (mode == kUndecided) mode = kRepeat;
      } else {
        // A run of three or more ends at the first different byte. A mere pair is absorbed into a
        // literal instead: AAB becomes 03 'A' 'A' 'B'.
        if (mode == kRepeat && same >= 2) break;
        if (mode == kRepeat || mode == kUndecided) mode = kLiteral;
        same = 0;
        current = x;
      }
      // The limit is tested only after the next byte has been examined. A literal whose bytes 125,
      // 126 and 127 are equal is therefore cut to 125 by the branch above, not filled to 127.
      if (n > 126) {
        n = 127;
        break;
      }
    }
    if (mode == kLiteral) {
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), in.begin() + static_cast<long>(start), in.begin() + static_cast<long>(start + n));
    } else {
      // A lone last byte leaves the mode undecided and is written as a repeat of one, 81 'A'. The
      // high bit marks a repeat and the low seven bits hold the count, so 127 gives FF.
      out.push_back(static_cast<uint8_t>(0x80 + n));
      out.push_back(current);
    }
    pos = start + n;
  }
  return out;
}

Bytes run(size_t n, uint8_t b) { return Bytes(n, b); }
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Neighbouring bytes differ even where the value wraps from 255 to 0, so the result contains no
// run.
Bytes sequence(size_t n, uint8_t first = 0) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

struct Example {
  const char* name;
  Bytes input;
  Bytes compressed;
};

TEST(Compression, WorkedExamples) {
  // Seven full repeats cover 889 bytes. The remaining 111 are 0x6F, which with the repeat bit is
  // EF.
  Bytes thousandA;
  for (int i = 0; i < 7; ++i) thousandA.insert(thousandA.end(), {0xFF, 'A'});
  thousandA.insert(thousandA.end(), {0xEF, 'A'});
  Bytes twoHundred = concat({{0x7F}, sequence(127), {0x49}, sequence(73, 127)});
  Bytes oneTwentyEight = concat({{0x7F}, sequence(127), {0x81, 0x7F}});
  const Example examples[] = {
      {"AAAB", bytes("AAAB"), {0x83, 'A', 0x81, 'B'}},
      {"AB", bytes("AB"), {0x02, 'A', 'B'}},
      {"AAB", bytes("AAB"), {0x03, 'A', 'A', 'B'}},
      {"ABBB", bytes("ABBB"), {0x01, 'A', 0x83, 'B'}},
      {"AA", bytes("AA"), {0x82, 'A'}},
      {"A", bytes("A"), {0x81, 'A'}},
      {"AABBBCCCCD", bytes("AABBBCCCCD"), {0x02, 'A', 'A', 0x83, 'B', 0x84, 'C', 0x81, 'D'}},
      {"1000 x A", run(1000, 'A'), thousandA},
      {"00..C7", sequence(200), twoHundred},
      {"run of 127", run(127, 'b'), {0xFF, 'b'}},
      {"run of 128", run(128, 'b'), {0xFF, 'b', 0x81, 'b'}},
      {"run of 254", run(254, 'b'), {0xFF, 'b', 0xFF, 'b'}},
      {"00..7F", sequence(128), oneTwentyEight},
      {"pair at the end of a literal", bytes("ABB"), {0x03, 'A', 'B', 'B'}},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(compressAll(e.input), e.compressed);
    EXPECT_EQ(referenceCompress(e.input), e.compressed);
    Bytes back(e.input.size());
    auto n = expand(e.compressed.data(), e.compressed.size(), back.data(), back.size());
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, e.input.size());
    EXPECT_EQ(back, e.input);
  }
}

// Inputs built from runs and literal stretches of every awkward length around the 127 limit,
// and random data of small alphabets, agree with the step-by-step coder and survive a round trip.
TEST(Compression, AgreesWithStepwiseCoderAndRoundTrips) {
  // The fixed seed makes a failing input come back on the next run.
  std::mt19937 rng(12345);
  std::vector<Bytes> inputs;
  // The literal and the tail contain no zero, so the run of zeros keeps exactly the length r.
  for (size_t lit : {0, 1, 2, 124, 125, 126, 127, 128})
    for (size_t r : {1, 2, 3, 4, 126, 127, 128, 129})
      for (size_t tail : {0, 1, 2, 3}) inputs.push_back(concat({sequence(lit, 1), run(r, 0), sequence(tail, 9)}));
  for (int alphabet : {2, 3, 4, 256}) {
    for (int i = 0; i < 200; ++i) {
      Bytes b(1 + rng() % 700);
      for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
      inputs.push_back(std::move(b));
    }
  }
  for (size_t len : {1000, 32767, 40000, 65535}) {
    Bytes b(len);
    // About four bytes in five are 7, which mixes runs with short literals.
    for (auto& x : b) x = static_cast<uint8_t>((rng() % 5 == 0) ? rng() : 7);
    inputs.push_back(std::move(b));
  }
  for (const Bytes& in : inputs) {
    Bytes packed = compressAll(in);
    ASSERT_EQ(packed, referenceCompress(in)) << "length " << in.size();
    Bytes back(in.size());
    auto n = expand(packed.data(), packed.size(), back.data(), back.size());
    ASSERT_TRUE(n.has_value());
    ASSERT_EQ(*n, in.size());
    ASSERT_EQ(back, in);
  }
}

TEST(Compression, OutputIsBoundedByCapacity) {
  Bytes in = sequence(65535);  // incompressible: each 127-byte stretch costs one control byte
  // The bytes from the stated capacity onward keep 0xEE unless the coder writes too far.
  Bytes out(65535 + 8, 0xEE);
  EXPECT_EQ(compress(in.data(), in.size(), out.data(), in.size() - 1), kDoesNotFit);
  for (size_t i = in.size() - 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "written past capacity at " << i;
  // Through the kernel's entry point the result says "not shorter".
  EXPECT_EQ(DataCompression(1, in.data(), in.size(), out.data()), in.size());
  Bytes ten = bytes("0123456789");
  EXPECT_EQ(DataCompression(1, ten.data(), ten.size(), out.data()), ten.size());
  Bytes many = run(1000, 'A');
  // Eight repeat items of two bytes each make 16.
  EXPECT_EQ(DataCompression(1, many.data(), many.size(), out.data()), 16u);
}

// Covers items cut short by the end of the stream, items larger than the room left, and two
// accepted edge cases. A zero-length repeat still consumes its data byte, so 'q' is skipped and
// only 'z' is written.
TEST(Expansion, RefusesStreamsThatLieOrOverflow) {
  struct Case {
    const char* name;
    Bytes stream;
    size_t capacity;
    std::optional<size_t> result;
  };
  const Case cases[] = {
      {"literal longer than the stream", {0x05, 'a', 'b'}, 100, std::nullopt},
      {"repeat without its byte", {0x83}, 100, std::nullopt},
      {"repeat past capacity", {0xFF, 'x'}, 126, std::nullopt},
      {"literal past capacity", {0x03, 'a', 'b', 'c'}, 2, std::nullopt},
      {"zero-length items copy nothing", {0x00, 0x80, 'q', 0x81, 'z'}, 10, 1},
      {"exactly at capacity", {0xFF, 'x'}, 127, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four guard bytes follow the capacity and must survive refused streams as well as accepted
    // ones.
    Bytes out(c.capacity + 4, 0xEE);
    auto n = expand(c.stream.data(), c.stream.size(), out.data(), c.capacity);
    EXPECT_EQ(n, c.result);
    for (size_t i = c.capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
}

}  // namespace
}  // namespace razud::wire
