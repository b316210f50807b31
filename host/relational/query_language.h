// The host's relational query language: conditions (ITEM op value joined by AND, OR, NOT and
// parentheses), table lists, column lists and the four statements of the command call. The
// parser is hand-written, bounds its nesting and reports the 1-based position of the first
// fault; it knows nothing of SQL. Names are kept in upper case, values exactly as written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razud::host::relational {

// Parentheses and NOTs open around one comparison, at most.
inline constexpr int kMaxNesting = 64;
// Comparisons in one condition, at most (each AND or OR adds a level to the compiled
// statement, and the storage engine bounds those).
inline constexpr int kMaxComparisons = 256;
// Longest statement or condition text accepted.
inline constexpr size_t kMaxStatementLength = 65535;

struct ParseError {
  int code = 0;       // a relational status code (status.h)
  size_t position = 0;  // 1-based character position of the fault in the text
  std::string message;
  int part = 0;  // set by the compiler: 1 the tables, 2 the columns, 3 the condition
};

struct ColumnRef {
  std::string table;  // empty when not qualified
  std::string name;   // "$RECNO" for the record number
  size_t position = 0;
  bool isRecno() const { return name == "$RECNO"; }
};

struct Value {
  enum Kind { kText, kNumber } kind = kText;
  std::string text;  // the text (doubled quotes undone) or the number as written
  size_t position = 0;
};

enum class CompareOp { kEq, kNe, kLt, kLe, kGt, kGe, kLike };

struct Condition {
  enum Kind { kCompare, kAnd, kOr, kNot } kind = kCompare;
  ColumnRef column;  // kCompare
  CompareOp op = CompareOp::kEq;
  Value value;
  std::unique_ptr<Condition> left, right;  // kAnd, kOr (both), kNot (left)
};

struct Assignment {
  ColumnRef column;
  Value value;
};

struct Statement {
  enum Kind { kSelect, kInsert, kUpdate, kDelete } kind = kSelect;
  std::vector<ColumnRef> columns;  // select (empty: *), insert (empty: all in set order)
  bool allColumns = false;         // select *
  std::vector<ColumnRef> tables;   // select: one or more; others: one (name only)
  std::vector<Value> values;       // insert
  std::vector<Assignment> assignments;  // update
  std::unique_ptr<Condition> where;     // may be null
};

// Each returns nothing and fills error on a fault. An empty (or blank) condition is no
// condition: the result holds a null pointer.
std::optional<std::unique_ptr<Condition>> parseCondition(std::string_view text, ParseError* error);
std::optional<std::vector<ColumnRef>> parseTableList(std::string_view text, ParseError* error);
// "*" or empty gives an empty list with all set.
std::optional<std::vector<ColumnRef>> parseColumnList(std::string_view text, bool* all,
                                                      ParseError* error);
std::optional<Statement> parseStatement(std::string_view text, ParseError* error);

}  // namespace razud::host::relational
