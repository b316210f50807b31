/*
 * Cuts names and option words out of request text that ends at a NUL, a semicolon or its own
 * length.
 */
#include "host/relational/request_text.h"

#include <cctype>

namespace razud::host::relational {

std::string upperText(std::string_view text) {
  std::string out(text);
  // Without the unsigned cast, bytes above 127 could reach toupper as negative values, which is
  // undefined.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string nameOf(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  // The explicit length 3 keeps the NUL among the stop characters; "  emp ;x" gives EMP.
  size_t e = text.find_first_of(std::string_view("; \0", 3), b);
  return upperText(text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

std::vector<std::string> optionWords(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == '\0' || c == ';') break;
    if (c == ' ' || c == ',' || c == '\t') {
      // Adjacent separators add no empty word: "a, b;c" gives a and b.
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

std::vector<std::string> upperWords(std::string_view text) {
  std::vector<std::string> out = optionWords(text);
  for (std::string& w : out) w = upperText(w);
  return out;
}

// The width bounds the read, so a completely filled field needs no NUL.
std::string fixedName(const uint8_t* p, size_t width) {
  return nameOf(std::string_view(reinterpret_cast<const char*>(p), width));
}

}  // namespace razud::host::relational
