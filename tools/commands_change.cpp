// razud put, update and delete: each inside a database lock and a transaction.
#include <cstring>
#include <ostream>

#include "catalogue.h"
#include "cli_context.h"
#include "cli_error.h"
#include "item_values.h"
#include "platform/tools/change_interruption.h"
#include "record_reader.h"

namespace razud::cli {

namespace {

// Locks the database and begins a transaction; commits with commit(), otherwise rolls back
// when it goes out of scope. The lock is released in both cases.
class ChangeScope {
 public:
  // The lock is taken first and the transaction begun second. C++ does not run the destructor of
  // an object whose constructor throws, so each failure is settled here: a failed lock leaves
  // nothing to undo, while a failed begin has to give the lock back before the error goes on.
  ChangeScope(Database& db, const std::string& what) : db_(db) {
    StatusArea status;
    int16_t mode = 1;  // the whole database, waiting for it
    uint16_t qualifierLength = 0;
    char qualifier[2] = {0, 0};
    db_.check(ra_LockDB(db_.link(), db_.base(), &qualifierLength, qualifier, &mode, status.data()),
              status, "lock " + db_.name());
    locked_ = true;
    // The begin call stores the host's 4-byte transaction slot at the start of its base
    // argument; it gets a copy so the base identifier stays intact.
    std::memcpy(scratch_, db_.base(), sizeof scratch_);
    mode = 1;
    std::string text = "razud " + what;
    uint16_t textLength = static_cast<uint16_t>(text.size());
    StatusArea tstatus;
    RzStatus rc = ra_BeginDBTrans(db_.link(), scratch_, &textLength, text.data(), &mode,
                                  tstatus.data(), "");
    try {
      db_.check(rc, tstatus, "begin a transaction on " + db_.name());
    } catch (...) {
      unlock();
      throw;
    }
    inTransaction_ = true;
  }

  // The rollback goes out before the unlock, so it still runs under the lock. After a successful
  // commit() both flags are false and neither step sends anything.
  ~ChangeScope() {
    if (inTransaction_) end(2);
    unlock();
  }

  // Throws when the commit fails. By then inTransaction_ is already false, so the destructor sends
  // no rollback after it, but locked_ is still true and the destructor releases the lock.
  void commit() {
    ChangeInterruption::reached(ChangeInterruption::Phase::kCommitSent);
    StatusArea status = end(1);
    ChangeInterruption::reached(ChangeInterruption::Phase::kCommitted);
    // A nonzero return code was handled inside end(), so 0 is passed and it is the status of the
    // commit that gets checked.
    db_.check(0, status, "commit on " + db_.name());
    unlock();
  }

 private:
  // Mode 1 commits and mode 2 rolls back. The flag is cleared before the call, so one transaction
  // is ended at most once, whatever the call returns.
  StatusArea end(int16_t mode) {
    inTransaction_ = false;
    StatusArea status;
    uint16_t textLength = 0;
    char text[2] = {0, 0};
    RzStatus rc = ra_EndDBTrans(db_.link(), db_.base(), &textLength, text, &mode, status.data(), "");
    // A failed rollback is not reported: mode 2 comes from the destructor, which may be running
    // while another exception is under way, and a throw there would end the program.
    if (rc != 0 && mode == 1) db_.connection().check(rc, "commit on " + db_.name());
    return status;
  }

  void unlock() {
    if (!locked_) return;
    // Clearing the flag first makes a second call do nothing, which commit() relies on, as the
    // destructor calls unlock() again. The returned status is not looked at.
    locked_ = false;
    StatusArea status;
    int16_t mode = 1;
    ra_UnlockDB(db_.link(), db_.base(), "", &mode, status.data());
  }

  Database& db_;
  // The constructor copies sizeof scratch_ bytes out of db_.base(), so this size must not exceed
  // what base() points to.
  char scratch_[132] = {};
  bool locked_ = false;
  bool inTransaction_ = false;
};

struct Assignment {
  ItemInfo item;
  std::string value;
};

// Reads the operands from index first on; callers pass 2, because 0 and 1 are the database and the
// set. The result keeps the order typed and holds at least one assignment, each for a different
// item.
std::vector<Assignment> parseAssignments(const std::vector<std::string>& operands, size_t first,
                                         const std::vector<ItemInfo>& items) {
  std::vector<Assignment> out;
  for (size_t i = first; i < operands.size(); ++i) {
    const std::string& a = operands[i];
    // The split is at the first '=', so the value may contain more of them: "NOTE=a=b" gives item
    // NOTE and value "a=b". "NOTE=" is accepted with an empty value, and "=x" is refused.
    size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw UsageError("'" + a + "' is not ITEM=VALUE");
    }
    std::vector<ItemInfo> one = selectItems(items, a.substr(0, eq));
    for (const Assignment& seen : out) {
      // The comparison uses the names selectItems() returned, not the text typed.
      if (seen.item.name == one[0].name) throw UsageError("item " + seen.item.name + " given twice");
    }
    out.push_back({one[0], a.substr(eq + 1)});
  }
  if (out.empty()) throw UsageError("no ITEM=VALUE given");
  return out;
}

// The item list and the record buffer of assignments.
void buildRecord(const std::vector<Assignment>& assignments, std::string* list,
                 std::vector<uint8_t>* buffer) {
  // Names and values must run in the same order, because the buffer carries no names. Items A and
  // B of 4 and 10 bytes give the list "A,B;" and 14 bytes, with B starting at offset 4.
  list->clear();
  buffer->clear();
  for (size_t i = 0; i < assignments.size(); ++i) {
    *list += (i ? "," : "") + assignments[i].item.name;
    std::vector<uint8_t> bytes = encodeItem(assignments[i].item, assignments[i].value);
    buffer->insert(buffer->end(), bytes.begin(), bytes.end());
  }
  *list += ";";
  // The limit also keeps the size, and the two bytes runPut() adds, within the uint16_t length
  // handed to the host calls.
  if (buffer->size() > 60000) throw UsageError("the record is too long");
}

// The database is built on the connection, so the connection is declared first: members are
// destroyed in reverse order, and db goes before it. Moving a Target leaves both objects where
// they are on the heap.
struct Target {
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Database> db;
  std::string set;
  std::vector<ItemInfo> items;
};

Target openForChange(CliContext& ctx) {
  Target t;
  t.connection = ctx.connect();
  t.db = std::make_unique<Database>(*t.connection, upperCase(ctx.line.operands()[0]),
                                    ctx.databasePassword(), OpenMode::kModify);
  t.set = upperCase(ctx.line.operands()[1]);
  t.items = listItems(*t.db, t.set);
  return t;
}

// Reads the entry named by --key or --record so that it becomes the set's current entry;
// returns its record number and adds it to shown.
int32_t locate(CliContext& ctx, Target& t, ResultSet& shown) {
  RecordReader reader(*t.db, t.set, t.items, true);
  shown = reader.emptyResult();
  bool found = false;
  std::string what;
  if (auto key = ctx.line.value("key")) {
    found = reader.readByKey(*key, shown);
    what = "key '" + *key + "'";
  } else {
    // The bound 0x7FFFFFFF is the largest int32_t, so the cast below loses nothing.
    long n = ctx.line.number("record", 0, 0x7FFFFFFF);
    found = reader.readByNumber(static_cast<int32_t>(n), shown);
    what = "record " + std::to_string(n);
  }
  if (!found) throw CallError(std::string(ctx.line.command()) + " " + t.set + ": no entry with " + what);
  // The first cell of the row just read holds the record number as text.
  return static_cast<int32_t>(std::stol(shown.rows.back()[0]));
}

void requireSelector(CliContext& ctx) {
  // Counts the selectors given: 2 means both, 0 means neither, and only 1 passes.
  int n = ctx.line.has("key") + ctx.line.has("record");
  if (n > 1) throw UsageError("give only one of --key VALUE and --record N");
  if (n == 0) throw UsageError("give the entry with --key VALUE or --record N");
}

// A master entry is found by its key: one stored blank could never be told from "no key".
void requireKeyValue(const Target& t, const std::vector<Assignment>& assignments) {
  for (const ItemInfo& item : t.items) {
    if (item.role != 'K') continue;
    const Assignment* given = nullptr;
    for (const Assignment& a : assignments) {
      if (a.item.name == item.name) given = &a;
    }
    // An empty value fails here as well as one of blanks only, since neither has a character other
    // than a blank. A set without an item of role 'K' passes unchecked.
    if (given == nullptr || given->value.find_first_not_of(' ') == std::string::npos) {
      throw UsageError("the key item " + item.name + " of " + t.set + " needs a value (" +
                       item.name + "=VALUE)");
    }
  }
}

// Reads the record again after the commit, so the values printed come from the database and not
// from the command line. If it cannot be found, nothing is printed and the command still succeeds.
void showRecord(CliContext& ctx, Target& t, int32_t recordNumber) {
  RecordReader reader(*t.db, t.set, t.items, true);
  ResultSet result = reader.emptyResult();
  if (reader.readByNumber(recordNumber, result)) printResultSet(ctx.out, result, ctx.format);
}

void message(CliContext& ctx, const std::string& text) {
  if (ctx.format == Format::kTable) ctx.out << text << "\n";
}

}  // namespace

int runPut(CliContext& ctx) {
  if (ctx.line.operands().size() < 3) {
    ctx.line.expectOperands(3, 10000, "put DB SET ITEM=VALUE...");
  }
  // Operands are parsed and encoded before ChangeScope exists, so a typing error ends the command
  // without taking the lock.
  Target t = openForChange(ctx);
  std::vector<Assignment> assignments = parseAssignments(ctx.line.operands(), 2, t.items);
  requireKeyValue(t, assignments);
  std::string list;
  std::vector<uint8_t> buffer;
  buildRecord(assignments, &list, &buffer);
  std::string setField = t.set + ";";
  int32_t recordNumber = 0;
  {
    // Declared before scope, so it is destroyed after it and still exists during a rollback and
    // unlock.
    ChangeInterruption interruption("put");
    ChangeScope scope(*t.db, "put " + t.set);
    // The length is taken before two zero bytes are appended: a 30-byte record is sent as length
    // 30 from a 32-byte buffer.
    uint16_t length = static_cast<uint16_t>(buffer.size());
    buffer.resize(buffer.size() + 2, 0);
    StatusArea status;
    int16_t mode = 1;
    ChangeInterruption::reached(ChangeInterruption::Phase::kSent);
    RzStatus rc = ra_PutDBRec(t.db->link(), t.db->base(), setField.c_str(), &mode, status.data(),
                              list.c_str(), &length, buffer.data());
    t.db->check(rc, status, "put " + t.set);
    recordNumber = status.recordNumber();
    scope.commit();
  }
  message(ctx, "added record " + std::to_string(recordNumber) + " to " + t.set);
  showRecord(ctx, t, recordNumber);
  t.db->close();
  t.connection->close();
  return kExitOk;
}

int runUpdate(CliContext& ctx) {
  requireSelector(ctx);
  if (ctx.line.operands().size() < 3) {
    ctx.line.expectOperands(3, 10000, "update DB SET (--key VALUE | --record N) ITEM=VALUE...");
  }
  Target t = openForChange(ctx);
  std::vector<Assignment> assignments = parseAssignments(ctx.line.operands(), 2, t.items);
  std::string list;
  std::vector<uint8_t> buffer;
  buildRecord(assignments, &list, &buffer);
  std::string setField = t.set + ";";
  int32_t recordNumber = 0;
  {
    ChangeInterruption interruption("update");
    ChangeScope scope(*t.db, "update " + t.set);
    ResultSet before;
    // The update call below is given no record number; it acts on the current entry that this read
    // sets. Both happen inside one lock, so the entry stays the same between them.
    recordNumber = locate(ctx, t, before);
    uint16_t length = static_cast<uint16_t>(buffer.size());
    StatusArea status;
    int16_t mode = 1;
    ChangeInterruption::reached(ChangeInterruption::Phase::kSent);
    RzStatus rc = ra_UpdateDBRec(t.db->link(), t.db->base(), setField.c_str(), &mode,
                                 status.data(), list.c_str(), &length, buffer.data());
    t.db->check(rc, status, "update " + t.set);
    scope.commit();
  }
  message(ctx, "updated record " + std::to_string(recordNumber) + " of " + t.set);
  showRecord(ctx, t, recordNumber);
  t.db->close();
  t.connection->close();
  return kExitOk;
}

int runDelete(CliContext& ctx) {
  requireSelector(ctx);
  ctx.line.expectOperands(2, 2, "delete DB SET (--key VALUE | --record N)");
  Target t = openForChange(ctx);
  std::string setField = t.set + ";";
  ResultSet removed;
  int32_t recordNumber = 0;
  {
    ChangeInterruption interruption("delete");
    ChangeScope scope(*t.db, "delete " + t.set);
    // The row is kept in removed because it cannot be read again after the delete. It is printed
    // only once the commit has succeeded.
    recordNumber = locate(ctx, t, removed);
    StatusArea status;
    int16_t mode = 1;
    ChangeInterruption::reached(ChangeInterruption::Phase::kSent);
    RzStatus rc = ra_DeleteDBRec(t.db->link(), t.db->base(), setField.c_str(), &mode, status.data());
    t.db->check(rc, status, "delete " + t.set);
    scope.commit();
  }
  message(ctx, "deleted record " + std::to_string(recordNumber) + " of " + t.set);
  printResultSet(ctx.out, removed, ctx.format);
  t.db->close();
  t.connection->close();
  return kExitOk;
}

}  // namespace razud::cli
