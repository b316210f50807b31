// razud get, find and search.
#include <ostream>

#include "catalogue.h"
#include "cli_context.h"
#include "cli_error.h"
#include "record_reader.h"
#include "wire/conditions.h"

namespace razud::cli {

namespace {

constexpr long kDefaultLimit = 20;
constexpr long kMaxLimit = 1000000;

struct OpenSet {
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Database> db;
  std::string set;
  std::vector<ItemInfo> items;
  bool allItems = true;
};

OpenSet openSet(CliContext& ctx, const std::string& dbName, const std::string& setName) {
  OpenSet o;
  o.connection = ctx.connect();
  o.db = std::make_unique<Database>(*o.connection, upperCase(dbName), ctx.databasePassword(),
                                    OpenMode::kReadOnly);
  o.set = upperCase(setName);
  std::string list = ctx.line.value("items").value_or("");
  o.allItems = list.empty();
  o.items = itemsFor(*o.db, o.set, list);
  return o;
}

void finish(OpenSet& o) {
  o.db->close();
  o.connection->close();
}

void summary(CliContext& ctx, const std::string& text) {
  if (ctx.format == Format::kTable) ctx.out << "(" << text << ")\n";
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int runGet(CliContext& ctx) {
  ctx.line.expectOperands(2, 2, "get DB SET [--key VALUE | --serial [--backward] | --record N]");
  int selectors = ctx.line.has("key") + ctx.line.has("serial") + ctx.line.has("record");
  if (selectors > 1) throw UsageError("give only one of --key, --serial and --record");
  if (ctx.line.has("backward") && (ctx.line.has("key") || ctx.line.has("record"))) {
    throw UsageError("--backward goes with --serial");
  }
  long limit = ctx.line.number("limit", kDefaultLimit, kMaxLimit);
  long recordNumber = ctx.line.number("record", 0, 0x7FFFFFFF);
  OpenSet o = openSet(ctx, ctx.line.operands()[0], ctx.line.operands()[1]);
  RecordReader reader(*o.db, o.set, o.items, o.allItems);
  ResultSet result = reader.emptyResult();
  bool found = true;
  std::string what;
  if (auto key = ctx.line.value("key")) {
    found = reader.readByKey(*key, result);
    what = "key '" + *key + "'";
  } else if (ctx.line.has("record")) {
    found = reader.readByNumber(static_cast<int32_t>(recordNumber), result);
    what = "record " + std::to_string(recordNumber);
  } else {
    int16_t mode = ctx.line.has("backward") ? 3 : 2;
    reader.readSet(mode, static_cast<size_t>(limit), result);
  }
  if (!found) {
    throw CallError("get " + o.set + ": no entry with " + what);
  }
  printResultSet(ctx.out, result, ctx.format);
  if (!ctx.line.has("key") && !ctx.line.has("record")) {
    summary(ctx, plural(result.rows.size(), "record", "records"));
  }
  finish(o);
  return kExitOk;
}

int runFind(CliContext& ctx) {
  ctx.line.expectOperands(4, 4, "find DB SET ITEM VALUE");
  long limit = ctx.line.number("limit", kDefaultLimit, kMaxLimit);
  OpenSet o = openSet(ctx, ctx.line.operands()[0], ctx.line.operands()[1]);
  std::string item = upperCase(ctx.line.operands()[2]) + ";";
  const std::string& value = ctx.line.operands()[3];
  if (value.size() > 4000) throw UsageError("the search value is too long");
  std::vector<char> argument(value.begin(), value.end());
  argument.push_back('\0');
  uint16_t length = static_cast<uint16_t>(value.size());
  int16_t mode = 1;
  StatusArea status;
  std::string setField = o.set + ";";
  RzStatus rc = ra_FindDBSetx(o.db->link(), o.db->base(), setField.c_str(), &mode, status.data(),
                              item.c_str(), &length, argument.data(), "ASCIIKEY");
  o.db->check(rc, status, "find " + o.set + " " + upperCase(ctx.line.operands()[2]), {razud::wire::cond::kNoEntry});
  size_t entries = status.condition() == 0 ? static_cast<size_t>(std::max(status.entryCount(), 0)) : 0;
  RecordReader reader(*o.db, o.set, o.items, o.allItems);
  ResultSet result = reader.emptyResult();
  if (entries > 0) {
    size_t want = limit == 0 ? entries : std::min(entries, static_cast<size_t>(limit));
    reader.readSet(5, want, result);
  }
  printResultSet(ctx.out, result, ctx.format);
  summary(ctx, plural(entries, "entry", "entries") + " found" +
                   (result.rows.size() < entries ? ", " + std::to_string(result.rows.size()) + " shown"
                                                 : std::string()));
  finish(o);
  return kExitOk;
}

int runSearch(CliContext& ctx) {
  ctx.line.expectOperands(4, 4, "search DB SET INDEX 'EXPRESSION'");
  long limit = ctx.line.number("limit", kDefaultLimit, 1000);
  OpenSet o = openSet(ctx, ctx.line.operands()[0], ctx.line.operands()[1]);
  std::string index = upperCase(ctx.line.operands()[2]) + ";";
  std::string expression = ctx.line.operands()[3];
  size_t semicolon = expression.find(';');
  if (semicolon != std::string::npos) expression.resize(semicolon);
  if (expression.find_first_not_of(' ') == std::string::npos) throw UsageError("empty search expression");
  if (expression.size() > 4000) throw UsageError("the search expression is too long");
  expression += ";";
  int16_t mode = 3;
  StatusArea status;
  std::string setField = o.set + ";";
  RzStatus rc = ra_FindTVNSet(o.db->link(), o.db->base(), setField.c_str(), &mode, status.data(),
                              index.c_str(), expression.c_str());
  o.db->check(rc, status, "search " + o.set + " " + upperCase(ctx.line.operands()[2]), {razud::wire::cond::kNoEntry});
  size_t hits = status.condition() == 0 ? static_cast<size_t>(std::max(status.indexCount(), 0)) : 0;
  RecordReader reader(*o.db, o.set, o.items, o.allItems);
  ResultSet result = reader.emptyResult();
  if (hits > 0) reader.readSelection(static_cast<size_t>(limit == 0 ? 20 : limit), result);
  printResultSet(ctx.out, result, ctx.format);
  summary(ctx, plural(hits, "hit", "hits") +
                   (result.rows.size() < hits ? ", first " + std::to_string(result.rows.size()) + " shown"
                                              : std::string()));
  finish(o);
  return kExitOk;
}

}  // namespace razud::cli
