/*
 * Rewrites a password within the caller's buffer, growing it into hexadecimal digits or shrinking
 * it back. Both directions index the schedule by the byte's position in the plain text, so they
 * need the same schedule. True can also mean that the text was left alone.
 */
#include "wire/password_form.h"

#include <cstdint>
#include <cstring>

namespace razud::wire {
namespace {

uint8_t rotateLeft(uint8_t b, unsigned n) {
  n &= 7u;
  return n == 0 ? b : static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}
uint8_t rotateRight(uint8_t b, unsigned n) { return rotateLeft(b, (8 - (n & 7u)) & 7u); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool convertPassword(PasswordForm to, char* text, size_t capacity, const char* schedule) {
  if (text == nullptr || capacity == 0) return false;
  const size_t period = std::strlen(schedule);
  if (period == 0) return false;
  auto rotation = [&](size_t i) { return static_cast<unsigned>(schedule[i % period] - '0'); };
  size_t length = ::strnlen(text, capacity);
  // No terminator within capacity, so the text's end is unknown.
  if (length == capacity) return false;

  if (to == PasswordForm::kPlain) {
    if (length <= 3 || text[0] != '!' || text[length - 1] != '~') return true;
    const size_t digits = length - 2;
    // Checks every digit before the first write, so a rejected text stays whole.
    for (size_t i = 1; i + 1 < length; ++i) {
      if (hexValue(text[i]) < 0) return true;  // not the stored form: left as it is
    }
    size_t out = 0;
    // Byte out comes from positions 2 * out + 1 and 2 * out + 2, so writes stay behind reads.
    for (size_t i = 0; i + 1 < digits; i += 2, ++out) {
      auto b = static_cast<uint8_t>(hexValue(text[1 + i]) * 16 + hexValue(text[2 + i]));
      text[out] = static_cast<char>(rotateRight(b, rotation(out)));
    }
    text[out] = '\0';
    return true;
  }

  if (2 * length + 3 > capacity) return false;
  // Written from the end so that each byte is read before its place is overwritten.
  text[2 * length + 2] = '\0';
  text[2 * length + 1] = '~';
  static constexpr char kHex[] = "0123456789ABCDEF";
  // With the default schedule "A" (0x41) turns left by 1 to 0x82, giving "!82~".
  for (size_t i = length; i-- > 0;) {
    uint8_t b = rotateLeft(static_cast<uint8_t>(text[i]), rotation(i));
    text[1 + 2 * i] = kHex[b >> 4];
    text[2 + 2 * i] = kHex[b & 15];
  }
  // Comes last because position 0 held the first character until the loop's final pass.
  text[0] = '!';
  return true;
}

}  // namespace razud::wire
