// razud connect, sets, items and cmd.
#include <ostream>
#include <vector>

#include "catalogue.h"
#include "cli_context.h"
#include "cli_error.h"
#include "wire/conditions.h"

namespace razud::cli {

namespace {

// The fields of "NAME(a|b|c)" found in text, or nothing.
std::vector<std::string> bracketFields(const std::string& text, const std::string& name) {
  // Finds the group by its name and opening bracket; start then moves past both, 9 characters for
  // "PROTOCOL(".
  size_t start = text.find(name + "(");
  if (start == std::string::npos) return {};
  start += name.size() + 1;
  size_t end = text.find(')', start);
  // Without a closing bracket, the rest of the text counts as the group.
  if (end == std::string::npos) end = text.size();
  std::vector<std::string> fields;
  size_t pos = start;
  for (;;) {
    size_t bar = text.find('|', pos);
    // A bar beyond end belongs to a later group. Empty fields are kept, so "X(a||c)" gives three
    // fields and the positions callers index by do not shift.
    if (bar == std::string::npos || bar > end) {
      fields.push_back(text.substr(pos, end - pos));
      break;
    }
    fields.push_back(text.substr(pos, bar - pos));
    pos = bar + 1;
  }
  return fields;
}

void printFields(CliContext& ctx, const std::vector<std::pair<std::string, std::string>>& fields) {
  if (ctx.format == Format::kTable) {
    size_t width = 0;
    for (const auto& f : fields) width = std::max(width, f.first.size());
    for (const auto& f : fields) {
      ctx.out << f.first << ":" << std::string(width - f.first.size() + 1, ' ') << f.second << "\n";
    }
    return;
  }
  // CSV and JSON get one row with the field names as columns. The numeric flag belongs to a
  // column, and judging it by the value works because there is just this row.
  ResultSet result;
  for (const auto& f : fields) {
    // Numbers go out as numbers in JSON.
    result.columns.push_back({f.first, !f.second.empty() && isJsonNumber(f.second)});
  }
  result.rows.emplace_back();
  for (const auto& f : fields) result.rows.back().push_back(f.second);
  printResultSet(ctx.out, result, ctx.format);
}

std::string typeText(const ItemInfo& item) {
  int size = item.subLength();
  switch (item.type) {
    case 'I': case 'J': case 'K': case 'R': case 'E': size /= 2; break;
    case 'P': size *= 2; break;
    default: break;
  }
  std::string text = item.subCount > 1 ? std::to_string(item.subCount) : std::string();
  return text + item.type + std::to_string(size);
}

}  // namespace

int runConnect(CliContext& ctx) {
  ctx.line.expectOperands(0, 1, "connect [HOST[:PORT]]");
  if (!ctx.line.operands().empty()) {
    // An operand replaces the endpoint runCli set from --host; --port still supplies the fallback
    // port.
    ctx.endpoint = parseEndpoint(ctx.line.operands()[0], ctx.line.value("port").value_or("7000"));
  }
  auto connection = ctx.connect();
  std::string server = connection->serverInfo();
  std::string protocol = connection->protocolInfo();
  std::vector<std::string> s = bracketFields(server, "SERVER");
  std::vector<std::string> t = bracketFields(server, "TALVORN");
  std::vector<std::string> p = bracketFields(protocol, "PROTOCOL");
  // Brings the lists to the lengths indexed below: a field the host did not report becomes empty
  // text instead of an access past the end.
  s.resize(5);
  t.resize(3);
  p.resize(2);
  std::vector<std::pair<std::string, std::string>> fields = {
      {"host", ctx.endpoint.text()},
      {"link index", std::to_string(connection->link()->index)},
      {"host type", s[0]},
      {"server", s[2]},
      {"server version", s[1]},
      {"server description", s[3]},
      {"connection number", s[4]},
      {"index engine", t[1]},
      {"index engine version", t[0]},
      {"index engine description", t[2]},
      {"protocol", p[0] + " " + p[1]},
      {"server info (as reported)", server},
      {"protocol info (as reported)", protocol},
  };
  printFields(ctx, fields);
  connection->close();
  return kExitOk;
}

int runSets(CliContext& ctx) {
  ctx.line.expectOperands(1, 1, "sets DB");
  auto connection = ctx.connect();
  // db works over the connection, so it is opened after it and closed before it. Listing needs no
  // more than read-only mode.
  Database db(*connection, upperCase(ctx.line.operands()[0]), ctx.databasePassword(),
              OpenMode::kReadOnly);
  std::vector<SetInfo> sets = listSets(db);
  ResultSet result;
  result.columns = {{"SET", false}, {"TYPE", false}, {"KIND", false}, {"INDEXED", false}};
  for (const SetInfo& s : sets) {
    result.rows.push_back({s.name, std::string(1, s.type), setTypeName(s.type), s.indexed ? "yes" : "no"});
  }
  printResultSet(ctx.out, result, ctx.format);
  db.close();
  connection->close();
  return kExitOk;
}

int runItems(CliContext& ctx) {
  ctx.line.expectOperands(2, 2, "items DB SET");
  auto connection = ctx.connect();
  Database db(*connection, upperCase(ctx.line.operands()[0]), ctx.databasePassword(),
              OpenMode::kReadOnly);
  // The set name goes on as typed, while the database name is upper-cased. An unknown set throws
  // CallError, which runCli turns into status 1.
  std::vector<ItemInfo> items = listItems(db, ctx.line.operands()[1]);
  ResultSet result;
  // BYTES covers the sub-items together, whereas the size within TYPE is that of one sub-item.
  result.columns = {{"ITEM", false}, {"TYPE", false}, {"BYTES", true}, {"NUMBER", true},
                    {"ROLE", false}, {"INDEXED", false}};
  for (const ItemInfo& i : items) {
    const char* role = i.role == 'K' ? "key" : i.role == 'P' ? "path" : "";
    result.rows.push_back({i.name, typeText(i), std::to_string(i.byteLength),
                           std::to_string(i.number), role, i.indexed ? "yes" : "no"});
  }
  printResultSet(ctx.out, result, ctx.format);
  db.close();
  connection->close();
  return kExitOk;
}

namespace {

// The lines of a command reply: the text split by the word list of line lengths, or at line
// feeds when the list does not add up.
std::vector<std::string> replyLines(const std::vector<char>& data, size_t length,
                                    const std::vector<int16_t>& words) {
  std::vector<std::string> lines;
  std::string text(data.data(), std::min(length, data.size()));
  if (words.empty()) return lines;
  // words[0] is the number of lines and the words after it are their lengths: {2, 5, 3} cuts
  // "ABCDEXYZ" into "ABCDE" and "XYZ". A negative count is taken as 0.
  size_t k = static_cast<size_t>(std::max<int16_t>(words[0], 0));
  size_t sum = 0;
  // The list must be long enough for k lengths before they are read. A negative length ends the
  // check with fits false, so the sum it has wrapped is not used.
  bool fits = k + 1 <= words.size();
  for (size_t i = 1; fits && i <= k; ++i) {
    if (words[i] < 0) fits = false;
    sum += static_cast<size_t>(words[i]);
  }
  // Text beyond the sum is left out; lengths asking for more than the text holds lead to the split
  // at line feeds.
  if (fits && sum <= text.size()) {
    size_t pos = 0;
    for (size_t i = 1; i <= k; ++i) {
      lines.push_back(text.substr(pos, static_cast<size_t>(words[i])));
      pos += static_cast<size_t>(words[i]);
    }
  } else {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(pos, nl - pos));
      pos = nl + 1;
    }
  }
  for (std::string& l : lines) {
    // Blanks, zero bytes and line ends are dropped at the end of a line; leading blanks stay.
    while (!l.empty() && (l.back() == ' ' || l.back() == '\0' || l.back() == '\n' || l.back() == '\r')) {
      l.pop_back();
    }
  }
  return lines;
}

// A command for the host itself (not for a database), through ra_DoHostCmd.
int runHostCommand(CliContext& ctx, const std::string& command) {
  // Tested before connecting; the upper bound also makes the cast to uint16_t below lossless.
  if (command.empty() || command.size() > 4000) throw UsageError("a host command has 1 to 4000 characters");
  auto connection = ctx.connect();
  uint16_t length = static_cast<uint16_t>(command.size());
  uint32_t condition = 0;
  // check() covers the call itself. The host's verdict on the command comes back in condition and
  // is judged separately, from its low 16 bits read as a signed number.
  connection->check(ra_DoHostCmd(connection->link(), "   ", &length, command.data(), &condition),
                    "host command");
  int16_t c = static_cast<int16_t>(condition);
  if (c == wire::cond::kUnknownCommand) {
    throw CallError("host command '" + command + "': the host does not know this command (" +
                    "razud-host knows NOOP, LOG text, SESSION text and PURGE file; host condition " +
                    std::to_string(c) + ")");
  }
  if (c != 0) {
    StatusArea status;
    status.words[0] = c;
    throw CallError("host command '" + command + "': " + connection->hostMessage(status) +
                    " (host condition " + std::to_string(c) + ")");
  }
  if (ctx.format == Format::kTable) ctx.out << "host command done\n";
  connection->close();
  return kExitOk;
}

}  // namespace

int runCmd(CliContext& ctx) {
  // With this option the single operand is the command itself, so the test must come before two
  // operands are demanded.
  if (ctx.line.has("host-command")) {
    ctx.line.expectOperands(1, 1, "cmd --host-command 'COMMAND'");
    return runHostCommand(ctx, ctx.line.operands()[0]);
  }
  ctx.line.expectOperands(2, 2, "cmd DB 'COMMAND;'");
  std::string command = ctx.line.operands()[1];
  // A semicolon is added if the text has none: "SETS" becomes "SETS;".
  if (command.find(';') == std::string::npos) command += ";";
  auto connection = ctx.connect();
  Database db(*connection, upperCase(ctx.line.operands()[0]), ctx.databasePassword(),
              OpenMode::kReadOnly);
  std::vector<char> buffer(65536, '\0');
  // Zeroed, so a call that leaves the list untouched reads as a count of 0 lines.
  std::vector<int16_t> words(32768, 0);
  StatusArea status;
  int16_t mode = 1;
  int16_t count = 0;
  RzStatus rc = ra_ExecDBCmd(db.link(), db.base(), &mode, "", &count, status.data(),
                             command.c_str(), buffer.data(), words.data());
  db.check(rc, status, "command " + command);
  std::vector<std::string> lines;
  // With a count of 0 there is no reply to split. Otherwise its length comes from the status area,
  // and replyLines caps it at the buffer size.
  if (count != 0) lines = replyLines(buffer, status.lengthWord(), words);
  if (ctx.format == Format::kTable) {
    for (const std::string& line : lines) ctx.out << displayText(line) << "\n";
    if (lines.empty()) ctx.out << "(the command returned no lines)\n";
  } else {
    ResultSet result;
    result.columns = {{"LINE", false}};
    for (const std::string& line : lines) result.rows.push_back({line});
    printResultSet(ctx.out, result, ctx.format);
  }
  db.close();
  connection->close();
  return kExitOk;
}

}  // namespace razud::cli
