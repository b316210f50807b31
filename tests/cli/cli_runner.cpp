/*
 * Runs razud as a child process whose output and error go to files in a scratch folder, and
 * returns their contents with the exit status. HostFixture starts a sample host in a temporary
 * folder of its own and adds the options that reach it before it hands a command to the same
 * runner. The folder has to exist before the host and the password file, which both live in it.
 * The two text helpers at the end split captured output into the lines and fields that the tests
 * compare.
 */
#include "cli_runner.h"

#include <fstream>
#include <sstream>

#include "platform/testing/child_process.h"

namespace razud::cli::test {

namespace {

// Binary mode keeps line endings as razud wrote them. A file that cannot be opened gives an empty
// text, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Files instead of pipes mean that razud cannot block on a full pipe while nobody reads, however
// much it prints.
RunResult runRazud(const std::vector<std::string>& arguments, int timeoutSeconds) {
  TempFolder scratch("razud-cli-run-");
  std::string outFile = scratch.path() + "/out";
  std::string errFile = scratch.path() + "/err";
  std::vector<std::string> all{RAZUD_CLI};
  all.insert(all.end(), arguments.begin(), arguments.end());
  razud::testing::ChildSetup setup;
  setup.input = razud::testing::Stream::kNull;
  setup.output = razud::testing::Stream::kFile;
  setup.outputFile = outFile;
  setup.error = razud::testing::Stream::kFile;
  setup.errorFile = errFile;
  // A new session has no controlling terminal: nothing can be asked interactively.
  setup.newSession = true;
  RunResult result;
  razud::testing::Child child;
  // If razud cannot be started, the status stays at its initial -1. The limit is converted to
  // milliseconds: 60 becomes 60000.
  if (child.run(all, setup)) result.status = child.waitAtMost(timeoutSeconds * 1000).shellStatus();
  // The files have to be read before the function returns, since scratch goes out of scope then.
  result.out = slurp(outFile);
  result.err = slurp(errFile);
  return result;
}

HostFixture::HostFixture(SampleHostOptions options) {
  folder_ = std::make_unique<TempFolder>("razud-cli-test-");
  // A test may name another host program; an empty name selects the one from the build.
  if (options.hostBinary.empty()) options.hostBinary = RAZUD_HOST;
  host_ = std::make_unique<SampleHost>(folder_->path(), options);
  clerk_ = secretFile("clerk", "CLERK");
}

std::string HostFixture::secretFile(const std::string& name, const std::string& text) const {
  std::string path = folder_->path() + "/" + name + ".secret";
  std::ofstream f(path);
  f << text << "\n";
  return path;
}

std::string HostFixture::dataSourceFile() const {
  std::string contents = slurp(folder_->path() + "/data/DQ.INI");
  // The 9 is the length of "Port=7000", so the whole entry is replaced even if the new port has
  // five digits. The text must be present: replace throws std::out_of_range for a position that
  // was not found.
  contents.replace(contents.find("Port=7000"), 9, "Port=" + std::to_string(host_->port()));
  std::string path = folder_->path() + "/TEST.INI";
  // The unnamed stream is closed at the end of this statement, so the file is complete before its
  // path is handed out.
  std::ofstream(path) << contents;
  return path;
}

std::vector<std::string> HostFixture::with(std::vector<std::string> arguments) const {
  arguments.insert(arguments.end(), {"--host", endpoint(), "--db-password-file", clerk_});
  return arguments;
}

// A final newline adds no empty line, so "a\nb\n" gives two lines; empty lines in between are
// kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  // any tells that the current row has begun, so a text ending in a newline gets no extra empty
  // row, while a last line without one is still stored.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    any = true;
    if (quoted) {
      // The doubled quote has to be tested before the single one, or the first of the pair would
      // end the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace razud::cli::test
