/*
 * Cuts a command into tokens held in the object's own buffer. split copies the characters into
 * text_, ends each token with a zero and records its start in tokens_, so the tokens last until
 * the next split and do not need the command's memory. upperCase then edits one of them in place.
 */
#include "search/tokenizer.h"

#include <cassert>

namespace razud::search {
namespace {

constexpr char kQuote = '\'';

bool separator(unsigned char c) { return c == ',' || c == '(' || c == ')' || c == '.'; }
// Not printable: blanks and control characters.
bool printable(unsigned char c) { return c > ' ' && c != 0x7F; }

}  // namespace

void Tokens::split(const char* command) {
  size_t length = 0;
  while (length < kMaxCommandLength && command[length] != '\0' && command[length] != ';') ++length;
  const auto* s = reinterpret_cast<const unsigned char*>(command);

  count_ = 0;
  for (char*& t : tokens_) t = nullptr;
  size_t out = 0;
  bool inToken = false;      // a token is in progress
  bool afterQuote = false;   // a quoted token has just closed
  auto begin = [&]() -> bool {
    // A 33rd token is refused, and the caller leaves the scan.
    if (count_ == kMaxTokens) return false;
    tokens_[count_++] = text_ + out;
    return true;
  };
  auto end = [&] {
    // An input character yields at most one stored character, so 255 of them and 32 zeros fit in
    // the 288 bytes.
    assert(out < sizeof text_);
    text_[out++] = '\0';
  };

  size_t i = 0;
  while (i < length) {
    const unsigned char c = s[i];
    if (c == kQuote) {
      if (inToken) end();
      inToken = false;
      if (!begin()) break;
      for (++i; i < length; ++i) {
        if (s[i] == kQuote) {
          if (i + 1 < length && s[i + 1] == kQuote) {
            ++i;  // '' stands for one quote
          } else {
            ++i;
            break;
          }
        }
        text_[out++] = static_cast<char>(s[i]);
      }
      end();
      afterQuote = true;
      continue;
    }
    ++i;
    if (separator(c)) {
      // "A,,B" gives A, an empty token and B; "'x',B" gives just x and B, because afterQuote
      // swallows the comma.
      if (inToken) {
        end();
        inToken = false;
      } else if (!afterQuote) {
        if (!begin()) break;
        end();
      }
      afterQuote = false;
    } else if (!printable(c)) {
      if (inToken) end();
      inToken = false;
      afterQuote = false;
    } else {
      if (!inToken) {
        if (!begin()) break;
        inToken = true;
      }
      text_[out++] = static_cast<char>(c);
      afterQuote = false;
    }
  }
  if (inToken) end();
}

void Tokens::upperCase(size_t i) {
  if (i >= count_) return;
  for (char* p = tokens_[i]; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

}  // namespace razud::search
