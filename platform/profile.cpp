#include "platform/profile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/filesystem.h"

namespace razud::platform {
namespace {

constexpr size_t npos = static_cast<size_t>(-1);

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Copies text into out (capacity size), cut and terminated; returns the characters copied.
size_t copyCut(std::string_view text, char* out, size_t size) {
  if (size == 0) return 0;
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

// Writes names as a NUL-separated list with a final extra NUL. When the list does not fit, it
// is cut and the result is size - 2, as the Windows functions report it.
size_t copyList(const std::vector<std::string_view>& names, char* out, size_t size) {
  if (size == 0) return 0;
  if (size == 1) {
    out[0] = '\0';
    return 0;
  }
  size_t w = 0;
  for (std::string_view name : names) {
    for (char c : name) {
      if (w + 2 >= size) {
        out[w] = '\0';
        out[w + 1] = '\0';
        return size - 2;
      }
      out[w++] = c;
    }
    if (w + 2 >= size) {
      out[w] = '\0';
      out[w + 1] = '\0';
      return size - 2;
    }
    out[w++] = '\0';
  }
  out[w] = '\0';
  return w;
}

}  // namespace

ProfileDocument ProfileDocument::parse(std::string_view text) {
  ProfileDocument doc;
  size_t pos = 0;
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
      std::string_view name = t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1);
      line.kind = Line::Kind::kSection;
      line.name.assign(trim(name));
    } else {
      size_t eq = t.find('=');
      line.kind = Line::Kind::kEntry;
      if (eq == std::string_view::npos) {
        line.name.assign(t);
      } else {
        line.name.assign(trim(t.substr(0, eq)));
        std::string_view value = trim(t.substr(eq + 1));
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
    s = lines_.size() - 1;
  }
  size_t last = s;  // last entry line of the section, or the header
  for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Kind::kSection; ++i) {
    if (lines_[i].kind != Line::Kind::kEntry) continue;
    if (equalNoCase(lines_[i].name, key)) {
      if (value == nullptr) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        lines_[i].value = value;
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
    if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) {
      v = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    }
    ++i;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

size_t getProfileString(const char* section, const char* key, const char* def, char* out,
                        size_t size, const char* file) {
  if (out == nullptr || size == 0) return 0;
  std::string text;
  bool haveFile = file != nullptr && readWholeFile(file, &text);
  ProfileDocument doc = ProfileDocument::parse(haveFile ? std::string_view(text) : std::string_view());
  if (section == nullptr) return copyList(doc.sections(), out, size);
  if (key == nullptr) return copyList(doc.keys(section), out, size);
  if (auto value = doc.find(section, key)) return copyCut(*value, out, size);
  return copyCut(def != nullptr ? std::string_view(def) : std::string_view(), out, size);
}

int32_t getProfileInt(const char* section, const char* key, int32_t def, const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return def;
  std::string text;
  if (!readWholeFile(file, &text)) return def;
  ProfileDocument doc = ProfileDocument::parse(text);
  auto value = doc.find(section, key);
  if (!value || value->empty()) return def;
  return leadingInteger(*value);
}

bool writeProfileString(const char* section, const char* key, const char* value,
                        const char* file) {
  if (section == nullptr || file == nullptr) return false;
  std::string text;
  // A file that is there but cannot be read is left alone: writing would replace its contents
  // with the one key.
  if (!readWholeFile(file, &text) && pathExists(file)) return false;
  ProfileDocument doc = ProfileDocument::parse(text);
  doc.set(section, key, value);
  return writeWholeFileAtomic(file, doc.serialize());
}

}  // namespace razud::platform
