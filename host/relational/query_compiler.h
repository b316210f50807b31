// Compiles the query language against a database's schema into statements over the set tables,
// in the SQL of the database's store (sql_dialect.h). Every name is looked up in the schema (one that is not there is an error, never
// pasted); every value is converted to its item's type and bound as a parameter. Identifiers
// in the statement come only from set and item numbers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/relational/query_language.h"
#include "host/relational/sql_dialect.h"
#include "host/store/schema.h"
#include "host/store/sqlite.h"

namespace razud::host::relational {

// One column of a result row: an item of one of the tables, or the record number.
struct ResultColumn {
  int table = 0;   // index into the query's tables
  int item = 0;    // item number; 0 for $RECNO
  int offset = 0;  // in the row image
  int length = 0;  // stored bytes (4 for $RECNO: little-endian)
  std::string name;
};

struct Parameter {
  enum Kind { kBlob, kText, kInteger } kind = kBlob;
  std::vector<uint8_t> bytes;  // kBlob: an order key or (PostgreSQL) a LIKE pattern; kText: a pattern
  int64_t number = 0;          // kInteger: a record number
};

struct CompiledQuery {
  std::vector<const store::DataSet*> tables;
  std::vector<ResultColumn> columns;
  int rowLength = 0;
  std::string sql;  // selects the record numbers of the tables, in that order
  std::vector<Parameter> parameters;
};

// Binds the parameters of a compiled query to a statement of its SQL, in order.
void bindParameters(const CompiledQuery& q, store::Statement& statement);

// An explicit join of two tables on one item each.
struct JoinSpec {
  std::string first, firstItem, second, secondItem;
};

class Compiler {
 public:
  explicit Compiler(const store::Schema& schema, Dialect dialect = Dialect())
      : schema_(schema), dialect_(dialect) {}

  // A select: tables (one, or two linked by a path), columns (all when allColumns), condition.
  std::optional<CompiledQuery> select(const std::vector<ColumnRef>& tables,
                                      const std::vector<ColumnRef>& columns, bool allColumns,
                                      const Condition* where, ParseError* error);
  std::optional<CompiledQuery> join(const JoinSpec& spec, const Condition* where,
                                    ParseError* error);

  // The stored form of a value for an item (out: item.byteLength() bytes); false when the value
  // is not of the item's type.
  static bool storedValue(const store::Item& item, const Value& value, uint8_t* out);

  // The columns of a list for one set ("@", "*" or empty: every item of the set).
  std::optional<std::vector<ResultColumn>> setColumns(const store::DataSet& set,
                                                      const std::vector<ColumnRef>& columns,
                                                      bool all, ParseError* error);

 private:
  bool resolve(const std::vector<const store::DataSet*>& tables, const ColumnRef& ref,
               int* table, int* item, ParseError* error);
  bool condition(const std::vector<const store::DataSet*>& tables, const Condition& c,
                 std::string* sql, std::vector<Parameter>* parameters, ParseError* error);
  bool emit(const std::vector<const store::DataSet*>& tables, const Condition& c, bool negated,
            std::string* sql, std::vector<Parameter>* parameters, ParseError* error);
  bool comparison(const std::vector<const store::DataSet*>& tables, const Condition& c,
                  bool negated, std::string* sql, std::vector<Parameter>* parameters,
                  ParseError* error);
  bool finish(CompiledQuery* q, const std::vector<ColumnRef>& columns, bool all,
              const std::string& from, const Condition* where, ParseError* error);

  std::string keyExpression(const store::DataSet& set, int table, int item) const;

  const store::Schema& schema_;
  Dialect dialect_;
};

// Registers rz_key(rec, set, item) (the item's order key), rz_text(rec, set, item) (its text,
// trimmed) and rz_item(rec, set, item) (its stored bytes) on a connection to the database of
// this schema; the schema must outlive the connection.
void registerFunctions(sqlite3* db, const store::Schema* schema);

}  // namespace razud::host::relational
