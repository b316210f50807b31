// Where the SQL of the two stores differs, for the query compiler: how a statement reaches an
// item inside a stored record (its stored bytes, its order key, its text) and how it matches a
// LIKE pattern. On SQLite the host's own functions do it (registerFunctions); PostgreSQL runs no
// code of the host, so there the same values are built by expressions over the record's bytes
// from the item's type, offset and length. Every name and number in them comes from the schema;
// values stay parameters.
#pragma once

#include <string>

#include "host/store/schema.h"

namespace razud::host::relational {

class Dialect {
 public:
  enum Engine { kSqlite, kPostgres };
  explicit Dialect(Engine engine = kSqlite) : engine_(engine) {}
  Engine engine() const { return engine_; }

  // record: the SQL of a stored record ("t0.rec"); item must be a field of set.
  // The item's stored bytes (a blob).
  std::string itemBytes(const store::Schema& schema, const store::DataSet& set,
                        const std::string& record, int item) const;
  // Its order key (a blob that compares byte by byte as the values do).
  std::string itemKey(const store::Schema& schema, const store::DataSet& set,
                      const std::string& record, int item) const;
  // "text LIKE pattern" for a pattern parameter: letters compare without regard to ASCII case,
  // "%" and "_" are the wildcards, and with escapes a backslash makes the next character plain.
  std::string like(const store::Schema& schema, const store::DataSet& set,
                   const std::string& record, int item, bool escapes) const;
  // Whether a LIKE pattern is bound as a blob (else as text).
  bool patternIsBlob() const { return engine_ == kPostgres; }
  // The distinct values of an item (stored form) whose text matches a pattern with escapes
  // (parameter 1), in the order of their keys, at most parameter 2 of them.
  std::string distinctValues(const store::Schema& schema, const store::DataSet& set,
                             int item) const;

 private:
  Engine engine_;
};

}  // namespace razud::host::relational
