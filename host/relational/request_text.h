// The text rules of relational requests: names (up to the first ";", blank or NUL, upper
// case) and option words (separated by blanks or commas, ending at ";" or NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace razud::host::relational {

std::string upperText(std::string_view text);
std::string nameOf(std::string_view text);
// The words as written ("KEY=value" kept whole).
std::vector<std::string> optionWords(std::string_view text);
// The words in upper case.
std::vector<std::string> upperWords(std::string_view text);
// A fixed-width name field (blank padded) by the name rule.
std::string fixedName(const uint8_t* p, size_t width);

}  // namespace razud::host::relational
