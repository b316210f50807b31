// razud query: one statement of the host's relational query language, through the kernel's
// relational calls (qeconnect with a data source file of its own, qecommand, qedisconnect).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "cli_context.h"
#include "cli_error.h"
#include "platform/tools/terminal_prompt.h"
#include "razud32/relational.h"
#include "temp_folder.h"

namespace razud::cli {

namespace {

constexpr int32_t kReplyCapacity = 65535;

// The buffer has one byte more than the text size, and that byte is set to zero after the call, so
// the string ends even when the text fills its whole area.
std::string qeText(RzQeStatus* status) {
  char text[RZ_QE_ERROR_TEXT_SIZE + 1] = {};
  qeerror(status, "", text);
  text[RZ_QE_ERROR_TEXT_SIZE] = '\0';
  std::string out = text;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Empty fields are kept, so columns stay in position: "a", tab, tab, "b" gives three parts. An
// empty text gives one empty part, so the result is not empty.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The answer decides two things in runQuery(): whether the data source asks for READ or WRITE, and
// how the reply is taken apart. Leading white space and letter case do not matter.
bool isSelect(const std::string& statement) {
  size_t b = statement.find_first_not_of(" \t\r\n");
  return b != std::string::npos && upperCase(statement.substr(b, 6)) == "SELECT";
}

// The data source file that names the database on the endpoint: written into a private
// folder, removed when the command ends. It holds no password.
std::string writeDataSource(const TempFolder& folder, const CliContext& ctx, const std::string& db,
                            bool write) {
  std::string path = folder.path() + "/DQ.INI";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // The sections refer to each other by name: the data source names dictionary QUERY, and that
  // names server RAZUDQUERY, which holds the host and port. A name has to be changed in both
  // places.
  f << "[DataSources]\nQUERY=razud query\n\n"
    << "[DataSource QUERY]\nDictionary=QUERY\n\n"
    << "[Dictionary QUERY]\nType=Quennetics\nServer=RAZUDQUERY\nFileSpec=" << db
    << "\nAccessOptions=" << (write ? "WRITE" : "READ") << "\n\n"
    << "[Server RAZUDQUERY]\nProtocol=TCPSockets\nHost=" << ctx.endpoint.host
    << "\nPort=" << ctx.endpoint.port << "\n";
  // Closing flushes what is still buffered, so the test after it also catches a write that fails
  // only at that point, such as on a full disk.
  f.close();
  if (!f) throw CallError("cannot write " + path);
  return path;
}

}  // namespace

int runQuery(CliContext& ctx) {
  ctx.line.expectOperands(2, 2, "query DB 'STATEMENT'");
  std::string db = upperCase(ctx.line.operands()[0]);
  std::string statement = ctx.line.operands()[1];
  if (statement.size() > 60000) throw UsageError("the statement is longer than 60000 characters");
  bool select = isSelect(statement);
  std::string password;
  // A password file takes precedence over asking. If neither gives a password, it stays empty.
  if (auto file = ctx.line.value("db-password-file")) {
    password = readSecretFile(*file);
  } else if (auto asked = askTerminal("Password for database " + db + ": ", true)) {
    password = *asked;
  }
  if (password.find(';') != std::string::npos) throw UsageError("a database password holds no ';'");
  // This has to stay in scope while the kernel uses the file; it is cleaned up on a throw too.
  TempFolder folder("razud-query-");
  std::string file = writeDataSource(folder, ctx, db, !select);
  installDialogAnswers(&ctx.credentials);
  RzQeStatus status{};
  int32_t connection = 0;
  if (qeconnect(file.c_str(), "REMOTEENV=QUERY", &status, "", password.c_str(), &connection) != 0)
    throw CallError("connect to " + db + ": " + qeText(&status));
  std::string reply(static_cast<size_t>(kReplyCapacity), '\0');
  RzStatus rc = qecommand(connection, "", &status, nullptr, statement.c_str(),
                          static_cast<int32_t>(statement.size()), reply.data(), kReplyCapacity);
  // The error text is fetched now but thrown only after qedisconnect(), so a failed statement
  // closes its connection as well.
  std::string failure = rc != 0 ? qeText(&status) : std::string();
  size_t length = static_cast<size_t>(status.dataLength < 0 ? 0 : status.dataLength);
  // The reported length is held between 0 and the buffer size: -1 becomes 0, and 70000 becomes
  // 65535.
  reply.resize(rc == 0 ? std::min(length, reply.size()) : 0);
  int32_t found = 0;
  std::memcpy(&found, status.server1, 4);  // rows found (the reply may hold fewer)
  int32_t shown = status.count;
  RzQeStatus closing{};
  qedisconnect(connection, "", &closing);
  if (rc != 0) throw CallError(failure);

  ResultSet result;
  std::vector<std::string> lines = split(reply, '\n');
  // A final newline leaves an empty last part, which would otherwise show up as an extra row.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (select && !lines.empty()) {
    // The first line holds the column names. Each column starts as numeric and loses that at its
    // first cell that is not a JSON number.
    for (const std::string& name : split(lines[0], '\t')) result.columns.push_back({name, true});
    for (size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> row = split(lines[i], '\t');
      // Short rows are filled with empty cells and long ones cut, so the column index below stays
      // in range.
      row.resize(result.columns.size());
      for (size_t c = 0; c < row.size(); ++c)
        if (!isJsonNumber(row[c])) result.columns[c].numeric = false;
      result.rows.push_back(std::move(row));
    }
  } else {
    // A change answers one line, "N rows inserted" and so on.
    result.columns = {{"rows", true}, {"change", false}};
    for (const std::string& line : lines) {
      // The first and last words are kept: "3 rows inserted" becomes "3" and "inserted".
      std::vector<std::string> words = split(line, ' ');
      result.rows.push_back({words.empty() ? "" : words[0], words.empty() ? "" : words.back()});
    }
  }
  printResultSet(ctx.out, result, ctx.format);
  if (select && ctx.format == Format::kTable) {
    ctx.out << "(" << shown << (shown == 1 ? " row" : " rows");
    // With 500 rows shown of 900 found, the line reads "(500 rows of 900; the rest did not fit one
    // reply)".
    if (found > shown) ctx.out << " of " << found << "; the rest did not fit one reply";
    ctx.out << ")\n";
  }
  return kExitOk;
}

}  // namespace razud::cli
