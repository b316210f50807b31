// The database tools of the razud-host executable, provided by the database service.
#pragma once

#include <string>

#include "host/host_config.h"

namespace razud::host {

// razud-host --create SCHEMA_FILE --data DIR: builds an empty database from a schema file.
// Returns the process exit code; messages go to stderr.
int createDatabaseTool(const HostConfig& config, const std::string& schemaFile);

// razud-host --sample DIR [--orders N]: writes the sample database (orders < 0: the default).
int writeSampleTool(const HostConfig& config, const std::string& dir, long orders);

// razud-host --copy-database NAME --to-store TARGET: copies NAME from the configured store to
// TARGET (an existing directory: a SQLite file in it; else a libpq connection string, which
// must not hold a password) and prints the comparison of the two.
int copyDatabaseTool(const HostConfig& config, const std::string& name, const std::string& target);

// Checks the store settings before the host serves: "" or what is wrong. log: the store as a
// log line may show it (the connection string masked).
std::string checkStoreSettings(const HostConfig& config, std::string* log);

}  // namespace razud::host
