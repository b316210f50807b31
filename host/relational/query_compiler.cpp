/*
 * Turns a parsed select or an explicit join into a CompiledQuery: SQL that yields record numbers,
 * its parameters, and the layout of the result row. select() and join() check the tables and write
 * the FROM part; finish() then lays out the columns and adds WHERE and ORDER BY. resolve() maps a
 * column name to a table index and item number. Placeholders are matched by position, so SQL text
 * and parameters have to grow in the same order. The functions at the end let SQLite take an
 * item's key, text or bytes out of a record.
 */
#include "host/relational/query_compiler.h"

#include <algorithm>
#include <cstring>

#include "host/relational/status.h"
#include "host/store/database.h"
#include "host/store/item_format.h"

namespace razud::host::relational {

using store::DataSet;
using store::Item;
using store::SetField;

namespace {

bool fail(ParseError* error, int code, size_t position, std::string message) {
  if (error) {
    error->code = code;
    error->position = position;
    error->message = std::move(message);
  }
  return false;
}

std::string alias(int table) { return "t" + std::to_string(table); }

const char* sqlOperator(CompareOp op) {
  switch (op) {
    case CompareOp::kEq:
      return " = ";
    case CompareOp::kNe:
      return " <> ";
    case CompareOp::kLt:
      return " < ";
    case CompareOp::kLe:
      return " <= ";
    case CompareOp::kGt:
      return " > ";
    case CompareOp::kGe:
      return " >= ";
    case CompareOp::kLike:
      return " LIKE ";
  }
  return " = ";
}

}  // namespace

// The SQL expression of an item's order key in a table of the query: its key column when it has
// one.
std::string Compiler::keyExpression(const DataSet& set, int table, int item) const {
  const SetField* f = set.field(item);
  // Key and path items have a column of their own; other items are taken out of the record by an
  // expression of the dialect. comparison() sets the result against bytes from store::orderKey(),
  // so both forms have to give that same key.
  if (f && (f->key || f->pathSet)) return alias(table) + "." + store::keyColumn(item);
  return dialect_.itemKey(schema_, set, alias(table) + ".rec", item);
}

void bindParameters(const CompiledQuery& q, store::Statement& s) {
  for (size_t i = 0; i < q.parameters.size(); ++i) {
    const Parameter& p = q.parameters[i];
    int index = static_cast<int>(i + 1);
    switch (p.kind) {
      case Parameter::kBlob:
        s.bindBlob(index, p.bytes);
        break;
      case Parameter::kText:
        s.bind(index,
               std::string_view(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size()));
        break;
      case Parameter::kInteger:
        s.bind(index, p.number);
        break;
    }
  }
}

bool Compiler::storedValue(const Item& item, const Value& value, uint8_t* out) {
  std::string_view text = value.text;
  if (item.type == 'X' || item.type == 'U') {
    // A text longer than the column would be cut and then match values it does not equal.
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    // Trailing spaces do not count: with subLength 2, 'AB  ' has end 2 and passes, while 'ABC' has
    // end 3 and is refused. Items with a subCount above 1 skip this test.
    if (item.subCount == 1 && end > static_cast<size_t>(item.subLength)) return false;
  }
  if (!store::textToStored(item, text, out)) return false;
  store::normalise(item, out);
  return true;
}

// Finds the table index and item number a column name stands for. A qualified name is looked up in
// that table alone; a bare one has to belong to one table, or to two that it links. Use the
// outputs only after true, as a failed lookup may already have written *table.
bool Compiler::resolve(const std::vector<const DataSet*>& tables, const ColumnRef& ref,
                       int* table, int* item, ParseError* error) {
  // Item 0 stands for the record number and needs no schema lookup. Without a table name it means
  // that of the first table.
  if (ref.isRecno()) {
    *item = 0;
    *table = 0;
    if (!ref.table.empty()) {
      *table = -1;
      for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i]->name == ref.table) *table = static_cast<int>(i);
      if (*table < 0)
        return fail(error, status::kNoTable, ref.position, "table " + ref.table + " is not in the query");
    }
    return true;
  }
  const Item* it = schema_.item(ref.name);
  if (!ref.table.empty()) {
    for (size_t i = 0; i < tables.size(); ++i) {
      if (tables[i]->name != ref.table) continue;
      if (!it || !tables[i]->field(it->number))
        return fail(error, status::kNoColumn, ref.position,
                    "no column " + ref.name + " in table " + ref.table);
      *table = static_cast<int>(i);
      *item = it->number;
      return true;
    }
    return fail(error, status::kNoTable, ref.position, "table " + ref.table + " is not in the query");
  }
  int found = -1;
  for (size_t i = 0; it && i < tables.size(); ++i) {
    if (!tables[i]->field(it->number)) continue;
    if (found >= 0) {
      // The item both tables are joined on is the same value in both: the first table's.
      const SetField* a = tables[static_cast<size_t>(found)]->field(it->number);
      const SetField* b = tables[i]->field(it->number);
      // Linked means that one table has the item as its key and the other's path leads to that
      // table. With a key in the first table, number 3, and pathSet 3 in the second, the bare name
      // stays with the first; sharing the item without such a path is ambiguous.
      bool linked = (a->key && b->pathSet == tables[static_cast<size_t>(found)]->number) ||
                    (b->key && a->pathSet == tables[i]->number);
      if (!linked)
        return fail(error, status::kAmbiguous, ref.position,
                    "column " + ref.name + " is in more than one table: name its table");
      continue;
    }
    found = static_cast<int>(i);
  }
  if (found < 0) return fail(error, status::kNoColumn, ref.position, "no column " + ref.name);
  *table = found;
  *item = it->number;
  return true;
}

namespace {

// Gives the operator that holds exactly when op does not, so NOT a < 5 becomes a >= 5. LIKE has no
// such partner and comes back unchanged; comparison() wraps it in NOT instead.
CompareOp negation(CompareOp op) {
  switch (op) {
    case CompareOp::kEq: return CompareOp::kNe;
    case CompareOp::kNe: return CompareOp::kEq;
    case CompareOp::kLt: return CompareOp::kGe;
    case CompareOp::kLe: return CompareOp::kGt;
    case CompareOp::kGt: return CompareOp::kLe;
    case CompareOp::kGe: return CompareOp::kLt;
    case CompareOp::kLike: return CompareOp::kLike;
  }
  return op;
}

// A condition with its NOTs taken off, and whether it stands negated.
struct Term {
  const Condition* c;
  bool negated;
};
Term stripNots(const Condition* c, bool negated) {
  while (c->kind == Condition::kNot) {
    c = c->left.get();
    negated = !negated;
  }
  return {c, negated};
}
// What an AND or OR stands for when negated (De Morgan).
Condition::Kind connective(const Condition& c, bool negated) {
  // For NOT (a OR b) the kind is not AND and negated is true, so the two sides differ and the
  // result is AND. The operands then have to be taken negated as well.
  return (c.kind == Condition::kAnd) != negated ? Condition::kAnd : Condition::kOr;
}
// The operands of a run of one connective, NOTs pushed inward.
void operands(const Condition& c, bool negated, Condition::Kind chain, std::vector<Term>* out) {
  // Goes left before right, so the list keeps the order of the text. In a AND NOT (b OR c) the
  // negated OR acts as an AND and joins the run: the list is a, NOT b, NOT c. A group of the other
  // connective is added whole.
  Term t = stripNots(&c, negated);
  if (t.c->kind != Condition::kCompare && connective(*t.c, t.negated) == chain) {
    operands(*t.c->left, t.negated, chain, out);
    operands(*t.c->right, t.negated, chain, out);
    return;
  }
  out->push_back(t);
}
// The term has to be an AND or OR, since both children are followed without a test; depth() and
// emit() deal with comparisons first.
std::vector<Term> groupOperands(const Term& t) {
  std::vector<Term> out;
  Condition::Kind chain = connective(*t.c, t.negated);
  operands(*t.c->left, t.negated, chain, &out);
  operands(*t.c->right, t.negated, chain, &out);
  return out;
}
// Levels of parentheses of a term's compiled form.
int depth(const Term& t) {
  // A comparison counts 0 and a group one more than its deepest operand: a AND b AND c is 1, a AND
  // (b OR c) is 2.
  if (t.c->kind == Condition::kCompare) return 0;
  int d = 0;
  for (const Term& o : groupOperands(t)) d = std::max(d, depth(o));
  return d + 1;
}

}  // namespace

// The condition as SQL. Comparisons are the values' order (no operand is ever NULL), so NOTs
// are pushed into the comparisons and runs of one connective become one group: the statement
// nests only where AND and OR alternate, and each group puts its most nested operand first.
// SQLite's parser keeps a bounded stack that a right-nested statement (a AND (b OR (c ...))) or
// a long run of nested pairs would overflow well inside the language's own limits.
bool Compiler::condition(const std::vector<const DataSet*>& tables, const Condition& c,
                         std::string* sql, std::vector<Parameter>* parameters, ParseError* error) {
  // Faults are reported for the first comparison of the text that has one.
  std::string scratch;
  // emit() sorts operands by depth, so the first fault it meets need not be the first in the text.
  // This pass compiles the comparisons in text order just for their errors. Its parameters go to a
  // separate list, as adding them to the real one would put each value in twice.
  std::vector<Parameter> unused;
  std::vector<const Condition*> pending{&c};
  while (!pending.empty()) {
    const Condition* n = pending.back();
    pending.pop_back();
    if (n->kind == Condition::kCompare) {
      scratch.clear();
      if (!comparison(tables, *n, false, &scratch, &unused, error)) return false;
      continue;
    }
    // The last one pushed is taken first, so the right side goes in before the left. A NOT has no
    // right side.
    if (n->right) pending.push_back(n->right.get());
    pending.push_back(n->left.get());
  }
  return emit(tables, c, false, sql, parameters, error);
}

// Writes SQL and parameters in the same walk, which keeps them in step after sorting: a = 1 AND (b
// = 2 OR c = 3) comes out as ((b = ? OR c = ?) AND a = ?) with parameters 2, 3, 1. After a failure
// the output may be partly written and has to be dropped.
bool Compiler::emit(const std::vector<const DataSet*>& tables, const Condition& c, bool negated,
                    std::string* sql, std::vector<Parameter>* parameters, ParseError* error) {
  Term t = stripNots(&c, negated);
  if (t.c->kind == Condition::kCompare)
    return comparison(tables, *t.c, t.negated, sql, parameters, error);
  std::vector<std::pair<int, Term>> ordered;
  for (const Term& o : groupOperands(t)) ordered.emplace_back(depth(o), o);
  // Deepest first; a stable sort leaves operands of equal depth in the order of the text.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const char* join = connective(*t.c, t.negated) == Condition::kAnd ? " AND " : " OR ";
  *sql += "(";
  for (size_t i = 0; i < ordered.size(); ++i) {
    if (i) *sql += join;
    if (!emit(tables, *ordered[i].second.c, ordered[i].second.negated, sql, parameters, error))
      return false;
  }
  *sql += ")";
  return true;
}

bool Compiler::comparison(const std::vector<const DataSet*>& tables, const Condition& c,
                          bool negated, std::string* sql, std::vector<Parameter>* parameters,
                          ParseError* error) {
  CompareOp op = negated ? negation(c.op) : c.op;
  int table = 0, itemNumber = 0;
  if (!resolve(tables, c.column, &table, &itemNumber, error)) return false;
  const DataSet& set = *tables[static_cast<size_t>(table)];
  Parameter p;
  // Comes before the item lookup, as 0 is not an item number. A decimal point is refused, and so
  // is a text of more than ten characters, sign included. That length keeps std::stoll in range:
  // even 9999999999 fits easily in 64 bits.
  if (itemNumber == 0) {
    // The record number: compared as a number.
    if (c.value.kind != Value::kNumber || c.op == CompareOp::kLike ||
        c.value.text.find('.') != std::string::npos || c.value.text.size() > 10)
      return fail(error, status::kWrongType, c.value.position, "$RECNO takes a whole number");
    p.kind = Parameter::kInteger;
    p.number = std::stoll(c.value.text);
    *sql += alias(table) + ".recno" + sqlOperator(op) + "?";
    parameters->push_back(std::move(p));
    return true;
  }
  const Item& item = schema_.item(itemNumber);
  if (c.op == CompareOp::kLike) {
    p.kind = dialect_.patternIsBlob() ? Parameter::kBlob : Parameter::kText;
    p.bytes.assign(c.value.text.begin(), c.value.text.end());
    std::string like = dialect_.like(schema_, set, alias(table) + ".rec", itemNumber, false);
    *sql += negated ? "NOT (" + like + ")" : like;
  } else {
    // The text becomes the item's stored form and then its order key, because the SQL compares key
    // with key, not the value as it was typed.
    std::vector<uint8_t> stored(static_cast<size_t>(item.byteLength()));
    if (!storedValue(item, c.value, stored.data()))
      return fail(error, status::kWrongType, c.value.position,
                  "value is not of the type of column " + item.name + " (" +
                      std::string(1, item.type) + std::to_string(item.size) + ")");
    p.bytes = store::orderKey(item, stored.data());
    *sql += keyExpression(set, table, itemNumber) + sqlOperator(op) + "?";
  }
  parameters->push_back(std::move(p));
  return true;
}

// Lays out a row of one set without any SQL. Columns are packed with no gaps: an 8-byte item
// followed by $RECNO gives offsets 0 and 8 and a row of 12 bytes. One unknown column fails the
// whole list.
std::optional<std::vector<ResultColumn>> Compiler::setColumns(const DataSet& set,
                                                              const std::vector<ColumnRef>& columns,
                                                              bool all, ParseError* error) {
  std::vector<ResultColumn> out;
  int offset = 0;
  auto add = [&](int item, const std::string& name) {
    ResultColumn c;
    c.item = item;
    c.offset = offset;
    c.length = item ? schema_.item(item).byteLength() : 4;
    c.name = name;
    offset += c.length;
    out.push_back(std::move(c));
  };
  if (all) {
    for (const SetField& f : set.fields) add(f.item, schema_.item(f.item).name);
    return out;
  }
  std::vector<const DataSet*> tables{&set};
  for (const ColumnRef& ref : columns) {
    int table = 0, item = 0;
    if (!resolve(tables, ref, &table, &item, error)) return std::nullopt;
    add(item, item ? schema_.item(item).name : "$RECNO");
  }
  return out;
}

// Needs q->tables filled in first: names are resolved against them, and their number decides the
// shape of the SQL. The FROM text has to use the aliases t0 and t1, which the parts added here
// refer to. After false, q is half filled and the callers discard it.
bool Compiler::finish(CompiledQuery* q, const std::vector<ColumnRef>& columns, bool all,
                      const std::string& from, const Condition* where, ParseError* error) {
  int offset = 0;
  auto add = [&](int table, int item, const std::string& name) {
    ResultColumn c;
    c.table = table;
    c.item = item;
    c.offset = offset;
    c.length = item ? schema_.item(item).byteLength() : 4;
    c.name = name;
    offset += c.length;
    q->columns.push_back(std::move(c));
  };
  if (all) {
    for (size_t t = 0; t < q->tables.size(); ++t)
      for (const SetField& f : q->tables[t]->fields)
        add(static_cast<int>(t), f.item, schema_.item(f.item).name);
  } else {
    for (const ColumnRef& ref : columns) {
      int table = 0, item = 0;
      if (!resolve(q->tables, ref, &table, &item, error)) {
        // A position alone does not say which text it belongs to: part is 2 for the column list
        // and 3 for the condition.
        if (error) error->part = 2;
        return false;
      }
      add(table, item, item ? schema_.item(item).name : "$RECNO");
    }
  }
  q->rowLength = offset;
  if (offset > 60000)
    return fail(error, status::kBadRecord, 1, "a row of these columns is longer than a reply");
  // No item values are selected, just one record number for each table; the columns worked out
  // above describe the row image separately.
  q->sql = "SELECT t0.recno";
  if (q->tables.size() > 1) q->sql += ", t1.recno";
  q->sql += " FROM " + from;
  if (where) {
    std::string text;
    if (!condition(q->tables, *where, &text, &q->parameters, error)) {
      if (error) error->part = 3;
      return false;
    }
    q->sql += " WHERE " + text;
  }
  // Without ORDER BY the store may return rows in any order. In a join, rows with the same t0
  // record stay together, sorted by t1 record.
  q->sql += q->tables.size() > 1 ? " ORDER BY t0.recno, t1.recno" : " ORDER BY t0.recno";
  return true;
}

std::optional<CompiledQuery> Compiler::select(const std::vector<ColumnRef>& tables,
                                              const std::vector<ColumnRef>& columns,
                                              bool allColumns, const Condition* where,
                                              ParseError* error) {
  CompiledQuery q;
  if (tables.empty()) {
    fail(error, status::kSyntax, 1, "expected a table name");
    return std::nullopt;
  }
  if (tables.size() > 2) {
    fail(error, status::kNoJoin, tables[2].position, "at most two tables are joined");
    return std::nullopt;
  }
  for (const ColumnRef& t : tables) {
    const DataSet* s = schema_.set(t.name);
    if (!s) {
      fail(error, status::kNoTable, t.position, "no table " + t.name);
      return std::nullopt;
    }
    q.tables.push_back(s);
  }
  std::string from = store::setTable(q.tables[0]->number) + " t0";
  if (q.tables.size() == 2) {
    const DataSet& a = *q.tables[0];
    const DataSet& b = *q.tables[1];
    if (a.number == b.number) {
      fail(error, status::kNoJoin, tables[1].position, "table " + b.name + " named twice");
      return std::nullopt;
    }
    // 0 means no link found. A path may run either way, so both field lists are searched; the last
    // match wins, and one among the first table's fields replaces one found in the second's.
    int linkItem = 0;
    for (const SetField& f : b.fields)
      if (f.pathSet == a.number) linkItem = f.item;
    for (const SetField& f : a.fields)
      if (f.pathSet == b.number) linkItem = f.item;
    if (!linkItem) {
      fail(error, status::kNoJoin, tables[1].position,
           "no path between " + a.name + " and " + b.name);
      return std::nullopt;
    }
    // Key columns are compared directly, so both tables need one for the link item: for item 7
    // both sides use keyColumn(7).
    from += " JOIN " + store::setTable(b.number) + " t1 ON t0." + store::keyColumn(linkItem) +
            " = t1." + store::keyColumn(linkItem);
  }
  if (!finish(&q, columns, allColumns, from, where, error)) return std::nullopt;
  return q;
}

// Needs no path between the tables, just an item on each side. The names come from a spec and not
// from query text, so the errors raised here carry position 0. The result has the items of both
// tables, the first table's in front.
std::optional<CompiledQuery> Compiler::join(const JoinSpec& spec, const Condition* where,
                                            ParseError* error) {
  CompiledQuery q;
  const DataSet* a = schema_.set(spec.first);
  const DataSet* b = schema_.set(spec.second);
  if (!a || !b) {
    fail(error, status::kNoTable, 0, "no table " + (a ? spec.second : spec.first));
    return std::nullopt;
  }
  const Item* ia = schema_.item(spec.firstItem);
  const Item* ib = schema_.item(spec.secondItem);
  if (!ia || !a->field(ia->number) || !ib || !b->field(ib->number)) {
    fail(error, status::kNoColumn, 0,
         "no column " + (ia && a->field(ia->number) ? spec.secondItem : spec.firstItem));
    return std::nullopt;
  }
  // The ON part compares order keys, so both items have to be encoded alike: same type and same
  // stored length.
  if (ia->type != ib->type || ia->byteLength() != ib->byteLength()) {
    fail(error, status::kWrongType, 0,
         "columns " + ia->name + " and " + ib->name + " are not of one type");
    return std::nullopt;
  }
  q.tables = {a, b};
  std::string from = store::setTable(a->number) + " t0 JOIN " + store::setTable(b->number) +
                     " t1 ON " + keyExpression(*a, 0, ia->number) + " = " +
                     keyExpression(*b, 1, ib->number);
  if (!finish(&q, {}, true, from, where, error)) return std::nullopt;
  return q;
}

namespace {

struct ItemArgs {
  const store::Item* item = nullptr;
  const uint8_t* bytes = nullptr;
};

// Reads (rec, set, item) of an rz_ function; false when they do not name an item of the
// record.
bool itemArgs(sqlite3_context* context, sqlite3_value** argv, ItemArgs* out) {
  const auto* schema = static_cast<const store::Schema*>(sqlite3_user_data(context));
  int64_t setNumber = sqlite3_value_int64(argv[1]);
  int64_t itemNumber = sqlite3_value_int64(argv[2]);
  // Numbers count from 1. They are tested as 64-bit values before the casts to int, which could
  // otherwise turn a huge number into one that looks valid.
  if (setNumber < 1 || setNumber > static_cast<int64_t>(schema->sets.size()) || itemNumber < 1 ||
      itemNumber > static_cast<int64_t>(schema->items.size()))
    return false;
  const DataSet& set = schema->set(static_cast<int>(setNumber));
  const SetField* f = set.field(static_cast<int>(itemNumber));
  if (!f) return false;
  const Item& item = schema->item(static_cast<int>(itemNumber));
  // The blob is fetched before its size, since fetching may convert the value and change the size.
  const void* blob = sqlite3_value_blob(argv[0]);
  int n = sqlite3_value_bytes(argv[0]);
  // The item has to lie wholly inside the record: offset 20 with 8 bytes needs n of at least 28.
  if (!blob || f->offset + item.byteLength() > n) return false;
  out->item = &item;
  out->bytes = static_cast<const uint8_t*>(blob) + f->offset;
  return true;
}

// Arguments that name no item give SQL NULL, not an error. The key lives in a local vector, so
// SQLITE_TRANSIENT is needed to make SQLite copy it before the vector is freed.
void keyFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  ItemArgs a;
  if (!itemArgs(context, argv, &a)) return sqlite3_result_null(context);
  std::vector<uint8_t> key = store::orderKey(*a.item, a.bytes);
  sqlite3_result_blob(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

void textFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  ItemArgs a;
  if (!itemArgs(context, argv, &a)) return sqlite3_result_null(context);
  std::string text = store::itemText(*a.item, a.bytes, false);
  sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void itemFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  ItemArgs a;
  if (!itemArgs(context, argv, &a)) return sqlite3_result_null(context);
  sqlite3_result_blob(context, a.bytes, a.item->byteLength(), SQLITE_TRANSIENT);
}

}  // namespace

// SQLITE_DETERMINISTIC allows SQLite to reuse a result for equal arguments, so the schema must not
// change while the functions are registered. The cast drops const just to fit the void pointer;
// itemArgs() restores it. The argument count of 3 is what makes argv[0] to argv[2] valid.
void registerFunctions(sqlite3* db, const store::Schema* schema) {
  void* data = const_cast<store::Schema*>(schema);
  int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function(db, "rz_key", 3, flags, data, keyFunction, nullptr, nullptr);
  sqlite3_create_function(db, "rz_text", 3, flags, data, textFunction, nullptr, nullptr);
  sqlite3_create_function(db, "rz_item", 3, flags, data, itemFunction, nullptr, nullptr);
}

}  // namespace razud::host::relational
