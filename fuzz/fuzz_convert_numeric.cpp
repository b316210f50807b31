// ConvertNumeric over arbitrary option strings and input bytes. The first byte gives the
// length of the option text; the rest are the input bytes. Input and output areas are as
// large as any length the options can name (texts naming more are skipped), the input zero
// padded so terminated reads end inside it. Every result, code and bytes, must be the one the
// conversion through the decimal text alone gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/numeric_conversion.h"
#include "razud32/convert.h"

namespace {

constexpr size_t kArea = 4096;

// True when every run of digits in the text is a number below the areas' size.
bool lengthsFit(const std::string& options) {
  uint64_t v = 0;
  for (char c : options) {
    if (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<uint64_t>(c - '0');
      if (v >= kArea - 16) return false;
    } else {
      v = 0;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t optionLength = data[0];
  if (optionLength > size - 1) optionLength = size - 1;
  std::string options(reinterpret_cast<const char*>(data + 1), optionLength);
  options = options.c_str();  // the text ends at its first NUL
  if (!lengthsFit(options)) return 0;
  static std::vector<uint8_t> input(kArea), output(kArea), reference(kArea), pattern(kArea, 0xA5);
  size_t inputSize = size - 1 - optionLength;
  std::memset(input.data(), 0, kArea);
  std::memcpy(input.data(), data + 1 + optionLength, inputSize);
  std::memset(output.data(), 0xA5, kArea);
  RzStatus code = ConvertNumeric(options.c_str(), input.data(), output.data());
  // A refused conversion leaves the output area alone.
  if (code != 0 && std::memcmp(output.data(), pattern.data(), kArea) != 0) std::abort();
  std::memset(reference.data(), 0xA5, kArea);
  uint32_t referenceCode = razud::convert::convertThroughText(options.c_str(), input.data(), reference.data());
  if (referenceCode != code || std::memcmp(output.data(), reference.data(), kArea) != 0) std::abort();
  return 0;
}
