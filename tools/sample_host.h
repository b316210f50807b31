// A razud-host serving a fresh SALES sample database from a folder, on a loopback port the
// system picks: what the demo and the CLI tests run against.
#pragma once

#include <string>
#include <vector>

#include "platform/tools/host_process.h"

namespace razud::cli {

struct SampleHostOptions {
  std::string hostBinary;               // empty: findHostBinary()
  long orders = 2000;                   // ORDERS entries of the sample
  std::string schema;                   // when not empty: this database instead of the sample
  std::vector<std::string> configLines; // extra lines of the [Server] section
  std::vector<std::string> users;       // "NAME=PASSWORD" pairs for the [Users] section
};

class SampleHost {
 public:
  // Writes the sample (or the database of options.schema) into folder/data and starts the host; throws CallError (with the end of
  // the host's log) when either fails.
  SampleHost(const std::string& folder, const SampleHostOptions& options);
  ~SampleHost();

  int port() const { return port_; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& logFile() const { return log_; }
  long pid() const { return process_.pid(); }
  // Stops the host; returns its exit status.
  int stop();

 private:
  std::string folder_;
  std::string log_;
  HostProcess process_;
  int port_ = 0;
};

// The last lines of a file (for error reports).
std::string tailOfFile(const std::string& path, size_t lines);

}  // namespace razud::cli
