// razud sources, tables, columns and indexes: data sources of a data source file explored
// through the data query family, without knowing their databases.
#include <ostream>
#include <string>
#include <vector>

#include "cli_context.h"
#include "cli_error.h"
#include "razud32/dataquery.h"
#include "razud32/diagnostics.h"
#include "razud32/search.h"
#include "platform/tools/terminal_prompt.h"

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

// SHOW on a search context over the data source: the kernel loads the query-language library,
// which shows the project's form on the terminal and searches; the result is SHOW's, the count
// and the position ("%ld %ld").
int runSearchForm(CliContext& ctx) {
  ctx.line.expectOperands(3, 3, "search-form SOURCE PROJECT FORM");
  const std::vector<std::string>& operands = ctx.line.operands();
  const std::string ini = ctx.line.value("ini").value_or("DQ.INI");
  const std::string& projectName = operands[1];
  // Both names travel quoted in the context's option string, where a quote would end them; a
  // project name longer than the context keeps would name another file.
  for (const std::string* name : {&ini, &projectName}) {
    if (name->find_first_of("'\"") != std::string::npos) {
      throw UsageError("'" + *name + "': a file name holding a quote cannot be given");
    }
  }
  if (projectName.size() > 128) throw UsageError("the project name is longer than 128 characters");
  if (!haveTerminal()) throw CallError("search-form shows its form on a terminal, and there is none");
  const std::string options = "DQOPTIONS='INI=" + ini + "' PROJECT='" + projectName + "'";
  uint16_t context = 0xFFFF;
  RzStatus rc = dqsRegister(operands[0].c_str(), options.c_str(), &context);
  if (rc != 0) throw CallError("open " + operands[0] + ": " + explanation(0xFFFF, 0xFFFF, rc));
  // The form, and any logon the host asks for, on the terminal.
  RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
  char result[64] = {};
  rc = dqsCommand(context, ("SHOW " + operands[2]).c_str(), "RESET", sizeof result - 1, result);
  dqsUnregister(context, nullptr);
  if (rc != 0) throw CallError("form " + operands[2] + ": " + explanation(0xFFFF, 0xFFFF, rc));
  ctx.out << result << '\n';
  return kExitOk;
}

}  // namespace razud::cli
