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

// How stored texts are shown. The host keeps the bytes it was given (razud sends texts as typed,
// in the terminal's character set). kUtf8: a text that is valid UTF-8 is shown as it is, any
// other is read as Latin-1 and shown in UTF-8. kLatin1: texts are Latin-1 and shown as they are
// in tables and CSV. JSON is always valid UTF-8 (Latin-1 bytes converted).
enum class Charset { kUtf8, kLatin1 };
// Parses "utf-8" / "utf8" or "latin1" / "iso-8859-1" (any case); throws UsageError otherwise.
Charset parseCharset(const std::string& text);
// The charset of the user's locale (LC_ALL, LC_CTYPE, LANG): kLatin1 when it names ISO-8859-1
// or Latin-1, otherwise kUtf8.
Charset localeCharset();
// The charset of all output of this process (default kUtf8).
void setOutputCharset(Charset charset);
// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const std::string& text);
// Text as it is shown in tables and CSV under the output charset.
std::string displayText(const std::string& text);

struct Column {
  std::string name;
  bool numeric = false;  // right-aligned in a table, unquoted in JSON when it reads as a number
};

struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // one text per column
};

void printResultSet(std::ostream& out, const ResultSet& result, Format format);

// Rows printed as they arrive: CSV and JSON row by row, a table in pages (each page aligned on
// its own widths, which only grow, under one header). A printer that is destroyed unfinished
// (a read that failed part-way) still ends its output, so JSON stays an array of what came.
class RowPrinter {
 public:
  RowPrinter(std::ostream& out, std::vector<Column> columns, Format format);
  ~RowPrinter();
  RowPrinter(const RowPrinter&) = delete;
  RowPrinter& operator=(const RowPrinter&) = delete;

  void add(std::vector<std::string> row);
  // Prints the rows added since the last page and flushes the stream.
  void endPage();
  // Prints what is left and closes the output (JSON's "]"); later calls do nothing.
  void finish();
  size_t printed() const { return printed_; }

 private:
  std::ostream& out_;
  std::vector<Column> columns_;
  Format format_;
  std::vector<std::vector<std::string>> page_;
  std::vector<size_t> width_;
  bool started_ = false;
  bool finished_ = false;
  size_t printed_ = 0;
};

// Text helpers shared by the formats (both apply the output charset).
std::string csvField(const std::string& text);
std::string jsonString(const std::string& text);
// True when text is a JSON number (optional "-", digits, optional fraction and exponent).
bool isJsonNumber(const std::string& text);

}  // namespace razud::cli
