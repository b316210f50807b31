/*
 * Keeps a profile text as a list of lines, each with its raw text and, for headers and entries,
 * the parsed name and value. A section is not stored as such: it is the run of lines from its
 * header to the next header, which lookups and changes find by scanning. Reading uses the parsed
 * fields while serialize writes only the raw text, so a change must update both; untouched lines
 * thus keep their spelling and comments.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cstring>
#include <limits>


namespace razud::platform {
namespace {

constexpr size_t npos = static_cast<size_t>(-1);

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

ProfileDocument ProfileDocument::parse(std::string_view text) {
  ProfileDocument doc;
  size_t pos = 0;
  // A final newline adds no empty line: "a\nb\n" gives two lines. Without one, eol becomes the
  // text size and pos passes it, which ends the loop.
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view raw = text.substr(pos, eol - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    pos = eol + 1;

    Line line;
    line.raw.assign(raw);
    std::string_view t = trim(raw);
    if (t.empty() || t.front() == ';') {
      line.kind = Line::Kind::kOther;
    } else if (t.front() == '[') {
      size_t close = t.find(']');
      // Without a closing bracket the rest of the line is the name, so "[ab" and "[ab]" both give
      // "ab". Text after the bracket stays only in raw.
      std::string_view name = t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1);
      line.kind = Line::Kind::kSection;
      line.name.assign(trim(name));
    } else {
      size_t eq = t.find('=');
      line.kind = Line::Kind::kEntry;
      // A line without "=" still counts as a key, with an empty value: find returns an empty view
      // for it, not nullopt.
      if (eq == std::string_view::npos) {
        line.name.assign(t);
      } else {
        line.name.assign(trim(t.substr(0, eq)));
        std::string_view value = trim(t.substr(eq + 1));
        // The size check keeps a lone quote character from matching itself. Blanks inside the
        // quotes survive, since trimming came first, and only one pair is removed.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
          value = value.substr(1, value.size() - 2);
        }
        line.value.assign(value);
      }
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

size_t ProfileDocument::findSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Kind::kSection && equalNoCase(lines_[i].name, section)) return i;
  return npos;
}

// The view points into lines_, so it is valid only until the document is changed or destroyed; the
// same holds for the views from keys and sections.
std::optional<std::string_view> ProfileDocument::find(std::string_view section,
                                                      std::string_view key) const {
  size_t s = findSection(section);
  if (s == npos) return std::nullopt;
  for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Kind::kSection; ++i)
    if (lines_[i].kind == Line::Kind::kEntry && equalNoCase(lines_[i].name, key))
      return std::string_view(lines_[i].value);
  return std::nullopt;
}

std::vector<std::string_view> ProfileDocument::keys(std::string_view section) const {
  std::vector<std::string_view> out;
  size_t s = findSection(section);
  if (s == npos) return out;
  for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Kind::kSection; ++i)
    if (lines_[i].kind == Line::Kind::kEntry) out.emplace_back(lines_[i].name);
  return out;
}

std::vector<std::string_view> ProfileDocument::sections() const {
  std::vector<std::string_view> out;
  for (const Line& l : lines_)
    if (l.kind == Line::Kind::kSection) out.emplace_back(l.name);
  return out;
}

void ProfileDocument::set(std::string_view section, const char* key, const char* value) {
  size_t s = findSection(section);
  if (key == nullptr) {
    if (s == npos) return;
    size_t e = s + 1;
    while (e < lines_.size() && lines_[e].kind != Line::Kind::kSection) ++e;
    // Comments and blank lines up to the next header go with the section.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(s),
                 lines_.begin() + static_cast<std::ptrdiff_t>(e));
    return;
  }
  if (s == npos) {
    if (value == nullptr) return;
    Line header;
    header.kind = Line::Kind::kSection;
    header.name.assign(section);
    header.raw = "[" + header.name + "]";
    lines_.push_back(std::move(header));
    // With the new header last, the scan below finds no entries and the key lands right after it.
    s = lines_.size() - 1;
  }
  // Inserting after the last entry leaves trailing blanks and comments behind the new key: with
  // the header at 0, an entry at 1, a blank at 2 and the next header at 3, the key goes in at 2.
  size_t last = s;  // last entry line of the section, or the header
  for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Kind::kSection; ++i) {
    if (lines_[i].kind != Line::Kind::kEntry) continue;
    if (equalNoCase(lines_[i].name, key)) {
      if (value == nullptr) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        lines_[i].value = value;
        // Keeps the key's spelling from the file, but spacing and quotes of the old line are gone.
        lines_[i].raw = lines_[i].name + "=" + value;
      }
      return;
    }
    last = i;
  }
  if (value == nullptr) return;
  Line entry;
  entry.kind = Line::Kind::kEntry;
  entry.name = key;
  entry.value = value;
  entry.raw = entry.name + "=" + entry.value;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(entry));
}

// Each line ends in a plain newline, so CRLF endings become LF and an unterminated last line gains
// one.
std::string ProfileDocument::serialize() const {
  std::string out;
  for (const Line& l : lines_) {
    out += l.raw;
    out += '\n';
  }
  return out;
}

int32_t leadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i] - '0');
    // Clamping at 2147483648 after each digit keeps the 64-bit product from overflowing, however
    // long the number. That is one above the 32-bit maximum so that -2147483648 comes out exact; a
    // positive result is lowered to 2147483647 below.
    if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) {
      v = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    }
    ++i;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace razud::platform
