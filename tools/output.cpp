/*
 * Writes result rows to a stream as a table, CSV or JSON, one page at a time. RowPrinter gathers
 * rows with add, endPage prints and drops them, and finish prints what is left and closes the JSON
 * array; printResultSet takes a whole result along that path. Text conversion and table widths
 * depend on a process-wide character set, so setOutputCharset belongs before the first output.
 */
#include "output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "cli_error.h"

namespace razud::cli {

// Matches lower case exactly, unlike parseCharset, which ignores case.
Format parseFormat(const std::string& text) {
  if (text == "table") return Format::kTable;
  if (text == "csv") return Format::kCsv;
  if (text == "json") return Format::kJson;
  throw UsageError("unknown format '" + text + "' (table, csv or json)");
}

namespace {

Charset gCharset = Charset::kUtf8;

// Changes ASCII letters alone, whatever the locale; other bytes stay as they are.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Each byte as the Latin-1 character of that number, in UTF-8.
std::string latin1ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The top two bits go into the first byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Text in UTF-8 whatever the output charset (for JSON).
std::string asUtf8(const std::string& text) {
  // With UTF-8 output, bytes that are not valid UTF-8 are read as Latin-1. With Latin-1 output
  // each text is converted, even one that happens to be valid UTF-8.
  if (gCharset == Charset::kUtf8 && isValidUtf8(text)) return text;
  return latin1ToUtf8(text);
}

}  // namespace

Charset parseCharset(const std::string& text) {
  std::string t = lower(text);
  if (t == "utf-8" || t == "utf8") return Charset::kUtf8;
  if (t == "latin1" || t == "latin-1" || t == "iso-8859-1" || t == "iso8859-1") return Charset::kLatin1;
  throw UsageError("unknown character set '" + text + "' (utf-8 or latin1)");
}

// The first variable that is set and not empty decides, in the POSIX order of precedence: with
// LC_ALL=C, a Latin-1 LANG is not looked at and the result is UTF-8.
Charset localeCharset() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    std::string v = lower(value);
    if (v.find("8859-1") != std::string::npos || v.find("88591") != std::string::npos ||
        v.find("latin1") != std::string::npos) {
      return Charset::kLatin1;
    }
    return Charset::kUtf8;
  }
  return Charset::kUtf8;
}

void setOutputCharset(Charset charset) { gCharset = charset; }

// Decodes each sequence, because correct lead and continuation bytes can still spell an overlong
// form, a surrogate or a number above 0x10FFFF. An empty text is valid.
bool isValidUtf8(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t value = 0;
    // 0xC0 and 0xC1 could begin only overlong forms and fall through to the rejection, which is
    // why two-byte sequences need no range check below.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last continuation byte, so this catches a sequence cut off by
    // the end of the text.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = (value << 6) | (d & 0x3F);
    }
    // For example E0 80 AF decodes to 0x2F, which is below 0x800 and so overlong.
    if ((extra == 2 && value < 0x800) || (extra == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// For Latin-1 output the bytes go out unchanged.
std::string displayText(const std::string& text) {
  if (gCharset == Charset::kLatin1) return text;
  return asUtf8(text);
}

std::string csvField(const std::string& raw) {
  std::string text = displayText(raw);
  // Blanks at either end are quoted too, since some CSV readers trim them. Inner quotes are
  // doubled: a"b is written as "a""b".
  bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string jsonString(const std::string& raw) {
  std::string text = asUtf8(raw);
  std::string out = "\"";
  // The unsigned type matters: as negative chars, bytes from 0x80 up would pass the control
  // character test and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Follows the JSON grammar, so a cell is written unquoted only where a parser accepts it: "-0.5e3"
// passes, while "007", ".5", "1." and an empty text fail and are written as strings.
bool isJsonNumber(const std::string& text) {
  size_t i = 0, n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i >= n || text[i] < '0' || text[i] > '9') return false;
  if (text[i] == '0' && i + 1 < n && text[i + 1] >= '0' && text[i + 1] <= '9') return false;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || text[i] < '0' || text[i] > '9') return false;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || text[i] < '0' || text[i] > '9') return false;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  }
  // Anything left over fails, such as the comma between the sub-items of "1,2".
  return i == n;
}

namespace {

// Control characters would break the alignment and the terminal: show them as "?".
std::string printable(const std::string& text) {
  std::string out = displayText(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// Characters a shown text takes on the terminal (UTF-8 continuation bytes take none).
size_t shownWidth(const std::string& shown) {
  if (gCharset == Charset::kLatin1) return shown.size();
  size_t n = 0;
  for (unsigned char c : shown) n += (c & 0xC0) != 0x80;
  return n;
}

// Missing cells become blanks and cells beyond the columns are ignored. Numeric columns are padded
// on the left, except in the heading and its rule. A cell wider than its column is not cut; it
// pushes the rest of the line to the right.
std::string tableLine(const std::vector<Column>& columns, const std::vector<size_t>& width,
                      const std::vector<std::string>& cells, bool header) {
  size_t n = columns.size();
  std::string text;
  for (size_t c = 0; c < n; ++c) {
    std::string cell = c < cells.size() ? printable(cells[c]) : std::string();
    size_t shown = shownWidth(cell);
    // The sizes are unsigned, so subtracting without this test would wrap around to a huge
    // padding.
    size_t pad = width[c] > shown ? width[c] - shown : 0;
    if (c > 0) text += "  ";
    if (columns[c].numeric && !header) {
      text += std::string(pad, ' ') + cell;
    } else {
      text += cell;
      if (c + 1 < n) text += std::string(pad, ' ');
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + '\n';
}

}  // namespace

// The whole result forms one page, so the widths take account of all its rows.
void printResultSet(std::ostream& out, const ResultSet& result, Format format) {
  RowPrinter printer(out, result.columns, format);
  for (const auto& row : result.rows) printer.add(row);
  printer.finish();
}

RowPrinter::RowPrinter(std::ostream& out, std::vector<Column> columns, Format format)
    : out_(out), columns_(std::move(columns)), format_(format), width_(columns_.size(), 0) {
  // Starting from the names keeps a heading from being wider than its column, even when no rows
  // come.
  for (size_t c = 0; c < columns_.size(); ++c) width_[c] = columns_[c].name.size();
}

// Completes the output when the caller leaves early, for instance through an exception; after an
// explicit finish it does nothing.
RowPrinter::~RowPrinter() {
  try {
    finish();
  } catch (...) {
    // The stream failing while unwinding: nothing more can be shown.
  }
}

void RowPrinter::add(std::vector<std::string> row) { page_.push_back(std::move(row)); }

// The heading or opening bracket is written with the first page, even an empty one.
void RowPrinter::endPage() {
  if (finished_) return;
  size_t n = columns_.size();
  switch (format_) {
    case Format::kTable:
      // Measures the page before printing any of it. Widths grow but do not shrink, so a later
      // page may be wider than the heading already shown.
      for (const auto& row : page_) {
        for (size_t c = 0; c < n && c < row.size(); ++c) {
          width_[c] = std::max(width_[c], shownWidth(printable(row[c])));
        }
      }
      if (!started_) {
        std::vector<std::string> header, rule;
        for (size_t c = 0; c < n; ++c) {
          header.push_back(columns_[c].name);
          rule.push_back(std::string(width_[c], '-'));
        }
        out_ << tableLine(columns_, width_, header, true) << tableLine(columns_, width_, rule, true);
      }
      for (const auto& row : page_) out_ << tableLine(columns_, width_, row, false);
      break;
    case Format::kCsv:
      if (!started_) {
        for (size_t c = 0; c < n; ++c) out_ << (c ? "," : "") << csvField(columns_[c].name);
        out_ << "\n";
      }
      for (const auto& row : page_) {
        for (size_t c = 0; c < n; ++c) {
          out_ << (c ? "," : "") << csvField(c < row.size() ? row[c] : std::string());
        }
        out_ << "\n";
      }
      break;
    case Format::kJson:
      if (!started_) out_ << "[";
      for (const auto& row : page_) {
        // The comma goes before a row, so no row has to know whether it is the last; printed_ at 0
        // marks the first row of the array.
        out_ << (printed_ ? ",\n " : "\n ") << "{";
        for (size_t c = 0; c < n; ++c) {
          std::string cell = c < row.size() ? row[c] : std::string();
          out_ << (c ? ", " : "") << jsonString(columns_[c].name) << ": ";
          if (columns_[c].numeric && isJsonNumber(cell)) {
            out_ << cell;
          } else {
            out_ << jsonString(cell);
          }
        }
        out_ << "}";
        ++printed_;
      }
      // The loop counted its rows for the separators, but the shared line below adds the page
      // again. With 5 rows printed and 3 on the page, printed_ goes to 8, back to 5 here, and to 8
      // again.
      printed_ -= page_.size();
      break;
  }
  started_ = true;
  printed_ += page_.size();
  page_.clear();
  out_.flush();
}

// Calling endPage even without rows gives an empty result its heading, or "[" and then "]" for
// JSON. Later calls return at once.
void RowPrinter::finish() {
  if (finished_) return;
  endPage();
  if (format_ == Format::kJson) out_ << (printed_ == 0 ? "]\n" : "\n]\n");
  finished_ = true;
  out_.flush();
}

}  // namespace razud::cli
