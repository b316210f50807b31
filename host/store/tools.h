// The database tools of razud-host: building an empty database from a schema file and writing
// the SALES sample database with its DQ.INI.
#pragma once

#include <string>

namespace razud::host::store {

// Parses schemaFile and builds dataDir/NAME.db. Returns 0, or 1 with *error set.
int createDatabase(const std::string& schemaFile, const std::string& dataDir, std::string* error,
                   std::string* made = nullptr);

// Writes dir/SALES.db (customers, products and orders entries, deterministic from a fixed seed)
// and dir/DQ.INI. Returns 0, or 1 with *error set.
int writeSampleDatabase(const std::string& dir, int customers, int products, int orders,
                        std::string* error);

// The schema text of the sample database.
const char* sampleSchema();

}  // namespace razud::host::store
