// process_pdate over arbitrary texts, in a buffer of exactly the text's size. The first byte
// gives the mode and whether "%DATE(" is put in front, so most inputs reach the parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "razud32/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int16_t mode = static_cast<int16_t>(data[0] & 3);
  std::vector<char> text;
  if ((data[0] & 4) == 0) text.assign({'%', 'D', 'A', 'T', 'E', '('});
  text.insert(text.end(), data + 1, data + size);
  text.push_back('\0');
  size_t before = std::strlen(text.data());
  int16_t r = process_pdate(text.data(), mode);
  if (r != 0 && (r < -3235 || r > -3232)) std::abort();
  if (std::strlen(text.data()) > before) std::abort();
  return 0;
}
