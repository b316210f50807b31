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

}  // namespace razud::host
