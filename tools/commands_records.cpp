// razud get, find and search.
#include <ostream>

#include "catalogue.h"
#include "cli_context.h"
#include "cli_error.h"
#include "item_values.h"
#include "record_reader.h"
#include "wire/conditions.h"

namespace razud::cli {

namespace {

// Used when --limit is absent. A limit of 0 means no limit.
constexpr long kDefaultLimit = 20;
constexpr long kMaxLimit = 1000000;

// The connection comes before the database built on it, so that it is destroyed after it.
struct OpenSet {
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Database> db;
  std::string set;
  std::vector<ItemInfo> items;
  bool allItems = true;
};

// Shared start of get, find and search. The database is opened read-only, and allItems records
// that --items was absent or empty, which RecordReader is told later.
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

// The database is closed while its connection is still open, so the order matters.
void finish(OpenSet& o) {
  o.db->close();
  o.connection->close();
}

// The closing line of a listing: after the table, or on standard error beside CSV and JSON so
// that their output stays data only.
void summary(CliContext& ctx, const std::string& text) {
  if (ctx.format == Format::kTable) {
    ctx.out << "(" << text << ")\n";
  } else if (ctx.err != nullptr) {
    *ctx.err << "(" << text << ")\n";
  }
}

// Only 1 takes the singular, so zero gives "0 records".
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Without --key or --record the set is read serially, whether or not --serial is given. That path
// prints rows as they come and returns early; the other two read a single entry and fail if there
// is none.
int runGet(CliContext& ctx) {
  ctx.line.expectOperands(2, 2, "get DB SET [--key VALUE | --serial [--backward] | --record N]");
  int selectors = ctx.line.has("key") + ctx.line.has("serial") + ctx.line.has("record");
  if (selectors > 1) throw UsageError("give only one of --key, --serial and --record");
  if (ctx.line.has("backward") && (ctx.line.has("key") || ctx.line.has("record"))) {
    throw UsageError("--backward goes with --serial");
  }
  // Both numbers are parsed before openSet(), so a bad one is reported without connecting to the
  // host.
  long limit = ctx.line.number("limit", kDefaultLimit, kMaxLimit);
  long recordNumber = ctx.line.number("record", 0, 0x7FFFFFFF);
  OpenSet o = openSet(ctx, ctx.line.operands()[0], ctx.line.operands()[1]);
  if (ctx.line.has("key")) {
    // Only a master is read by its key; a detail's entries are found through a search item.
    for (const SetInfo& s : listSets(*o.db)) {
      // The set's type is known only from the catalogue, so this check has to wait until the
      // database is open. Only type 'D' is refused; other sets go on to the read.
      if (s.name == o.set && s.type == 'D') {
        throw UsageError("--key reads a master set by its key, and " + o.set +
                         " is a detail set: find its entries with 'razud find " +
                         o.db->name() + " " + o.set + " ITEM VALUE', or read one with --record N");
      }
    }
  }
  RecordReader reader(*o.db, o.set, o.items, o.allItems);
  ResultSet result = reader.emptyResult();
  if (!ctx.line.has("key") && !ctx.line.has("record")) {
    // Serial reads are printed page by page as they arrive.
    RowPrinter printer(ctx.out, result.columns, ctx.format);
    // The printer is attached before the first read, because rows are passed to it during
    // readSet().
    reader.streamTo(&printer);
    // Mode 3 reads backward and mode 2 forward.
    int16_t mode = ctx.line.has("backward") ? 3 : 2;
    bool more = false;
    size_t n = reader.readSet(mode, static_cast<size_t>(limit), result, &more);
    printer.finish();
    summary(ctx, plural(n, "record", "records") +
                     (more ? "; more follow (--limit 0 shows all)" : std::string()));
    finish(o);
    return kExitOk;
  }
  bool found = true;
  std::string what;
  if (auto key = ctx.line.value("key")) {
    found = reader.readByKey(*key, result);
    what = "key '" + *key + "'";
  } else {
    found = reader.readByNumber(static_cast<int32_t>(recordNumber), result);
    what = "record " + std::to_string(recordNumber);
  }
  if (!found) {
    throw CallError("get " + o.set + ": no entry with " + what);
  }
  printResultSet(ctx.out, result, ctx.format);
  finish(o);
  return kExitOk;
}

// Works in two steps: the find call reports how many entries match, then readSet() fetches as many
// of them as the limit allows. No match is a normal result, with a summary of "0 entries found".
int runFind(CliContext& ctx) {
  ctx.line.expectOperands(4, 4, "find DB SET ITEM VALUE");
  long limit = ctx.line.number("limit", kDefaultLimit, kMaxLimit);
  OpenSet o = openSet(ctx, ctx.line.operands()[0], ctx.line.operands()[1]);
  std::string item = upperCase(ctx.line.operands()[2]) + ";";
  const std::string& value = ctx.line.operands()[3];
  if (value.size() > 4000) throw UsageError("the search value is too long");
  // The value is checked against the item's type as put checks it, so that a typing error is
  // not reported as "nothing found".
  std::vector<ItemInfo> searched = selectItems(listItems(*o.db, o.set), ctx.line.operands()[2]);
  // The encoded bytes are dropped, as the call is only here for its check. The find call gets the
  // value as typed, together with "ASCIIKEY".
  encodeItem(searched[0], value);
  std::vector<char> argument(value.begin(), value.end());
  // The terminating zero is not part of the length: "ABC" is sent as length 3 from a 4-byte
  // vector.
  argument.push_back('\0');
  uint16_t length = static_cast<uint16_t>(value.size());
  int16_t mode = 1;
  StatusArea status;
  std::string setField = o.set + ";";
  RzStatus rc = ra_FindDBSetx(o.db->link(), o.db->base(), setField.c_str(), &mode, status.data(),
                              item.c_str(), &length, argument.data(), "ASCIIKEY");
  // The condition kNoEntry is accepted here, so a search without a match goes on and the next line
  // makes the count 0.
  o.db->check(rc, status, "find " + o.set + " " + upperCase(ctx.line.operands()[2]), {razud::wire::cond::kNoEntry});
  // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // size_t.
  size_t entries = status.condition() == 0 ? static_cast<size_t>(std::max(status.entryCount(), 0)) : 0;
  RecordReader reader(*o.db, o.set, o.items, o.allItems);
  ResultSet result = reader.emptyResult();
  RowPrinter printer(ctx.out, result.columns, ctx.format);
  reader.streamTo(&printer);
  size_t shown = 0;
  if (entries > 0) {
    // With 50 entries, a limit of 20 reads 20, a limit of 100 reads 50, and a limit of 0 reads all
    // 50.
    size_t want = limit == 0 ? entries : std::min(entries, static_cast<size_t>(limit));
    shown = reader.readSet(5, want, result);
  }
  printer.finish();
  // For 50 entries and a limit of 20 this gives "50 entries found, 20 shown"; the second part is
  // left out when all were shown.
  summary(ctx, plural(entries, "entry", "entries") + " found" +
                   (shown < entries ? ", " + std::to_string(shown) + " shown" : std::string()));
  finish(o);
  return kExitOk;
}

// Follows the same two steps as runFind(), but the host evaluates an expression on an index, and
// the rows come from readSelection().
int runSearch(CliContext& ctx) {
  ctx.line.expectOperands(4, 4, "search DB SET INDEX 'EXPRESSION'");
  long limit = ctx.line.number("limit", kDefaultLimit, kMaxLimit);
  OpenSet o = openSet(ctx, ctx.line.operands()[0], ctx.line.operands()[1]);
  std::string index = upperCase(ctx.line.operands()[2]) + ";";
  std::string expression = ctx.line.operands()[3];
  size_t semicolon = expression.find(';');
  // Text from the first ";" on is dropped, so "A;B" searches for "A". The cut comes before the
  // empty check, so ";" alone is refused, and the closing ";" is added last, outside the 4000
  // characters allowed.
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
  RowPrinter printer(ctx.out, result.columns, ctx.format);
  reader.streamTo(&printer);
  size_t shown = 0;
  // The limit is passed on as given, 0 included, and not first compared with the number of hits as
  // in runFind().
  if (hits > 0) shown = reader.readSelection(static_cast<size_t>(limit), result);
  printer.finish();
  // With 35 hits and 20 rows read, the line is "35 hits, first 20 shown".
  summary(ctx, plural(hits, "hit", "hits") +
                   (shown < hits ? ", first " + std::to_string(shown) + " shown" : std::string()));
  finish(o);
  return kExitOk;
}

}  // namespace razud::cli
