// The database tools of razud-host: building an empty database from a schema file and writing
// the SALES sample database with its DQ.INI.
#pragma once

#include <string>

#include "host/store/sqlite.h"

namespace razud::host::store {

// Parses schemaFile and builds dataDir/NAME.db. Returns 0, or 1 with *error set.
// With pg set the database is built as a schema of that PostgreSQL store instead.
int createDatabase(const std::string& schemaFile, const std::string& dataDir, std::string* error,
                   std::string* made = nullptr, const std::string* pgConnInfo = nullptr);

// Writes dir/SALES.db (customers, products and orders entries, deterministic from a fixed seed)
// and dir/DQ.INI. Returns 0, or 1 with *error set.
// With pgConnInfo set SALES goes into that PostgreSQL store and only DQ.INI into dir.
int writeSampleDatabase(const std::string& dir, int customers, int products, int orders,
                        std::string* error, const std::string* pgConnInfo = nullptr);

// The schema text of the sample database.
const char* sampleSchema();

}  // namespace razud::host::store
