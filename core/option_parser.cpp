// Option strings: one pass splits the text in place into keywords and values, then every
// option is matched against the caller's descriptors and the descriptors are checked for
// completeness. The first violation ends the parse.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "razud32/options.h"
#include "core/status_codes.h"

namespace razud::core {
namespace {

static_assert(sizeof(RzOptionError) == 40);
static_assert(offsetof(RzOptionError, code) == 0);
static_assert(offsetof(RzOptionError, text) == 4);
static_assert(offsetof(RzOptionDescriptor, group) == 0);
static_assert(offsetof(RzOptionDescriptor, name) == 4);
static_assert(offsetof(RzOptionDescriptor, nameLength) == 20);
static_assert(offsetof(RzOptionDescriptor, presence) == 24);
static_assert(offsetof(RzOptionDescriptor, valueRule) == 28);
static_assert(offsetof(RzOptionDescriptor, value) == 32);
static_assert(offsetof(RzOptionDescriptor, found) == 32 + sizeof(char*));
static_assert(sizeof(RzOptionDescriptor) == (sizeof(char*) == 8 ? 48 : 40));

constexpr int kMaxOptions = 64;
constexpr size_t kErrorTextMax = sizeof(RzOptionError::text) - 1;  // 35 characters

constexpr int32_t kMissingOptions = 36;
constexpr int32_t kValueNotAllowed = 1101;
constexpr int32_t kUnknownKeyword = 1102;
constexpr int32_t kSecondEquals = 1103;
constexpr int32_t kGroupConflict = 1104;
constexpr int32_t kGroupMissing = 1106;
constexpr int32_t kValueMissing = 1107;
constexpr int32_t kRequiredMissing = 1108;

struct Option {
  char* keyword;
  char* value;  // null when given without a value
};

bool isSeparator(char c) { return c == ' ' || c == ','; }
bool isQuote(char c) { return c == '\'' || c == '"'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int32_t fail(RzOptionError* error, int32_t code, const char* text, size_t textMax) {
  if (error != nullptr) {
    error->code = code;
    size_t n = 0;
    while (n < textMax && n < kErrorTextMax && text[n] != '\0') {
      error->text[n] = text[n];
      ++n;
    }
    error->text[n] = '\0';
  }
  return -1;
}

int32_t fail(RzOptionError* error, int32_t code, const char* text) {
  return fail(error, code, text, kErrorTextMax);
}

// The keyword that starts at p as it would be split (upper-cased, ending at a separator, a
// quote or "="), for naming an option that is refused before the split reaches its end.
int32_t failAt(RzOptionError* error, int32_t code, const char* p) {
  char name[kErrorTextMax + 1];
  size_t n = 0;
  while (n < kErrorTextMax && p[n] != '\0' && !isSeparator(p[n]) && !isQuote(p[n]) && p[n] != '=') {
    name[n] = upper(p[n]);
    ++n;
  }
  name[n] = '\0';
  return fail(error, code, name);
}

// Character classes of the split; everything else is ordinary.
enum CharClass : uint8_t { kOrdinary, kSeparator, kQuote, kEquals, kEnd };

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> c{};
  c[static_cast<uint8_t>(' ')] = kSeparator;
  c[static_cast<uint8_t>(',')] = kSeparator;
  c[static_cast<uint8_t>('\'')] = kQuote;
  c[static_cast<uint8_t>('"')] = kQuote;
  c[static_cast<uint8_t>('=')] = kEquals;
  c[0] = kEnd;
  return c;
}
constexpr std::array<uint8_t, 256> kClasses = makeClasses();

uint8_t classOf(char c) { return kClasses[static_cast<uint8_t>(c)]; }

// A descriptor accepts a keyword equal to its name, or one exactly nameLength characters long
// that equals the name's first nameLength characters.
bool accepts(const RzOptionDescriptor& d, const char* keyword, size_t keywordLength) {
  if (d.name[0] != keyword[0]) return false;  // keywords are never empty
  size_t common = 0;
  while (common < sizeof d.name && d.name[common] != '\0' && d.name[common] == keyword[common])
    ++common;
  bool nameEnds = common == sizeof d.name || d.name[common] == '\0';
  if (common == keywordLength && nameEnds) return true;
  return d.nameLength > 0 && keywordLength == static_cast<size_t>(d.nameLength) &&
         common >= keywordLength;
}

}  // namespace
}  // namespace razud::core

using namespace razud::core;

int32_t ParseOptions(char* text, RzOptionDescriptor* descriptors, int32_t descriptorCount,
                     RzOptionError* error) try {
  if (error != nullptr) std::memset(error, 0, sizeof *error);
  if (text == nullptr || descriptors == nullptr)
    return fail(error, kMissingOptions, "missing options");
  if (descriptorCount < 0) descriptorCount = 0;

  // Splitting.
  Option options[kMaxOptions];
  int count = 0;
  char quote = 0;
  bool valueExpected = false;
  bool newOptionDue = true;
  bool upperCasing = true;
  int equalsCount = 0;
  for (char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (isQuote(c)) {
      *p = '\0';
      if (quote == 0) {
        quote = c;
      } else if (quote == c) {
        quote = 0;
      }
      continue;
    }
    if (quote == 0 && isSeparator(c)) {
      *p = '\0';
      if (!valueExpected) {
        newOptionDue = true;
        upperCasing = true;
        equalsCount = 0;
      }
      continue;
    }
    if (quote == 0 && c == '=') {
      *p = '\0';
      if (count == 0) return fail(error, kUnknownKeyword, "=");
      if (equalsCount > 0) return fail(error, kSecondEquals, options[count - 1].keyword);
      ++equalsCount;
      valueExpected = true;
      upperCasing = false;
      newOptionDue = false;
      continue;
    }
    // An ordinary character (inside quotes blanks, commas and "=" are ordinary too).
    if (newOptionDue) {
      if (count == kMaxOptions) return failAt(error, kUnknownKeyword, p);
      options[count++] = Option{p, nullptr};
      newOptionDue = false;
    } else if (valueExpected) {
      options[count - 1].value = p;
      valueExpected = false;
    }
    if (upperCasing) *p = upper(c);
    // The rest of a run of ordinary characters outside quotes needs no state change.
    if (quote == 0) {
      if (upperCasing) {
        while (classOf(p[1]) == kOrdinary) {
          ++p;
          *p = upper(*p);
        }
      } else {
        while (classOf(p[1]) == kOrdinary) ++p;
      }
    }
  }

  // Matching.
  for (int i = 0; i < count; ++i) {
    const Option& option = options[i];
    size_t keywordLength = 0;
    while (option.keyword[keywordLength] != '\0') ++keywordLength;
    RzOptionDescriptor* match = nullptr;
    for (int32_t d = 0; d < descriptorCount; ++d) {
      if (accepts(descriptors[d], option.keyword, keywordLength)) {
        match = &descriptors[d];
        break;
      }
    }
    if (match == nullptr) return fail(error, kUnknownKeyword, option.keyword);
    match->found = 1;
    if (match->valueRule == 1 && option.value == nullptr)
      return fail(error, kValueMissing, option.keyword);
    if (match->valueRule == 0 && option.value != nullptr)
      return fail(error, kValueNotAllowed, option.keyword);
    match->value = option.value;
    if (match->group != 0) {
      int foundInGroup = 0;
      for (int32_t d = 0; d < descriptorCount; ++d)
        if (descriptors[d].group == match->group && descriptors[d].found != 0) ++foundInGroup;
      if (foundInGroup > 1) return fail(error, kGroupConflict, option.keyword);
    }
  }

  // Completeness.
  for (int32_t d = 0; d < descriptorCount; ++d) {
    const RzOptionDescriptor& desc = descriptors[d];
    if (desc.presence == 1 && desc.found == 0)
      return fail(error, kRequiredMissing, desc.name, sizeof desc.name);
    bool firstOfRun = d == 0 || descriptors[d - 1].group != desc.group;
    if (firstOfRun && desc.presence == 2 && desc.group != 0) {
      bool anyFound = false;
      for (int32_t k = 0; k < descriptorCount && !anyFound; ++k)
        anyFound = descriptors[k].group == desc.group && descriptors[k].found != 0;
      if (!anyFound) return fail(error, kGroupMissing, desc.name, sizeof desc.name);
    }
  }
  return count;
} catch (...) {
  return static_cast<int32_t>(razud::code::kNoBuffers);
}
