/*
 * Turns a keyword expression into a tree and computes from it the record numbers that match. parse
 * splits the text into tokens and runs a recursive descent over them, from expression through
 * conjunction to factor, each appending to nodes_ and answering a node's index. evaluate then
 * walks that tree, calling back for the entries of each term and combining the lists as sorted
 * sets. It is to be called only after parse has answered true.
 */
#include "host/store/keyword_query.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace razud::host::store {

namespace {
// Deeper nesting is no query anyone writes; refusing it keeps the parser's and the
// evaluation's recursion within a session thread's stack.
constexpr int kMaxNesting = 100;
}  // namespace

// The standard set algorithms merge in one pass and need both inputs ascending; given unique
// inputs their output is ascending and unique too, so it can be an operand again.
Entries intersect(const Entries& a, const Entries& b) {
  Entries out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

Entries unite(const Entries& a, const Entries& b) {
  Entries out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

Entries subtract(const Entries& a, const Entries& b) {
  Entries out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

bool KeywordQuery::parse(std::string_view text, std::string* error) {
  tokens_.clear();
  offsets_.clear();
  nodes_.clear();
  error_.clear();
  pos_ = 0;
  ok_ = true;
  depth_ = 0;
  std::string word;
  size_t wordStart = 0;
  auto flush = [&]() {
    if (!word.empty()) {
      tokens_.push_back(word);
      offsets_.push_back(wordStart + 1);
    }
    word.clear();
  };
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // A semicolon or zero byte ends the expression; whatever follows is not looked at.
    if (c == ';' || c == '\0') break;
    if (c == '(' || c == ')') {
      flush();
      tokens_.emplace_back(1, c);
      offsets_.push_back(i + 1);
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '@') {
      if (word.empty()) wordStart = i;
      word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    } else {
      flush();
    }
  }
  flush();
  // Serves messages about a missing token: for "A AND" the length is 5 and the fault is reported
  // at position 6.
  textLength_ = i;
  if (tokens_.empty()) {
    if (error) *error = "empty expression";
    return false;
  }
  root_ = expression();
  // The descent stops early at a closing parenthesis that no open one claims, which leaves tokens
  // over.
  if (ok_ && pos_ != tokens_.size()) {
    if (tokens_[pos_] == ")") {
      fail("')' without its '(' at position " + std::to_string(offsets_[pos_]));
    } else {
      fail("unexpected " + tokens_[pos_] + " " + positionOf(pos_));
    }
  }
  if (!ok_) {
    if (error) *error = error_.empty() ? "malformed expression" : error_;
    return false;
  }
  return true;
}

// Keeps the first message, since callers up the recursion may report follow-on faults. Clearing
// ok_ ends the loops in expression and conjunction.
void KeywordQuery::fail(std::string what) {
  if (ok_ && error_.empty()) error_ = std::move(what);
  ok_ = false;
}

std::string KeywordQuery::positionOf(size_t token) const {
  if (token >= offsets_.size()) return "at the end (position " + std::to_string(textLength_ + 1) + ")";
  return "at position " + std::to_string(offsets_[token]);
}

// OR binds weakest: "A OR B C" becomes A OR (B AND C). Operators of one level group from the left.
int KeywordQuery::expression() {
  int left = conjunction();
  while (ok_ && pos_ < tokens_.size() && tokens_[pos_] == "OR") {
    ++pos_;
    int right = conjunction();
    nodes_.push_back({Node::kOr, {}, left, right});
    left = static_cast<int>(nodes_.size()) - 1;
  }
  return left;
}

int KeywordQuery::conjunction() {
  int left = factor();
  // Words side by side count as joined by AND, and "A NOT B" means the same as "A AND NOT B".
  while (ok_ && pos_ < tokens_.size() && tokens_[pos_] != "OR" && tokens_[pos_] != ")") {
    bool negate = false;
    if (tokens_[pos_] == "AND") {
      ++pos_;
      if (pos_ < tokens_.size() && tokens_[pos_] == "NOT") {
        ++pos_;
        negate = true;
      }
    } else if (tokens_[pos_] == "NOT") {
      ++pos_;
      negate = true;
    }
    int right = factor();
    if (negate) {
      nodes_.push_back({Node::kNot, {}, left, right});  // left AND NOT right
    } else {
      nodes_.push_back({Node::kAnd, {}, left, right});
    }
    left = static_cast<int>(nodes_.size()) - 1;
  }
  return left;
}

int KeywordQuery::factor() {
  if (pos_ >= tokens_.size()) {
    fail("a word is missing " + positionOf(pos_));
    return -1;
  }
  const std::string& t = tokens_[pos_];
  // Both ways to recurse raise depth_, so this one test bounds them: 100 levels pass, the next is
  // refused.
  if ((t == "(" || t == "NOT") && depth_ >= kMaxNesting) {
    fail("nested more than " + std::to_string(kMaxNesting) + " deep " + positionOf(pos_));
    return -1;
  }
  if (t == "(") {
    size_t open = pos_;
    ++pos_;
    ++depth_;
    int inner = expression();
    --depth_;
    if (pos_ >= tokens_.size() || tokens_[pos_] != ")") {
      fail("')' missing for the '(' at position " + std::to_string(offsets_[open]));
      return -1;
    }
    ++pos_;
    return inner;
  }
  if (t == "NOT") {
    ++pos_;
    ++depth_;
    int operand = factor();
    --depth_;
    // The left index of -1 marks a NOT with nothing to subtract from, for which eval asks for the
    // universe. It binds tighter than AND, so "NOT A B" is (NOT A) AND B.
    nodes_.push_back({Node::kNot, {}, -1, operand});  // everything but operand
    return static_cast<int>(nodes_.size()) - 1;
  }
  if (t == ")" || t == "AND" || t == "OR") {
    fail((t == ")" ? std::string("')'") : t) + " where a word belongs " + positionOf(pos_));
    return -1;
  }
  Node n;
  n.kind = Node::kTerm;
  n.term.word = t;
  size_t at = n.term.word.find('@');
  if (at != std::string::npos) {
    n.term.prefix = true;
    n.term.word.resize(at);
  }
  if (n.term.word.empty() && !n.term.prefix) {
    fail("no word before '@' " + positionOf(pos_));
    return -1;
  }
  ++pos_;
  nodes_.push_back(n);
  return static_cast<int>(nodes_.size()) - 1;
}

Entries KeywordQuery::evaluate(const Lookup& lookup, const Universe& universe) const {
  if (root_ < 0) return {};
  return eval(root_, lookup, universe);
}

Entries KeywordQuery::eval(int node, const Lookup& lookup, const Universe& universe) const {
  // A chain such as "A OR B OR C ..." or adjacent words is built left-deep and may be as long as
  // the request: its left operands are walked in a loop, only the right ones (factors, whose
  // nesting the parser bounds) recurse.
  std::vector<int> chain;
  int at = node;
  // Stops at a term or at a leading NOT; both give a first result without a left operand.
  while (nodes_[static_cast<size_t>(at)].kind != Node::kTerm &&
         nodes_[static_cast<size_t>(at)].left >= 0) {
    chain.push_back(at);
    at = nodes_[static_cast<size_t>(at)].left;
  }
  const Node& first = nodes_[static_cast<size_t>(at)];
  Entries result = first.kind == Node::kTerm
                       ? lookup(first.term)
                       : subtract(universe(), eval(first.right, lookup, universe));
  // Applies the operators from the innermost outwards: for "A B OR C" the chain holds OR, then
  // AND, and the reverse walk intersects A with B before uniting with C.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Node& n = nodes_[static_cast<size_t>(*it)];
    Entries right = eval(n.right, lookup, universe);
    switch (n.kind) {
      case Node::kAnd:
        result = intersect(result, right);
        break;
      case Node::kOr:
        result = unite(result, right);
        break;
      case Node::kNot:
        result = subtract(result, right);
        break;
      case Node::kTerm:
        break;
    }
  }
  return result;
}

// Term nodes are appended as they are read, which gives text order. Terms under a NOT are included
// and repeated words stay repeated.
std::vector<KeywordTerm> KeywordQuery::terms() const {
  std::vector<KeywordTerm> out;
  for (const Node& n : nodes_)
    if (n.kind == Node::kTerm) out.push_back(n.term);
  return out;
}

}  // namespace razud::host::store
