#include "output.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "cli_error.h"

namespace razud::cli {

Format parseFormat(const std::string& text) {
  if (text == "table") return Format::kTable;
  if (text == "csv") return Format::kCsv;
  if (text == "json") return Format::kJson;
  throw UsageError("unknown format '" + text + "' (table, csv or json)");
}

std::string csvField(const std::string& text) {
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

std::string jsonString(const std::string& text) {
  std::string out = "\"";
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
        } else if (c >= 0x80) {
          // Host texts are single-byte; show bytes outside ASCII as their Latin-1 characters.
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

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
  return i == n;
}

namespace {

// Control characters would break the alignment and the terminal: show them as "?".
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

void printTable(std::ostream& out, const ResultSet& result) {
  size_t n = result.columns.size();
  std::vector<size_t> width(n, 0);
  for (size_t c = 0; c < n; ++c) width[c] = result.columns[c].name.size();
  for (const auto& row : result.rows) {
    for (size_t c = 0; c < n && c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    std::string text;
    for (size_t c = 0; c < n; ++c) {
      std::string cell = c < cells.size() ? printable(cells[c]) : std::string();
      size_t pad = width[c] > cell.size() ? width[c] - cell.size() : 0;
      if (c > 0) text += "  ";
      if (result.columns[c].numeric && !header) {
        text += std::string(pad, ' ') + cell;
      } else {
        text += cell;
        if (c + 1 < n) text += std::string(pad, ' ');
      }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  std::vector<std::string> header;
  std::vector<std::string> rule;
  for (size_t c = 0; c < n; ++c) {
    header.push_back(result.columns[c].name);
    rule.push_back(std::string(width[c], '-'));
  }
  line(header, true);
  line(rule, true);
  for (const auto& row : result.rows) line(row, false);
}

void printCsv(std::ostream& out, const ResultSet& result) {
  for (size_t c = 0; c < result.columns.size(); ++c) {
    out << (c ? "," : "") << csvField(result.columns[c].name);
  }
  out << "\n";
  for (const auto& row : result.rows) {
    for (size_t c = 0; c < result.columns.size(); ++c) {
      out << (c ? "," : "") << csvField(c < row.size() ? row[c] : std::string());
    }
    out << "\n";
  }
}

void printJson(std::ostream& out, const ResultSet& result) {
  out << "[";
  for (size_t r = 0; r < result.rows.size(); ++r) {
    out << (r ? ",\n " : "\n ") << "{";
    const auto& row = result.rows[r];
    for (size_t c = 0; c < result.columns.size(); ++c) {
      std::string cell = c < row.size() ? row[c] : std::string();
      out << (c ? ", " : "") << jsonString(result.columns[c].name) << ": ";
      if (result.columns[c].numeric && isJsonNumber(cell)) {
        out << cell;
      } else {
        out << jsonString(cell);
      }
    }
    out << "}";
  }
  out << (result.rows.empty() ? "]\n" : "\n]\n");
}

}  // namespace

void printResultSet(std::ostream& out, const ResultSet& result, Format format) {
  switch (format) {
    case Format::kTable: printTable(out, result); break;
    case Format::kCsv: printCsv(out, result); break;
    case Format::kJson: printJson(out, result); break;
  }
}

}  // namespace razud::cli
