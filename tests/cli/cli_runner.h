// Runs the razud executable as a user would, without a controlling terminal, and collects its
// standard output, standard error and exit status; and the hosts the tests run it against.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tools/host_process.h"
#include "sample_host.h"
#include "temp_folder.h"

namespace razud::cli::test {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// razud with arguments; standard input empty.
RunResult runRazud(const std::vector<std::string>& arguments, int timeoutSeconds = 60);

// One sample host per test suite, with the database passwords written to files.
class HostFixture {
 public:
  explicit HostFixture(SampleHostOptions options = {});
  const std::string& folder() const { return folder_->path(); }
  std::string endpoint() const { return host_->endpoint(); }
  // A file holding text as its only line.
  std::string secretFile(const std::string& name, const std::string& text) const;
  // --host ENDPOINT --db-password-file (CLERK)
  std::vector<std::string> with(std::vector<std::string> arguments) const;
  // A copy of the sample's data source file (data/DQ.INI, which names port 7000) that names
  // this host's port; its path.
  std::string dataSourceFile() const;
  // razud with the connection and database password options appended.
  RunResult run(std::vector<std::string> arguments) const { return runRazud(with(std::move(arguments))); }
  SampleHost& host() { return *host_; }

 private:
  std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<SampleHost> host_;
  std::string clerk_;
};

// The lines of a text.
std::vector<std::string> lines(const std::string& text);
// The rows of CSV output (simple quoting as razud writes it).
std::vector<std::vector<std::string>> csvRows(const std::string& text);

}  // namespace razud::cli::test
