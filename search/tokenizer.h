// The command language's tokens: a command cut at its first ";" and at 255 characters, split
// into at most 32 tokens.
#pragma once

#include <cstddef>

namespace razud::search {

inline constexpr size_t kMaxCommandLength = 255;
inline constexpr size_t kMaxTokens = 32;

class Tokens {
 public:
  // Splits command (not null). Rules:
  // - a token is a run of printable characters ended by a separator or by a blank or control
  //   character (bytes from 0x80 up count as printable: they are letters of the code page);
  // - the separators "," "(" ")" "." end the token in progress; where none is in progress (at
  //   the start, after a blank or after another separator) each gives an empty token;
  // - a single quote begins a quoted token that runs to the next single quote ('' inside it is
  //   one quote, anything else is kept as it is) or to the end of the text; after the closing
  //   quote a new token begins at the next printable character, and a separator that follows
  //   at once only ends the quoted token;
  // - scanning stops once the 32nd token is complete.
  void split(const char* command);

  size_t count() const { return count_; }
  // Token i, or null past the count. Tokens are writable (commands upper-case some in place).
  char* operator[](size_t i) const { return i < count_ ? tokens_[i] : nullptr; }
  void upperCase(size_t i);

 private:
  char* tokens_[kMaxTokens]{};
  size_t count_ = 0;
  // Every character of the tokens (no more than the command's 255) and their terminators.
  char text_[kMaxCommandLength + kMaxTokens + 1]{};
};

}  // namespace razud::search
