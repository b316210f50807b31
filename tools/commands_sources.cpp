// razud sources, tables, columns and indexes: data sources of a data source file explored
// through the data query family, without knowing their databases.
#include <ostream>
#include <string>
#include <vector>

#include "cli_context.h"
#include "cli_error.h"
#include "razud32/dataquery.h"
#include "razud32/diagnostics.h"
#include "razud32/ql_library.h"
#include "os/terminal_prompt.h"

namespace razud::cli {

namespace {

// The family's explanation of a failed call, its lines joined.
std::string explanation(uint32_t registration, uint32_t source, uint32_t code) {
  char text[1024] = {};
  uint32_t composite = 0;
  dqExplainStatus(registration, source, static_cast<int32_t>(code), 0, sizeof text, text,
                  &composite);
  std::string joined = text;
  while (!joined.empty() && joined.back() == '\n') joined.pop_back();
  for (char& c : joined) {
    if (c == '\n') c = ' ';
  }
  return joined;
}

// A registration of the data source file, and optionally one open data source, for the life
// of a command.
class DataSourceSession {
 public:
  explicit DataSourceSession(const CliContext& ctx) {
    const std::string options = "INI=" + ctx.line.value("ini").value_or("DQ.INI");
    check(dqRegister(options.c_str(), &registration_), "register " + options.substr(4));
  }
  ~DataSourceSession() { dqUnregister(registration_, nullptr); }
  DataSourceSession(const DataSourceSession&) = delete;
  DataSourceSession& operator=(const DataSourceSession&) = delete;

  void open(const std::string& name) {
    check(dqOpenDataSource(registration_, name.c_str(), nullptr, &source_), "open " + name);
  }
  void check(uint32_t code, const std::string& what) const {
    if (code != 0) throw CallError(what + ": " + explanation(registration_, source_, code));
  }
  uint16_t registration() const { return registration_; }
  uint16_t source() const { return source_; }

 private:
  uint16_t registration_ = 0xFFFF;
  uint16_t source_ = 0xFFFF;
};

}  // namespace

int runSources(CliContext& ctx) {
  ctx.line.expectOperands(0, 0, "sources [--ini FILE]");
  DataSourceSession session(ctx);
  ResultSet result;
  result.columns = {{"SOURCE", false}, {"TYPE", false}, {"DESCRIPTION", false}};
  RzDqSourceInfo info;
  while (dqGetDataSourceInfo(session.registration(), nullptr, 0, &info) == 0) {
    result.rows.push_back(
        {info.name, info.type == RZ_DQ_QUENNETICS ? "Quennetics" : "TurboIMAGE", info.description});
  }
  printResultSet(ctx.out, result, ctx.format);
  return kExitOk;
}

int runTables(CliContext& ctx) {
  ctx.line.expectOperands(1, 1, "tables SOURCE");
  DataSourceSession session(ctx);
  session.open(ctx.line.operands()[0]);
  ResultSet result;
  result.columns = {{"TABLE", false}, {"KIND", false}, {"COLUMNS", true}};
  RzDqTableInfo info;
  for (;;) {
    uint32_t rc = dqGetTableInfo(session.registration(), session.source(), "", 0, &info);
    if (rc == RZ_DQ_NO_MORE) break;
    session.check(rc, "tables");
    result.rows.push_back({info.name, std::string(1, info.kind), std::to_string(info.columnCount)});
  }
  printResultSet(ctx.out, result, ctx.format);
  return kExitOk;
}

int runColumns(CliContext& ctx) {
  ctx.line.expectOperands(2, 2, "columns SOURCE TABLE");
  DataSourceSession session(ctx);
  session.open(ctx.line.operands()[0]);
  const std::string& table = ctx.line.operands()[1];
  ResultSet result;
  result.columns = {{"COLUMN", false}, {"KIND", false}, {"LENGTH", true}};
  RzDqColumnInfo info;
  for (;;) {
    uint32_t rc =
        dqGetColumnInfo(session.registration(), session.source(), table.c_str(), nullptr, 0, &info);
    if (rc == RZ_DQ_NO_MORE) break;
    session.check(rc, "columns of " + table);
    result.rows.push_back(
        {info.name, info.kind == 'N' ? "numeric" : "text", std::to_string(info.length)});
  }
  printResultSet(ctx.out, result, ctx.format);
  return kExitOk;
}

int runIndexes(CliContext& ctx) {
  ctx.line.expectOperands(2, 2, "indexes SOURCE TABLE");
  DataSourceSession session(ctx);
  session.open(ctx.line.operands()[0]);
  const std::string& table = ctx.line.operands()[1];
  ResultSet result;
  result.columns = {{"INDEX", false}, {"COLUMN", false}, {"KIND", false}, {"OPTIONS", false}};
  RzDqIndexInfo info;
  for (;;) {
    uint32_t rc =
        dqGetIndexInfo(session.registration(), session.source(), table.c_str(), nullptr, 0, &info);
    if (rc == RZ_DQ_NO_MORE) break;
    session.check(rc, "indexes of " + table);
    result.rows.push_back(
        {info.name, info.secondName, info.kind == 'N' ? "numeric" : "text", info.options});
  }
  printResultSet(ctx.out, result, ctx.format);
  return kExitOk;
}

// The query-language library's search form of a project over a data source, on the terminal:
// the user fills the form, the library searches, and the count and position come out as SHOW
// gives them ("%ld %ld").
int runSearchForm(CliContext& ctx) {
  ctx.line.expectOperands(3, 3, "search-form SOURCE PROJECT FORM");
  const std::vector<std::string>& operands = ctx.line.operands();
  if (!haveTerminal()) throw CallError("search-form shows its form on a terminal, and there is none");
  DataSourceSession session(ctx);
  session.open(operands[0]);
  // The form, and any logon the host asks for, on the terminal.
  RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
  QLRegister();
  uint32_t project = 0;
  int32_t rc = QLOpenProject(operands[1].c_str(), 0, session.registration(), session.source(),
                             &project);
  if (rc != 0 && rc != 1) {
    QLUnregister();
    session.check(4000 + static_cast<uint32_t>(rc), "open project " + operands[1]);
  }
  int32_t count = 0, position = 0;
  rc = QLDisplayForm(project, nullptr, operands[2].c_str(), 0, 0, nullptr, &count, &position);
  QLCloseProject(project);
  QLUnregister();
  if (rc != 0 && rc != 1) session.check(4000 + static_cast<uint32_t>(rc), "form " + operands[2]);
  ctx.out << count << ' ' << position << '\n';
  return kExitOk;
}

}  // namespace razud::cli
