// Records and catalogue lists as the user sees them: an aligned table, CSV (RFC 4180 quoting)
// or JSON (an array of objects, numbers unquoted).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace razud::cli {

enum class Format { kTable, kCsv, kJson };

// Parses "table", "csv" or "json"; throws UsageError otherwise.
Format parseFormat(const std::string& text);

struct Column {
  std::string name;
  bool numeric = false;  // right-aligned in a table, unquoted in JSON when it reads as a number
};

struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // one text per column
};

void printResultSet(std::ostream& out, const ResultSet& result, Format format);

// Text helpers shared by the formats.
std::string csvField(const std::string& text);
std::string jsonString(const std::string& text);
// True when text is a JSON number (optional "-", digits, optional fraction and exponent).
bool isJsonNumber(const std::string& text);

}  // namespace razud::cli
