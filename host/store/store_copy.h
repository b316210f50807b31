// Copying a database between stores (a SQLite file and a PostgreSQL schema, either way): the
// schema with its password hashes, every entry with its record number and key columns, every
// keyword posting and the highest record number handed out; then a comparison of the two, row
// by row.
#pragma once

#include <string>
#include <vector>

#include "host/store/sqlite.h"

namespace razud::host::store {

// Returns 0 when the copy was made and compares equal, else 1 with *error set. report: one line
// per set and keyword index (rows copied, rows compared equal).
int copyDatabase(const StoreLocation& from, const StoreLocation& to,
                 std::vector<std::string>* report, std::string* error);

}  // namespace razud::host::store
