/*
 * Turns the text of a schema file into a checked Schema or into one error message. The lexer first
 * splits the whole text into tokens; the parser then walks them section by section and resolves
 * names to numbers as it meets them, so a name must be declared before it is used. After the last
 * section, finish() lays out the records and checks the rules that span sets. Item and set numbers
 * are 1-based positions in their vectors, and lookups by number depend on that. The first failure
 * ends the run.
 */
#include "host/store/schema.h"

#include <cctype>
#include <map>

namespace razud::host::store {

// Null when the set lacks the item; the parser uses that to refuse an item listed twice, or an
// index on an item outside the set.
const SetField* DataSet::field(int item) const {
  for (const SetField& f : fields)
    if (f.item == item) return &f;
  return nullptr;
}

// Returns the first field marked as key, or null. In a parsed schema a detail gives null, because
// KEY is refused there.
const SetField* DataSet::keyField() const {
  for (const SetField& f : fields)
    if (f.key) return &f;
  return nullptr;
}

// The comparison is exact in case. The parser stores names in upper case, so it also upper-cases a
// name before looking it up.
const Item* Schema::item(std::string_view name) const {
  for (const Item& i : items)
    if (i.name == name) return &i;
  return nullptr;
}

// The pointer goes into the sets vector and is invalid once that vector reallocates; keep the
// set's number instead, as the parser does for paths.
const DataSet* Schema::set(std::string_view name) const {
  for (const DataSet& s : sets)
    if (s.name == name) return &s;
  return nullptr;
}

// Keeps declaration order and is empty for a set without indexes. The pointers hold only while the
// indexes vector is unchanged.
std::vector<const KeywordIndex*> Schema::indexesOf(int set) const {
  std::vector<const KeywordIndex*> out;
  for (const KeywordIndex& k : indexes)
    if (k.set == set) out.push_back(&k);
  return out;
}

// A parsed schema has at most one index for a set and item pair, so the first match is the only
// one.
const KeywordIndex* Schema::index(int set, int item) const {
  for (const KeywordIndex& k : indexes)
    if (k.set == set && k.item == item) return &k;
  return nullptr;
}

int subItemLength(char type, int size) {
  switch (type) {
    // The size counts two-byte units: I1 takes 2 bytes, I2 takes 4 and I4 takes 8.
    case 'I':
    case 'J':
    case 'K':
      return (size == 1 || size == 2 || size == 4) ? 2 * size : 0;
    case 'R':
    case 'E':
      return (size == 2 || size == 4) ? 2 * size : 0;
    // Here the size is the byte length itself.
    case 'X':
    case 'U':
    case 'Z':
      return size >= 1 && size <= 4096 ? size : 0;
    // Two units share a byte, so an odd size is refused: P8 takes 4 bytes, P28 takes 14.
    case 'P':
      return size >= 2 && size <= 28 && size % 2 == 0 ? size / 2 : 0;
    default:
      return 0;
  }
}

// Lower case is refused rather than folded, so callers upper-case first. Unlike an item name, this
// one may start with a digit or '-', but takes no '_'.
bool validDatabaseName(std::string_view name) {
  if (name.empty() || name.size() > 16) return false;
  for (char c : name)
    if (!(std::isupper(static_cast<unsigned char>(c)) ||
          std::isdigit(static_cast<unsigned char>(c)) || c == '-'))
      return false;
  return true;
}

// Needs item and path numbers already resolved: the lookups by number use at(), which throws for a
// number outside the vectors. Offsets and key counts restart at zero for each set, so a second
// call gives the same layout.
std::string Schema::finish() {
  if (items.empty()) return "the schema declares no items";
  if (sets.empty()) return "the schema declares no sets";
  for (DataSet& s : sets) {
    int offset = 0;
    int keys = 0;
    for (SetField& f : s.fields) {
      // Fields are packed in listed order without padding: X8, I2, P8 get offsets 0, 8 and 12, and
      // the record length is 16.
      f.offset = offset;
      offset += item(f.item).byteLength();
      if (f.key) ++keys;
      // A path must use the very item that is the master's key, not just one of equal length, so
      // both sides agree in type and size.
      if (f.pathSet != 0) {
        const DataSet& master = set(f.pathSet);
        const SetField* key = master.keyField();
        if (!master.isMaster() || !key)
          return "set " + s.name + ": path to " + master.name + ", which is not a master";
        if (key->item != f.item)
          return "set " + s.name + ": item " + item(f.item).name + " is not the key of " +
                 master.name;
      }
    }
    s.recordLength = offset;
    // A record of exactly 8192 bytes still passes.
    if (offset > 8192) return "set " + s.name + ": entries longer than 8192 bytes";
    // The parser has already made the first field the key where none was marked, so for parsed
    // text this means that several items were marked KEY.
    if (s.isMaster() && keys != 1) return "set " + s.name + ": a master needs exactly one key item";
    if (!s.isMaster() && keys != 0)
      return "set " + s.name + ": a detail has no key item (use PATH)";
    if (s.type == SetType::kAutomatic && s.fields.size() != 1)
      return "set " + s.name + ": an automatic master holds only its key item";
  }
  // This needs a pass of its own, because the details that point to a master are declared after
  // it. Set numbers start at 1, so fields without a path (pathSet 0) never match.
  for (const DataSet& s : sets) {
    if (s.type != SetType::kAutomatic) continue;
    bool used = false;
    for (const DataSet& d : sets)
      for (const SetField& f : d.fields)
        if (f.pathSet == s.number) used = true;
    if (!used) return "set " + s.name + ": an automatic master without a detail path";
  }
  return {};
}

namespace {

// A default token is the end marker. The text keeps the case of the source, which error messages
// then quote.
struct Token {
  enum Kind { kWord, kPunct, kEnd } kind = kEnd;
  std::string text;
  int line = 0;
};

// Tokens own copies of their text, so the source need not outlive the constructor. There are no
// errors at this level: whatever is not space, punctuation or a '#' comment becomes a word for the
// parser to judge.
class Lexer {
 public:
  explicit Lexer(std::string_view text) {
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '\n') {
        ++line;
        ++i;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '#') {
        while (i < text.size() && text[i] != '\n') ++i;
      } else if (c == ':' || c == ';' || c == ',' || c == '(' || c == ')') {
        tokens_.push_back({Token::kPunct, std::string(1, c), line});
        ++i;
      } else {
        size_t start = i;
        // A word also ends at '#', so "X8#note" yields X8. The ending character is left to the
        // outer loop, which must see each newline to keep the line count right.
        while (i < text.size()) {
          char d = text[i];
          if (std::isspace(static_cast<unsigned char>(d)) || d == ':' || d == ';' || d == ',' ||
              d == '(' || d == ')' || d == '#')
            break;
          ++i;
        }
        tokens_.push_back({Token::kWord, std::string(text.substr(start, i - start)), line});
      }
    }
    // Errors at the end of the text thus name its last line.
    end_.line = line;
  }
  // Looking past the last token gives the end marker, so callers need no bounds check.
  const Token& peek(size_t ahead = 0) const {
    return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : end_;
  }
  // At the end it returns the end marker again on every call, without moving.
  Token next() {
    Token t = peek();
    if (pos_ < tokens_.size()) ++pos_;
    return t;
  }

 private:
  std::vector<Token> tokens_;
  Token end_;
  size_t pos_ = 0;
};

// The cast matters: toupper is undefined for negative char values, which bytes above 127 can be.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool validName(std::string_view s) {
  if (s.empty() || s.size() > 16 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

// Nine digits at most, so the largest value, 999999999, fits an int and the std::stoi calls that
// follow cannot overflow. Signs are refused.
bool isNumber(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Good for one run, which consumes the tokens and moves the schema out.
class Parser {
 public:
  explicit Parser(std::string_view text) : lex_(text) {}

  std::optional<Schema> run(std::string* error) {
    if (!parse()) {
      if (error) *error = message_;
      return std::nullopt;
    }
    std::string problem = schema_.finish();
    if (!problem.empty()) {
      if (error) *error = problem;
      return std::nullopt;
    }
    return std::move(schema_);
  }

 private:
  bool fail(const Token& at, const std::string& what) {
    message_ = "line " + std::to_string(at.line) + ": " + what;
    if (at.kind != Token::kEnd) message_ += " (at \"" + at.text + "\")";
    return false;
  }
  // Consumes the token even when it does not match, which is harmless because parsing stops then.
  bool expect(const char* punct) {
    Token t = lex_.next();
    if (t.kind != Token::kPunct || t.text != punct)
      return fail(t, std::string("expected \"") + punct + "\"");
    return true;
  }
  bool isPunct(const Token& t, const char* p) const {
    return t.kind == Token::kPunct && t.text == p;
  }
  // Except for DATABASE, a keyword opens a section only when ':' follows, so an item may be called
  // ITEMS. End of text also closes a section; stray punctuation does not, and the section's own
  // loop reports it.
  bool atSection() const {
    const Token& t = lex_.peek();
    if (t.kind != Token::kWord) return t.kind == Token::kEnd;
    std::string w = upper(t.text);
    if (w == "DATABASE") return true;
    return isPunct(lex_.peek(1), ":") &&
           (w == "PASSWORDS" || w == "ITEMS" || w == "SETS" || w == "INDEXES");
  }

  // DATABASE must come first and only once. The two flags enforce ITEMS before SETS before
  // INDEXES, because each refers to names from the one before. Repeating a section within that
  // order adds to it.
  bool parse() {
    bool sawItems = false, sawSets = false;
    while (lex_.peek().kind != Token::kEnd) {
      Token t = lex_.next();
      std::string w = upper(t.text);
      if (t.kind != Token::kWord) return fail(t, "expected a section keyword");
      if (w == "DATABASE") {
        Token n = lex_.next();
        std::string name = upper(n.text);
        if (n.kind != Token::kWord || !validDatabaseName(name))
          return fail(n, "database name must be 1-16 letters, digits or '-'");
        if (!schema_.name.empty()) return fail(t, "DATABASE given twice");
        schema_.name = name;
        if (!expect(";")) return false;
        continue;
      }
      if (schema_.name.empty()) return fail(t, "the schema must start with DATABASE name;");
      if (!expect(":")) return false;
      if (w == "PASSWORDS") {
        if (!passwords()) return false;
      } else if (w == "ITEMS") {
        if (sawSets) return fail(t, "ITEMS must come before SETS");
        sawItems = true;
        if (!itemsSection()) return false;
      } else if (w == "SETS") {
        if (!sawItems) return fail(t, "SETS must come after ITEMS");
        sawSets = true;
        if (!setsSection()) return false;
      } else if (w == "INDEXES") {
        if (!sawSets) return fail(t, "INDEXES must come after SETS");
        if (!indexesSection()) return false;
      } else {
        return fail(t, "unknown section");
      }
    }
    if (schema_.name.empty()) return fail(lex_.peek(), "missing DATABASE name;");
    return true;
  }

  // Needs at least one entry. Passwords are compared in upper case across all classes, so one
  // password cannot stand for two classes; the hash stays empty here.
  bool passwords() {
    for (;;) {
      Token c = lex_.next();
      if (c.kind != Token::kWord || !isNumber(c.text) || std::stoi(c.text) > 255)
        return fail(c, "expected a class number 0-255");
      Token p = lex_.next();
      if (p.kind != Token::kWord || p.text.size() > 8)
        return fail(p, "expected a password of 1-8 characters");
      for (const PasswordEntry& e : schema_.passwords)
        if (e.password == upper(p.text)) return fail(p, "password given twice");
      schema_.passwords.push_back({std::stoi(c.text), upper(p.text), {}});
      Token sep = lex_.next();
      if (isPunct(sep, ";")) return true;
      if (!isPunct(sep, ",")) return fail(sep, "expected \",\" or \";\"");
    }
  }

  bool itemsSection() {
    while (!atSection()) {
      Token n = lex_.next();
      std::string name = upper(n.text);
      if (n.kind != Token::kWord || !validName(name))
        return fail(n,
                    "item name must be 1-16 letters, digits, '-' or '_', starting with a letter");
      if (schema_.item(name)) return fail(n, "item declared twice");
      Token spec = lex_.next();
      if (spec.kind != Token::kWord) return fail(spec, "expected an item type such as X8, I2, P8");
      Item item;
      item.name = name;
      // Taken before the push, so items[number - 1] is this item.
      item.number = static_cast<int>(schema_.items.size()) + 1;
      std::string s = upper(spec.text);
      // Splits the type into count, letter and size: 3X10 gives subCount 3 and subLength 10, 30
      // bytes in all. A count of 0 or of more than nine digits ends up as 0 and is refused below.
      size_t i = 0;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i > 0) item.subCount = isNumber(s.substr(0, i)) ? std::stoi(s.substr(0, i)) : 0;
      if (i >= s.size() || item.subCount < 1 || item.subCount > 255)
        return fail(spec, "bad item type");
      item.type = s[i];
      std::string sizeText = s.substr(i + 1);
      // A bare X means X1, one byte; a bare R means R2, four bytes.
      if (sizeText.empty()) {
        item.size = (item.type == 'R' || item.type == 'E') ? 2 : 1;
      } else if (isNumber(sizeText)) {
        item.size = std::stoi(sizeText);
      } else {
        return fail(spec, "bad item type");
      }
      item.subLength = subItemLength(item.type, item.size);
      if (item.subLength == 0)
        return fail(spec, "bad item type (I/J/K 1,2,4; R/E 2,4; X/U/Z 1-4096; P 2-28 even)");
      schema_.items.push_back(item);
      if (!expect(";")) return false;
    }
    return true;
  }

  // A set joins the schema only when its whole declaration has been read, so a PATH cannot name
  // its own set.
  bool setsSection() {
    while (!atSection()) {
      Token n = lex_.next();
      std::string name = upper(n.text);
      if (n.kind != Token::kWord || !validName(name)) return fail(n, "expected a set name");
      if (schema_.set(name)) return fail(n, "set declared twice");
      DataSet set;
      set.name = name;
      set.number = static_cast<int>(schema_.sets.size()) + 1;
      Token t = lex_.next();
      std::string w = upper(t.text);
      if (w == "MANUAL" || w == "M") {
        set.type = SetType::kManual;
      } else if (w == "AUTOMATIC" || w == "A") {
        set.type = SetType::kAutomatic;
      } else if (w == "DETAIL" || w == "D") {
        set.type = SetType::kDetail;
      } else {
        return fail(t, "expected MANUAL, AUTOMATIC or DETAIL");
      }
      // Class and capacity may come in either order or be left out, and a repeated one replaces
      // the earlier value. ENTRIES is required, as it alone ends this loop.
      for (;;) {
        Token o = lex_.next();
        std::string ow = upper(o.text);
        if (isPunct(o, "(")) {
          Token k = lex_.next();
          Token v = lex_.next();
          if (upper(k.text) != "CLASS" || !isNumber(v.text) || std::stoi(v.text) > 255)
            return fail(k, "expected (CLASS n)");
          set.accessClass = std::stoi(v.text);
          if (!expect(")")) return false;
        } else if (ow == "CAPACITY") {
          Token v = lex_.next();
          if (!isNumber(v.text)) return fail(v, "expected a capacity");
          set.capacity = std::stoll(v.text);
        } else if (ow == "ENTRIES") {
          break;
        } else {
          return fail(o, "expected (CLASS n), CAPACITY n or ENTRIES");
        }
      }
      for (;;) {
        Token f = lex_.next();
        const Item* item = schema_.item(upper(f.text));
        if (f.kind != Token::kWord || !item) return fail(f, "expected an item declared in ITEMS");
        if (set.field(item->number)) return fail(f, "item listed twice in one set");
        SetField field;
        field.item = item->number;
        Token sep = lex_.next();
        // The parenthesis is optional; after it the separator has to be read anew.
        if (isPunct(sep, "(")) {
          Token k = lex_.next();
          std::string kw = upper(k.text);
          if (kw == "KEY") {
            if (!set.isMaster()) return fail(k, "only a master has a KEY item");
            field.key = true;
          } else if (kw == "PATH") {
            if (set.isMaster()) return fail(k, "only a detail has PATH items");
            Token m = lex_.next();
            // Only existence is checked here. That the target is a master and that its key is this
            // same item is left to finish().
            const DataSet* master = schema_.set(upper(m.text));
            if (!master) return fail(m, "PATH names a set not declared before");
            field.pathSet = master->number;
          } else {
            return fail(k, "expected KEY or PATH master");
          }
          if (!expect(")")) return false;
          sep = lex_.next();
        }
        set.fields.push_back(field);
        if (isPunct(sep, ";")) break;
        if (!isPunct(sep, ",")) return fail(sep, "expected \",\" or \";\"");
      }
      // Without a KEY mark the first item listed becomes the master's key.
      if (set.isMaster() && !set.keyField() && !set.fields.empty()) set.fields.front().key = true;
      schema_.sets.push_back(std::move(set));
    }
    return true;
  }

  // Each statement is a set name and a comma list of its items. Index numbers run on across sets:
  // two indexes on one set get 1 and 2, and the next set starts at 3.
  bool indexesSection() {
    while (!atSection()) {
      Token s = lex_.next();
      const DataSet* set = schema_.set(upper(s.text));
      if (s.kind != Token::kWord || !set) return fail(s, "expected a set declared in SETS");
      for (;;) {
        Token f = lex_.next();
        const Item* item = schema_.item(upper(f.text));
        if (f.kind != Token::kWord || !item || !set->field(item->number))
          return fail(f, "expected an item of set " + set->name);
        if (schema_.index(set->number, item->number)) return fail(f, "index declared twice");
        schema_.indexes.push_back(
            {static_cast<int>(schema_.indexes.size()) + 1, set->number, item->number});
        Token sep = lex_.next();
        if (isPunct(sep, ";")) break;
        if (!isPunct(sep, ",")) return fail(sep, "expected \",\" or \";\"");
      }
    }
    return true;
  }

  Lexer lex_;
  Schema schema_;
  std::string message_;
};

}  // namespace

// The error argument may be null, and it is left untouched on success.
std::optional<Schema> parseSchema(std::string_view text, std::string* error) {
  return Parser(text).run(error);
}

}  // namespace razud::host::store
