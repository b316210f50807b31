/*
 * Recursive-descent parser for the query language, behind four entry points. Each refuses an
 * over-long text, builds a Parser and calls next() once, because the grammar methods expect their
 * first token in tok_ already and leave the token after their own part there. finish() then makes
 * sure that nothing but a semicolon is left. The first failure is kept and makes next() give end
 * tokens from then on, so loops and recursion run out by themselves. Conditions come back as a
 * tree of AND, OR, NOT and comparisons.
 */
#include "host/relational/query_language.h"

#include <cctype>

#include "host/relational/status.h"

namespace razud::host::relational {

namespace {

struct Token {
  enum Kind { kEnd, kName, kText, kNumber, kSymbol } kind = kEnd;
  std::string text;  // names upper case; symbols as written ("<=", "(", ...)
  size_t position = 0;  // 1-based
};

bool nameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '$' || c == '_';
}
// A minus sign is part of a name, so A-B is one name and not a subtraction. Digits, '-', '#' and
// '@' cannot start one.
bool namePart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '$' || c == '_' || c == '-' ||
         c == '#' || c == '@';
}

class Parser {
 public:
  Parser(std::string_view text, ParseError* error) : text_(text), error_(error) {}

  // Keeps the first failure and drops later ones, which may be mere effects of it. The result is
  // always false, so callers can return the call itself.
  bool fail(int code, size_t position, std::string message) {
    if (ok_) {
      ok_ = false;
      if (error_) {
        error_->code = code;
        error_->position = position;
        error_->message = std::move(message);
      }
    }
    return false;
  }
  bool ok() const { return ok_; }

  // Reads the next token into tok_.
  void next() {
    if (!ok_) {
      tok_ = Token{};
      return;
    }
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    tok_ = Token{};
    tok_.position = pos_ + 1;
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    // A doubled quote stands for one quote: 'O''NEIL' gives O'NEIL. If the text runs out first,
    // the error points at the opening quote.
    if (c == '\'') {
      size_t start = pos_++;
      std::string value;
      for (;;) {
        if (pos_ >= text_.size()) {
          fail(status::kSyntax, start + 1, "quoted text without its closing quote");
          return;
        }
        char d = text_[pos_++];
        if (d == '\'') {
          if (pos_ < text_.size() && text_[pos_] == '\'') {
            value.push_back('\'');
            ++pos_;
            continue;
          }
          break;
        }
        value.push_back(d);
      }
      tok_.kind = Token::kText;
      tok_.text = std::move(value);
      return;
    }
    // A sign belongs to a number when a digit or dot follows at once; otherwise it ends up as an
    // unexpected character below.
    bool sign = (c == '-' || c == '+') && pos_ + 1 < text_.size() &&
                (std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])) ||
                 text_[pos_ + 1] == '.');
    if (std::isdigit(static_cast<unsigned char>(c)) || sign ||
        (c == '.' && pos_ + 1 < text_.size() &&
         std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      size_t start = pos_;
      if (sign) ++pos_;
      bool dot = false;
      // A second dot ends the number: 1.2.3 reads as 1.2 and then .3.
      while (pos_ < text_.size()) {
        char d = text_[pos_];
        if (std::isdigit(static_cast<unsigned char>(d))) {
          ++pos_;
        } else if (d == '.' && !dot) {
          dot = true;
          ++pos_;
        } else {
          break;
        }
      }
      // Without this test 12AB would split into a number and a name. As '-' is a name character,
      // 5-3 is refused too.
      if (pos_ < text_.size() && namePart(text_[pos_])) {
        fail(status::kSyntax, start + 1, "malformed number");
        return;
      }
      tok_.kind = Token::kNumber;
      tok_.text = std::string(text_.substr(start, pos_ - start));
      return;
    }
    if (nameStart(c)) {
      size_t start = pos_;
      while (pos_ < text_.size() && namePart(text_[pos_])) ++pos_;
      tok_.kind = Token::kName;
      for (char d : text_.substr(start, pos_ - start))
        tok_.text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(d))));
      return;
    }
    // Tried before the single characters, or <= would be read as < and then =. The spelling != is
    // turned into <>, so the parser has one form to test.
    static constexpr std::string_view kTwo[] = {"<=", ">=", "<>", "!="};
    for (std::string_view two : kTwo) {
      if (text_.substr(pos_, 2) == two) {
        tok_.kind = Token::kSymbol;
        tok_.text = std::string(two == "!=" ? "<>" : two);
        pos_ += 2;
        return;
      }
    }
    if (std::string_view("=<>(),.*;").find(c) != std::string_view::npos) {
      tok_.kind = Token::kSymbol;
      tok_.text = std::string(1, c);
      ++pos_;
      return;
    }
    fail(status::kSyntax, pos_ + 1, std::string("unexpected character '") +
                                        (std::isprint(static_cast<unsigned char>(c)) ? c : '?') +
                                        "'");
  }

  const Token& tok() const { return tok_; }
  bool isSymbol(std::string_view s) const { return tok_.kind == Token::kSymbol && tok_.text == s; }
  bool isWord(std::string_view w) const { return tok_.kind == Token::kName && tok_.text == w; }

  // Returns ok_ and not true, because reading the token after the symbol can itself fail.
  bool expectSymbol(std::string_view s, const char* what) {
    if (!isSymbol(s)) return failHere(std::string("expected ") + what);
    next();
    return ok_;
  }
  bool expectWord(std::string_view w) {
    if (!isWord(w)) return failHere("expected " + std::string(w));
    next();
    return ok_;
  }
  bool failHere(std::string message) {
    if (tok_.kind == Token::kEnd) message += " at the end";
    return fail(status::kSyntax, tok_.position, std::move(message));
  }

  // Without this test SELECT FROM T would take FROM as a column name and report the fault at T
  // instead.
  static bool reserved(const std::string& w) {
    return w == "AND" || w == "OR" || w == "NOT" || w == "LIKE" || w == "FROM" || w == "WHERE" ||
           w == "SET" || w == "VALUES" || w == "INTO" || w == "SELECT" || w == "INSERT" ||
           w == "UPDATE" || w == "DELETE";
  }

  // name or table.name; $RECNO stands alone.
  bool column(ColumnRef* out) {
    if (tok_.kind != Token::kName || reserved(tok_.text)) return failHere("expected a column name");
    out->position = tok_.position;
    out->name = tok_.text;
    next();
    if (isSymbol(".")) {
      next();
      if (tok_.kind != Token::kName || reserved(tok_.text))
        return failHere("expected a column name after the table name");
      // The name read first turns out to be the table, so it moves over. The position stays at the
      // start of the table name.
      out->table = out->name;
      out->name = tok_.text;
      next();
    }
    return ok_;
  }

  bool tableName(ColumnRef* out) {
    if (tok_.kind != Token::kName || reserved(tok_.text)) return failHere("expected a table name");
    out->position = tok_.position;
    out->name = tok_.text;
    next();
    return ok_;
  }

  bool value(Value* out) {
    if (tok_.kind == Token::kText) {
      out->kind = Value::kText;
    } else if (tok_.kind == Token::kNumber) {
      out->kind = Value::kNumber;
    } else {
      return failHere("expected a value (a quoted text or a number)");
    }
    out->text = tok_.text;
    out->position = tok_.position;
    next();
    return ok_;
  }

  // Runs grow to the left: a OR b OR c is ((a OR b) OR c). The operands come from andTerm(), so
  // AND binds tighter and a OR b AND c is a OR (b AND c). Null means that parsing failed.
  std::unique_ptr<Condition> orTerm(int depth) {
    std::unique_ptr<Condition> left = andTerm(depth);
    while (ok_ && isWord("OR")) {
      next();
      auto node = std::make_unique<Condition>();
      node->kind = Condition::kOr;
      node->left = std::move(left);
      node->right = andTerm(depth);
      left = std::move(node);
    }
    return ok_ ? std::move(left) : nullptr;
  }

  std::unique_ptr<Condition> andTerm(int depth) {
    std::unique_ptr<Condition> left = factor(depth);
    while (ok_ && isWord("AND")) {
      next();
      auto node = std::make_unique<Condition>();
      node->kind = Condition::kAnd;
      node->left = std::move(left);
      node->right = factor(depth);
      left = std::move(node);
    }
    return ok_ ? std::move(left) : nullptr;
  }

  // Reads one comparison, a NOT or a group in parentheses. NOT takes just the next factor, so NOT
  // a AND b is (NOT a) AND b. depth counts the parentheses and NOTs around this point; its limit
  // bounds the recursion and so the use of the stack.
  std::unique_ptr<Condition> factor(int depth) {
    if (!ok_) return nullptr;
    if (isWord("NOT") || isSymbol("(")) {
      if (depth >= kMaxNesting) {
        fail(status::kTooDeep, tok_.position,
             "more than " + std::to_string(kMaxNesting) + " levels of parentheses and NOT");
        return nullptr;
      }
      if (isWord("NOT")) {
        next();
        auto node = std::make_unique<Condition>();
        node->kind = Condition::kNot;
        node->left = factor(depth + 1);
        return ok_ ? std::move(node) : nullptr;
      }
      size_t open = tok_.position;
      next();
      std::unique_ptr<Condition> inner = orTerm(depth + 1);
      if (!ok_) return nullptr;
      if (!isSymbol(")")) {
        // When the text runs out, the opening parenthesis is the useful place to point at;
        // otherwise it is the token found instead.
        if (tok_.kind == Token::kEnd)
          fail(status::kSyntax, open, "parenthesis opened here is not closed");
        else
          failHere("expected ) or AND or OR");
        return nullptr;
      }
      next();
      return inner;
    }
    // Counted over the whole text. A long run of AND or OR does not raise depth, yet it makes a
    // tree as deep as the run is long, which the compiler walks by recursion; this limit bounds
    // that.
    if (++comparisons_ > kMaxComparisons) {
      fail(status::kTooDeep, tok_.position,
           "more than " + std::to_string(kMaxComparisons) + " comparisons");
      return nullptr;
    }
    auto node = std::make_unique<Condition>();
    node->kind = Condition::kCompare;
    if (!column(&node->column)) return nullptr;
    if (tok_.kind == Token::kSymbol && (tok_.text == "=" || tok_.text == "<>" ||
                                        tok_.text == "<" || tok_.text == "<=" ||
                                        tok_.text == ">" || tok_.text == ">=")) {
      // s refers to the current token, so the operator has to be worked out before next() replaces
      // it.
      const std::string& s = tok_.text;
      node->op = s == "=" ? CompareOp::kEq : s == "<>" ? CompareOp::kNe : s == "<" ? CompareOp::kLt
                 : s == "<=" ? CompareOp::kLe : s == ">" ? CompareOp::kGt : CompareOp::kGe;
    } else if (isWord("LIKE")) {
      node->op = CompareOp::kLike;
    } else {
      failHere("expected a comparison (= <> < <= > >= LIKE)");
      return nullptr;
    }
    next();
    if (!value(&node->value)) return nullptr;
    return node;
  }

  // The text must end here: only an optional ";" may follow.
  bool finish() {
    // One semicolon is taken, so a = 1;; is refused at the second.
    if (isSymbol(";")) next();
    if (ok_ && tok_.kind != Token::kEnd) return failHere("unexpected text after the end");
    return ok_;
  }

  // A star has to stand alone: a comma after it is left for the caller, where it is a fault. A
  // comma after a name needs another name.
  bool columnList(std::vector<ColumnRef>* out, bool* all) {
    *all = false;
    if (isSymbol("*")) {
      *all = true;
      next();
      return ok_;
    }
    for (;;) {
      ColumnRef c;
      if (!column(&c)) return false;
      out->push_back(std::move(c));
      if (!isSymbol(",")) break;
      next();
    }
    return ok_;
  }

  // Takes a list of any length; Compiler::select() is what refuses more than two tables.
  bool tableList(std::vector<ColumnRef>* out) {
    for (;;) {
      ColumnRef t;
      if (!tableName(&t)) return false;
      out->push_back(std::move(t));
      if (!isSymbol(",")) break;
      next();
    }
    return ok_;
  }

 private:
  std::string_view text_;
  ParseError* error_;
  size_t pos_ = 0;
  Token tok_;
  bool ok_ = true;
  int comparisons_ = 0;
};

bool blank(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != ';') return false;
  return true;
}

// The position reported is that of the first character over the limit.
bool tooLong(std::string_view text, ParseError* error) {
  if (text.size() <= kMaxStatementLength) return false;
  if (error) {
    error->code = status::kTooLong;
    error->position = kMaxStatementLength + 1;
    error->message = "longer than 65535 characters";
  }
  return true;
}

}  // namespace

// Has three outcomes: nullopt for a fault, an empty pointer for a blank text (no condition), or
// the tree. The optional has to be tested before the pointer.
std::optional<std::unique_ptr<Condition>> parseCondition(std::string_view text, ParseError* error) {
  if (tooLong(text, error)) return std::nullopt;
  if (blank(text)) return std::unique_ptr<Condition>();
  Parser p(text, error);
  p.next();
  std::unique_ptr<Condition> c = p.orTerm(0);
  if (!p.ok() || !p.finish()) return std::nullopt;
  return c;
}

std::optional<std::vector<ColumnRef>> parseTableList(std::string_view text, ParseError* error) {
  if (tooLong(text, error)) return std::nullopt;
  Parser p(text, error);
  p.next();
  std::vector<ColumnRef> out;
  if (!p.tableList(&out) || !p.finish()) return std::nullopt;
  return out;
}

std::optional<std::vector<ColumnRef>> parseColumnList(std::string_view text, bool* all,
                                                      ParseError* error) {
  if (tooLong(text, error)) return std::nullopt;
  std::vector<ColumnRef> out;
  // The parser has no token for @, so it is caught here first. All columns are shown by *all with
  // an empty list.
  if (blank(text) || text == "@" || text == "@;") {
    *all = true;
    return out;
  }
  Parser p(text, error);
  p.next();
  if (!p.columnList(&out, all) || !p.finish()) return std::nullopt;
  return out;
}

std::optional<Statement> parseStatement(std::string_view text, ParseError* error) {
  if (tooLong(text, error)) return std::nullopt;
  Parser p(text, error);
  p.next();
  Statement s;
  if (p.isWord("SELECT")) {
    s.kind = Statement::kSelect;
    p.next();
    if (!p.columnList(&s.columns, &s.allColumns) || !p.expectWord("FROM") ||
        !p.tableList(&s.tables))
      return std::nullopt;
  } else if (p.isWord("INSERT")) {
    s.kind = Statement::kInsert;
    p.next();
    ColumnRef t;
    if (!p.expectWord("INTO") || !p.tableName(&t)) return std::nullopt;
    s.tables.push_back(t);
    if (p.isSymbol("(")) {
      p.next();
      bool all = false;
      if (!p.columnList(&s.columns, &all) || !p.expectSymbol(")", ")")) return std::nullopt;
      // A star gives the same result as leaving the list out: no columns named.
      if (all) s.columns.clear();
    }
    if (!p.expectWord("VALUES") || !p.expectSymbol("(", "(")) return std::nullopt;
    for (;;) {
      Value v;
      if (!p.value(&v)) return std::nullopt;
      s.values.push_back(std::move(v));
      if (!p.isSymbol(",")) break;
      p.next();
    }
    if (!p.expectSymbol(")", ")")) return std::nullopt;
    // INSERT ends here, so a WHERE after it is reported as unexpected text; the other statements
    // go on to the shared part below.
    return p.finish() ? std::optional<Statement>(std::move(s)) : std::nullopt;
  } else if (p.isWord("UPDATE")) {
    s.kind = Statement::kUpdate;
    p.next();
    ColumnRef t;
    if (!p.tableName(&t) || !p.expectWord("SET")) return std::nullopt;
    s.tables.push_back(t);
    for (;;) {
      Assignment a;
      if (!p.column(&a.column) || !p.expectSymbol("=", "=") || !p.value(&a.value))
        return std::nullopt;
      s.assignments.push_back(std::move(a));
      if (!p.isSymbol(",")) break;
      p.next();
    }
  } else if (p.isWord("DELETE")) {
    s.kind = Statement::kDelete;
    p.next();
    ColumnRef t;
    if (!p.expectWord("FROM") || !p.tableName(&t)) return std::nullopt;
    s.tables.push_back(t);
  } else {
    p.failHere("expected SELECT, INSERT, UPDATE or DELETE");
    return std::nullopt;
  }
  if (p.isWord("WHERE")) {
    p.next();
    s.where = p.orTerm(0);
    // A null where means no condition, so a failed parse has to be told apart by ok(): a DELETE
    // with a broken WHERE must not come back as a DELETE without one.
    if (!p.ok()) return std::nullopt;
  }
  if (!p.finish()) return std::nullopt;
  return s;
}

}  // namespace razud::host::relational
