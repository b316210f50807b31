// Keyword expressions of the index calls: words, prefix words ("ABC@"), AND, OR, NOT and
// parentheses, evaluated to ascending lists of record numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace razud::host::store {

using Entries = std::vector<uint32_t>;  // ascending, unique

Entries intersect(const Entries& a, const Entries& b);
Entries unite(const Entries& a, const Entries& b);
Entries subtract(const Entries& a, const Entries& b);

struct KeywordTerm {
  std::string word;  // upper case, without "@"
  bool prefix = false;
};

class KeywordQuery {
 public:
  // Looks up the entries of one term; universe gives every entry of the set (for a leading NOT).
  using Lookup = std::function<Entries(const KeywordTerm&)>;
  using Universe = std::function<Entries()>;

  // Parses an expression; false (and error set) when it is malformed. The error names the fault
  // and the position (1-based character) of the word where it lies, e.g. "')' missing for the
  // '(' at position 1" or "unexpected AND at position 5".
  bool parse(std::string_view text, std::string* error);
  Entries evaluate(const Lookup& lookup, const Universe& universe) const;
  // The word terms in the order they appear.
  std::vector<KeywordTerm> terms() const;

 private:
  struct Node {
    enum Kind { kTerm, kAnd, kOr, kNot } kind = kTerm;
    KeywordTerm term;
    int left = -1, right = -1;
  };
  int expression();
  int conjunction();
  int factor();
  Entries eval(int node, const Lookup& lookup, const Universe& universe) const;

  void fail(std::string what);
  std::string positionOf(size_t token) const;

  std::vector<std::string> tokens_;
  std::vector<size_t> offsets_;  // 1-based position of each token in the text
  size_t textLength_ = 0;
  std::string error_;            // the first fault found
  size_t pos_ = 0;
  bool ok_ = true;
  int depth_ = 0;  // parentheses and NOTs open around the factor being parsed
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace razud::host::store
