// Profile files: "[Section]" headers and "key=value" lines, read and written with the behaviour
// of the Windows private-profile functions. Sections and keys match without regard to case and
// the first match wins; lines starting with ";" are comments; blanks around keys, "=" and values
// are trimmed; a value enclosed in matching quotes loses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace razud::platform {

class ProfileDocument {
 public:
  static ProfileDocument parse(std::string_view text);

  // The value of the first key of that name in the first section of that name.
  std::optional<std::string_view> find(std::string_view section, std::string_view key) const;
  // Key names of the first section of that name, in file order.
  std::vector<std::string_view> keys(std::string_view section) const;
  std::vector<std::string_view> sections() const;

  // Replaces the first matching key, or adds it at the end of its section (adding the section
  // at the end of the file when there is none). A null value removes the key; a null key
  // removes the whole section.
  void set(std::string_view section, const char* key, const char* value);
  std::string serialize() const;

 private:
  struct Line {
    enum class Kind { kOther, kSection, kEntry };
    Kind kind = Kind::kOther;
    std::string raw;    // the line as read (comments, blanks and unparsed lines keep it)
    std::string name;   // section name or key
    std::string value;  // value of an entry, quotes removed
  };
  size_t findSection(std::string_view section) const;  // index of the header or npos
  std::vector<Line> lines_;
};

// GetPrivateProfileString. A null section gives the NUL-separated list of section names, a null
// key the list of key names of the section (each name terminated, one more NUL at the end, cut
// to fit). Otherwise the value, or def when the key is missing, cut to size - 1 characters and
// terminated. Returns the number of characters placed in out, not counting the terminator.
size_t getProfileString(const char* section, const char* key, const char* def, char* out,
                        size_t size, const char* file);

// GetPrivateProfileInt: the leading decimal number of the value (blanks and a sign allowed,
// reading stops at the first non-digit, no digits give 0); def when the key is missing or empty.
int32_t getProfileInt(const char* section, const char* key, int32_t def, const char* file);

// WritePrivateProfileString. The file is replaced atomically. Returns false when it cannot be
// written.
bool writeProfileString(const char* section, const char* key, const char* value,
                        const char* file);

// Several keys of one section written in one replacement of the file, in the order given (each
// as writeProfileString writes it). Returns false when the file cannot be written.
bool writeProfileKeys(const char* section,
                      const std::vector<std::pair<std::string, std::string>>& keys,
                      const char* file);

// The leading decimal number of a text with the rules of getProfileInt (saturated to 32 bits).
int32_t leadingInteger(std::string_view text);

}  // namespace razud::platform
