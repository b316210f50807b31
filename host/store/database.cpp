/*
 * Stores a schema and its data sets in one SQLite file and carries out the reads and changes on
 * them. Each set is a table of whole records under a record number, with extra columns for key and
 * search items in a byte form that sorts correctly; keyword indexes are separate word tables.
 * Creation writes the schema tables that loading later reads back and checks. Reads go through
 * statements cached on the connection, so each must be reset after use. Changes run in one write
 * transaction that covers the checks, the record, its automatic masters and its words, and
 * refusals return a condition before the commit.
 */
#include "host/store/database.h"


#include <algorithm>
#include <set>

#include "host/common/password_hash.h"
#include "host/store/conditions.h"
#include "host/store/item_format.h"
#include "wire/conditions.h"

namespace razud::host::store {

// Table and column names are built from numbers only, such as set_3, k7 and kw_2. Names from the
// schema are bound as values and never joined into SQL text, so they need no quoting.
std::string setTable(int set) { return "set_" + std::to_string(set); }
std::string keyColumn(int item) { return "k" + std::to_string(item); }
std::string wordTable(int index) { return "kw_" + std::to_string(index); }

namespace {

constexpr int kSchemaVersion = 1;

// An entry that already has a hash keeps it; otherwise its password is hashed here. An empty
// result means that hashing failed, which build checks for.
std::string hashFor(const PasswordEntry& p) {
  return p.hash.empty() ? makePasswordHash(p.password, kMinPasswordIterations) : p.hash;
}

}  // namespace

namespace {
void build(const std::string& path, const Schema& schema);
}  // namespace

void Database::create(const std::string& path, const Schema& schema) {
  // This test must stay outside the try block: the handler deletes the files at this path, and
  // would otherwise delete an existing database that was merely refused.
  if (access(path.c_str(), F_OK) == 0)
    throw StorageError(SQLITE_CANTOPEN, path + " already exists");
  try {
    // When build throws, its connection and transaction are destroyed by unwinding before the
    // handler removes the files.
    build(path, schema);
  } catch (...) {
    // Leave no half-built database behind.
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
    throw;
  }
}

namespace {
void build(const std::string& path, const Schema& schema) {
  Connection c(path, true, 5000);
  // SQLite runs CREATE TABLE inside transactions too, so tables and schema rows become visible
  // together at the commit.
  WriteTransaction tx(c);
  c.exec(
      "CREATE TABLE razud_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE razud_items(number INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
      " type TEXT NOT NULL, sub_count INTEGER NOT NULL, size INTEGER NOT NULL);"
      "CREATE TABLE razud_sets(number INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
      " type TEXT NOT NULL, class INTEGER NOT NULL, capacity INTEGER NOT NULL);"
      "CREATE TABLE razud_set_items(set_number INTEGER NOT NULL, position INTEGER NOT NULL,"
      " item INTEGER NOT NULL, is_key INTEGER NOT NULL, path_set INTEGER NOT NULL,"
      " PRIMARY KEY(set_number, position));"
      "CREATE TABLE razud_indexes(number INTEGER PRIMARY KEY, set_number INTEGER NOT NULL,"
      " item INTEGER NOT NULL);"
      "CREATE TABLE razud_passwords(class INTEGER NOT NULL, hash TEXT NOT NULL);");
  Statement meta(c.handle(), "INSERT INTO razud_meta VALUES(?, ?)");
  meta.bind(1, std::string_view("name")).bind(2, std::string_view(schema.name)).run();
  meta.bind(1, std::string_view("version"))
      .bind(2, std::string_view(std::to_string(kSchemaVersion)))
      .run();
  Statement items(c.handle(), "INSERT INTO razud_items VALUES(?, ?, ?, ?, ?)");
  for (const Item& i : schema.items) {
    items.bind(1, i.number).bind(2, std::string_view(i.name)).bind(3, std::string_view(&i.type, 1));
    items.bind(4, i.subCount).bind(5, i.size).run();
  }
  Statement sets(c.handle(), "INSERT INTO razud_sets VALUES(?, ?, ?, ?, ?)");
  Statement fields(c.handle(), "INSERT INTO razud_set_items VALUES(?, ?, ?, ?, ?)");
  for (const DataSet& s : schema.sets) {
    // The enum value is the set's letter itself, M, A or D, so a cast gives the stored text and
    // loadSchema casts it back. The local is there to give the one-character view an address.
    char type = static_cast<char>(s.type);
    sets.bind(1, s.number).bind(2, std::string_view(s.name)).bind(3, std::string_view(&type, 1));
    sets.bind(4, s.accessClass).bind(5, s.capacity).run();
    std::string columns;
    int position = 0;
    for (const SetField& f : s.fields) {
      // Positions count from 1 and keep the order of the fields, which loadSchema restores by
      // sorting on them.
      fields.bind(1, s.number).bind(2, ++position).bind(3, f.item).bind(4, f.key ? 1 : 0);
      fields.bind(5, f.pathSet).run();
      // Only key and search items get a column of their own. It holds the order key of the value,
      // which SQLite compares byte by byte as a blob; the item's plain bytes stay in rec.
      if (f.key || f.pathSet) columns += ", " + keyColumn(f.item) + " BLOB NOT NULL";
    }
    // AUTOINCREMENT keeps the number of a deleted record from being given out again. It also
    // maintains the sqlite_sequence row that highestRecordNumber reads.
    c.exec("CREATE TABLE " + setTable(s.number) +
           "(recno INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT NULL" + columns + ")");
    for (const SetField& f : s.fields) {
      if (f.key) {
        c.exec("CREATE UNIQUE INDEX " + setTable(s.number) + "_" + keyColumn(f.item) + " ON " +
               setTable(s.number) + "(" + keyColumn(f.item) + ")");
      } else if (f.pathSet) {
        // With recno as second column, the entries of one chain lie together in record number
        // order, so chainNext and chainPrevious can seek to their place without sorting.
        c.exec("CREATE INDEX " + setTable(s.number) + "_" + keyColumn(f.item) + " ON " +
               setTable(s.number) + "(" + keyColumn(f.item) + ", recno)");
      }
    }
  }
  Statement indexes(c.handle(), "INSERT INTO razud_indexes VALUES(?, ?, ?)");
  for (const KeywordIndex& k : schema.indexes) {
    indexes.bind(1, k.number).bind(2, k.set).bind(3, k.item).run();
    // The primary key is the table itself here: it serves lookups by word and by word range, and
    // holds a record at most once per word.
    c.exec("CREATE TABLE " + wordTable(k.number) +
           "(word TEXT NOT NULL, recno INTEGER NOT NULL, PRIMARY KEY(word, recno)) WITHOUT ROWID");
    // removeWords deletes by record number alone, which the primary key, led by the word, cannot
    // look up.
    c.exec("CREATE INDEX " + wordTable(k.number) + "_recno ON " + wordTable(k.number) + "(recno)");
  }
  Statement passwords(c.handle(), "INSERT INTO razud_passwords VALUES(?, ?)");
  for (const PasswordEntry& p : schema.passwords) {
    std::string hash = hashFor(p);
    if (hash.empty()) throw StorageError(SQLITE_ERROR, "password hashing failed");
    passwords.bind(1, p.accessClass).bind(2, std::string_view(hash)).run();
  }
  tx.commit();
}
}  // namespace

// Reads items, sets, fields and indexes in that order, because each step checks its numbers
// against what the steps before have loaded. Any inconsistency throws SchemaDamaged, so a caller
// never gets a partly filled schema.
std::shared_ptr<const Schema> Database::loadSchema(Connection& c) {
  auto schema = std::make_shared<Schema>();
  auto damaged = [](const std::string& what) {
    return SchemaDamaged("schema tables damaged: " + what);
  };
  {
    Statement s(c.handle(), "SELECT value FROM razud_meta WHERE key = 'name'");
    if (!s.step()) throw damaged("no name");
    schema->name = s.text(0);
  }
  {
    Statement s(c.handle(),
                "SELECT number, name, type, sub_count, size FROM razud_items ORDER BY number");
    while (s.step()) {
      Item i;
      i.number = static_cast<int>(s.int64(0));
      i.name = s.text(1);
      std::string type = s.text(2);
      i.type = type.empty() ? '?' : type[0];
      i.subCount = static_cast<int>(s.int64(3));
      i.size = static_cast<int>(s.int64(4));
      i.subLength = subItemLength(i.type, i.size);
      // Numbers must run 1, 2, 3 without a gap, since the number less one is used as position in
      // the vector. With rows 1, 2 and 4, the third row finds two items loaded, expects 3 and
      // throws.
      if (i.number != static_cast<int>(schema->items.size()) + 1 || i.subLength == 0 ||
          i.subCount < 1 || i.subCount > 255)
        throw damaged("item " + i.name);
      schema->items.push_back(i);
    }
  }
  {
    Statement s(c.handle(),
                "SELECT number, name, type, class, capacity FROM razud_sets ORDER BY number");
    while (s.step()) {
      DataSet d;
      d.number = static_cast<int>(s.int64(0));
      d.name = s.text(1);
      std::string type = s.text(2);
      char t = type.empty() ? '?' : type[0];
      // A missing type has become '?' and is refused here as well, so the cast below only sees the
      // three known letters.
      if (t != 'M' && t != 'A' && t != 'D') throw damaged("set " + d.name);
      d.type = static_cast<SetType>(t);
      d.accessClass = static_cast<int>(s.int64(3));
      d.capacity = s.int64(4);
      if (d.number != static_cast<int>(schema->sets.size()) + 1) throw damaged("set numbers");
      schema->sets.push_back(d);
    }
  }
  {
    Statement s(c.handle(),
                "SELECT set_number, item, is_key, path_set FROM razud_set_items ORDER BY "
                "set_number, position");
    while (s.step()) {
      int set = static_cast<int>(s.int64(0));
      SetField f;
      f.item = static_cast<int>(s.int64(1));
      f.key = s.int64(2) != 0;
      f.pathSet = static_cast<int>(s.int64(3));
      // Both numbers are checked before the set is used as an index. A pathSet of 0 is valid and
      // means that the field is not a search item.
      if (set < 1 || set > static_cast<int>(schema->sets.size()) || f.item < 1 ||
          f.item > static_cast<int>(schema->items.size()) || f.pathSet < 0 ||
          f.pathSet > static_cast<int>(schema->sets.size()))
        throw damaged("set items");
      schema->sets[static_cast<size_t>(set - 1)].fields.push_back(f);
    }
  }
  {
    Statement s(c.handle(), "SELECT number, set_number, item FROM razud_indexes ORDER BY number");
    while (s.step()) {
      KeywordIndex k{static_cast<int>(s.int64(0)), static_cast<int>(s.int64(1)),
                     static_cast<int>(s.int64(2))};
      // The order of these tests matters: the set number must be known to be in range before the
      // set is looked up to see whether it has the item.
      if (k.number != static_cast<int>(schema->indexes.size()) + 1 || k.set < 1 ||
          k.set > static_cast<int>(schema->sets.size()) ||
          !schema->sets[static_cast<size_t>(k.set - 1)].field(k.item))
        throw damaged("indexes");
      schema->indexes.push_back(k);
    }
  }
  {
    Statement s(c.handle(), "SELECT class, hash FROM razud_passwords");
    while (s.step()) {
      PasswordEntry p;
      p.accessClass = static_cast<int>(s.int64(0));
      p.hash = s.text(1);
      schema->passwords.push_back(p);
    }
  }
  // Runs once everything is loaded; an empty text means that no problem was found.
  std::string problem = schema->finish();
  if (!problem.empty()) throw damaged(problem);
  return schema;
}

Database::Database(const std::string& path, std::shared_ptr<const Schema> schema, int busyTimeoutMs)
    : connection_(path, false, busyTimeoutMs), schema_(std::move(schema)) {}

// Cuts the plain bytes of one item out of a record. The result is empty when the set has no such
// item or the record ends too early: an item of 4 bytes at offset 10 needs a record of at least
// 14.
Record Database::itemValue(const Schema& schema, const DataSet& set, int item,
                           const Record& record) {
  const SetField* f = set.field(item);
  if (!f) return {};
  size_t length = static_cast<size_t>(schema.item(item).byteLength());
  size_t offset = static_cast<size_t>(f->offset);
  if (offset + length > record.size()) return {};
  return Record(record.begin() + static_cast<long>(offset),
                record.begin() + static_cast<long>(offset + length));
}

// Gives the form in which the key columns are stored and compared. The item must belong to the set
// and the record must have its full length, otherwise there are no bytes to build the key from.
Record Database::keyOf(const DataSet& set, int item, const Record& record) const {
  Record value = itemValue(*schema_, set, item, record);
  return orderKey(schema_->item(item), value.data());
}

namespace {
// Every record of a set has the set's length; any other is a damaged file, and reading items at
// their offsets would pass the record's end.
void checkLength(const DataSet& set, const Record& record) {
  if (static_cast<int>(record.size()) != set.recordLength)
    throw SchemaDamaged("a record of set " + set.name + " has the wrong length");
}
}  // namespace

namespace {
// The access paths of reading, cached per connection under (kind, set, item).
enum class Path : uint8_t {
  kRead = 1,
  kHighest,
  kNext,
  kPrevious,
  kCount,
  kChainNext,
  kChainPrevious,
  kChainCount,
  kFirstKeyFrom,
  kAll,
  kNextRecord,
  kPreviousRecord,
  kChainNextRecord,
  kChainPreviousRecord,
  kRange,
};

// Packs the kind into bits 0 to 7, the set from bit 8 and the item from bit 36, so the parts stay
// apart for set numbers below 2^28. kChainNext (6) on set 3, item 7 gives 0x7000000306. Each
// different SQL text needs a kind of its own, or it would share another's cached statement.
uint64_t pathKey(Path kind, int set, int item = 0) {
  return static_cast<uint64_t>(kind) | static_cast<uint64_t>(static_cast<uint32_t>(set)) << 8 |
         static_cast<uint64_t>(static_cast<uint32_t>(item)) << 36;
}

// Returns the first column of the first row, or 0 when there is none. Zero can stand for "no
// entry" because record numbers start at 1.
uint32_t single(Statement& s) {
  uint32_t n = s.step() ? static_cast<uint32_t>(s.int64(0)) : 0;
  s.reset();
  return n;
}

// A start of 0 means "from the end" for backward reading, so it becomes a bound above every record
// number.
int64_t before(uint32_t recno) {
  return recno == 0 ? INT64_MAX : static_cast<int64_t>(recno);
}
}  // namespace

bool Database::read(const DataSet& set, uint32_t recno, Record* record) {
  Statement& s = connection_.path(pathKey(Path::kRead, set.number), [&] {
    return "SELECT rec FROM " + setTable(set.number) + " WHERE recno = ?";
  });
  s.bind(1, recno);
  bool found = s.step();
  if (found) s.blobInto(0, record);
  // The reset comes before the length check, because that check can throw and would leave the
  // cached statement open in the middle of a read.
  s.reset();
  if (found) checkLength(set, *record);
  return found;
}

// The highest number ever given out in the set, even if that record has since been deleted; 0 if
// the set never had an entry.
uint32_t Database::highestRecordNumber(const DataSet& set) {
  Statement& s = connection_.path(pathKey(Path::kHighest, set.number), [] {
    return std::string("SELECT seq FROM sqlite_sequence WHERE name = ?");
  });
  s.bind(1, std::string_view(setTable(set.number)));
  return single(s);
}

// The start is exclusive, so passing each result back in walks the set, and 0 begins at the first
// entry.
uint32_t Database::nextEntry(const DataSet& set, uint32_t after) {
  Statement& s = connection_.path(pathKey(Path::kNext, set.number), [&] {
    return "SELECT recno FROM " + setTable(set.number) + " WHERE recno > ? ORDER BY recno LIMIT 1";
  });
  s.bind(1, after);
  return single(s);
}

uint32_t Database::previousEntry(const DataSet& set, uint32_t beforeRecno) {
  Statement& s = connection_.path(pathKey(Path::kPrevious, set.number), [&] {
    return "SELECT recno FROM " + setTable(set.number) +
           " WHERE recno < ? ORDER BY recno DESC LIMIT 1";
  });
  s.bind(1, before(beforeRecno));
  return single(s);
}

// SQLite counts by walking the entries, so the cost grows with the set. capacityCheck pays it on
// every put into a set with a capacity.
int64_t Database::entryCount(const DataSet& set) {
  Statement& s = connection_.path(pathKey(Path::kCount, set.number),
                                  [&] { return "SELECT COUNT(*) FROM " + setTable(set.number); });
  int64_t n = s.step() ? s.int64(0) : 0;
  s.reset();
  return n;
}

// A chain is the entries with the same key, in record number order. If they are 4, 9 and 12, then
// after 0 comes 4, after 4 comes 9, and after 12 the result is 0.
uint32_t Database::chainNext(const DataSet& set, int item, const Record& key, uint32_t after) {
  Statement& s = connection_.path(pathKey(Path::kChainNext, set.number, item), [&] {
    return "SELECT recno FROM " + setTable(set.number) + " WHERE " + keyColumn(item) +
           " = ? AND recno > ? ORDER BY recno LIMIT 1";
  });
  s.bindBlob(1, key).bind(2, after);
  return single(s);
}

uint32_t Database::chainPrevious(const DataSet& set, int item, const Record& key,
                                 uint32_t beforeRecno) {
  Statement& s = connection_.path(pathKey(Path::kChainPrevious, set.number, item), [&] {
    return "SELECT recno FROM " + setTable(set.number) + " WHERE " + keyColumn(item) +
           " = ? AND recno < ? ORDER BY recno DESC LIMIT 1";
  });
  s.bindBlob(1, key).bind(2, before(beforeRecno));
  return single(s);
}

int64_t Database::chainCount(const DataSet& set, int item, const Record& key) {
  Statement& s = connection_.path(pathKey(Path::kChainCount, set.number, item), [&] {
    return "SELECT COUNT(*) FROM " + setTable(set.number) + " WHERE " + keyColumn(item) + " = ?";
  });
  s.bindBlob(1, key);
  int64_t n = s.step() ? s.int64(0) : 0;
  s.reset();
  return n;
}

// Finds the lowest key at or above the given one, but hands back the item's plain bytes from the
// record, not the order key that was used for the search.
bool Database::firstKeyFrom(const DataSet& set, int item, const Record& key, Record* found) {
  Statement& s = connection_.path(pathKey(Path::kFirstKeyFrom, set.number, item), [&] {
    return "SELECT rec FROM " + setTable(set.number) + " WHERE " + keyColumn(item) +
           " >= ? ORDER BY " + keyColumn(item) + ", recno LIMIT 1";
  });
  s.bindBlob(1, key);
  bool ok = s.step();
  Record record;
  if (ok) s.blobInto(0, &record);
  s.reset();
  if (!ok) return false;
  checkLength(set, record);
  *found = itemValue(*schema_, set, item, record);
  return true;
}

std::vector<uint32_t> Database::allEntries(const DataSet& set) {
  std::vector<uint32_t> out;
  Statement& s = connection_.path(pathKey(Path::kAll, set.number), [&] {
    return "SELECT recno FROM " + setTable(set.number) + " ORDER BY recno";
  });
  while (s.step()) out.push_back(static_cast<uint32_t>(s.int64(0)));
  s.reset();
  return out;
}

// Picks the statement for one of three forms and binds everything except the LIMIT, which is left
// to scan. A range comes first and ignores chain and direction; its two ends are inclusive, while
// the start of the other forms is exclusive.
Statement& Database::scanStatement(const DataSet& set, const Scan& scan) {
  const std::string table = setTable(set.number);
  if (scan.range) {
    Statement& s = connection_.path(pathKey(Path::kRange, set.number), [&] {
      return "SELECT recno, rec FROM " + table +
             " WHERE recno >= ? AND recno <= ? ORDER BY recno LIMIT ?";
    });
    s.bind(1, scan.from).bind(2, scan.to);
    return s;
  }
  if (scan.chainItem != 0) {
    const std::string column = keyColumn(scan.chainItem);
    // The two directions have different SQL, so they need different kinds in the cache.
    Path kind = scan.backward ? Path::kChainPreviousRecord : Path::kChainNextRecord;
    Statement& s = connection_.path(pathKey(kind, set.number, scan.chainItem), [&] {
      return "SELECT recno, rec FROM " + table + " WHERE " + column +
             (scan.backward ? " = ? AND recno < ? ORDER BY recno DESC LIMIT ?"
                            : " = ? AND recno > ? ORDER BY recno LIMIT ?");
    });
    // chainKey must be set whenever chainItem is. Going backward, a start of 0 begins at the
    // chain's last entry.
    s.bindBlob(1, *scan.chainKey).bind(2, scan.backward ? before(scan.from) : scan.from);
    return s;
  }
  Path kind = scan.backward ? Path::kPreviousRecord : Path::kNextRecord;
  Statement& s = connection_.path(pathKey(kind, set.number), [&] {
    return "SELECT recno, rec FROM " + table +
           (scan.backward ? " WHERE recno < ? ORDER BY recno DESC LIMIT ?"
                          : " WHERE recno > ? ORDER BY recno LIMIT ?");
  });
  // The LIMIT goes last; the range and chain forms bind it at 3.
  s.bind(1, scan.backward ? before(scan.from) : scan.from);
  return s;
}

// Passes up to limit records to visit and returns how many there were. One Record is reused for
// all rows, so visit must copy what it wants to keep. It must not start a scan of the same form on
// the same set either, since that would take over the statement being stepped here.
size_t Database::scan(const DataSet& set, const Scan& scan, size_t limit,
                      const std::function<void(uint32_t, const Record&)>& visit) {
  if (limit == 0) return 0;
  Statement& s = scanStatement(set, scan);
  // Range binds from and to, chain binds key and start, so their LIMIT is parameter 3; the plain
  // form binds only a start.
  int limitIndex = scan.range || scan.chainItem != 0 ? 3 : 2;
  // The cap also keeps a huge size_t from turning into a negative number, which SQLite would read
  // as no limit at all.
  s.bind(limitIndex, static_cast<int64_t>(std::min<size_t>(limit, INT32_MAX)));
  // Reset on every way out, so no read stays open past the call.
  struct Reset {
    Statement& s;
    ~Reset() { s.reset(); }
  } resetAfter{s};
  size_t n = 0;
  Record record;
  while (s.step()) {
    uint32_t recno = static_cast<uint32_t>(s.int64(0));
    s.blobInto(1, &record);
    checkLength(set, record);
    visit(recno, record);
    ++n;
  }
  return n;
}

// A scan with limit 1. When nothing is found it returns 0 and leaves *record as it was.
uint32_t Database::nextRecord(const DataSet& set, const Scan& scan, Record* record) {
  uint32_t found = 0;
  this->scan(set, scan, 1, [&](uint32_t recno, const Record& r) {
    found = recno;
    *record = r;
  });
  return found;
}

void Database::addWords(const DataSet& set, uint32_t recno, const Record& record) {
  for (const KeywordIndex* k : schema_->indexesOf(set.number)) {
    const Item& item = schema_->item(k->item);
    Record value = itemValue(*schema_, set, k->item, record);
    // A word that occurs several times in the item is inserted once for the record.
    std::set<std::string> unique;
    for (std::string& w : keywordWords(itemText(item, value.data(), false)))
      unique.insert(std::move(w));
    Statement& s =
        connection_.cached("INSERT OR IGNORE INTO " + wordTable(k->number) + " VALUES(?, ?)");
    for (const std::string& w : unique) {
      s.bind(1, std::string_view(w)).bind(2, recno);
      s.run();
    }
  }
}

// Deletes by record number, so the old record's text need not be split into words again.
void Database::removeWords(const DataSet& set, uint32_t recno, const Record&) {
  for (const KeywordIndex* k : schema_->indexesOf(set.number)) {
    Statement& s = connection_.cached("DELETE FROM " + wordTable(k->number) + " WHERE recno = ?");
    s.bind(1, recno);
    s.run();
  }
}

// Looks through all fields of all sets whose path leads to this master. The key is compared
// directly with the detail's column, which works because put checks a detail against its master
// with that same key.
bool Database::masterHasDetails(const DataSet& master, const Record& key) {
  for (const DataSet& d : schema_->sets) {
    for (const SetField& f : d.fields) {
      if (f.pathSet != master.number) continue;
      Statement& s = connection_.cached("SELECT 1 FROM " + setTable(d.number) + " WHERE " +
                                        keyColumn(f.item) + " = ? LIMIT 1");
      s.bindBlob(1, key);
      bool any = s.step();
      s.reset();
      if (any) return true;
    }
  }
  return false;
}

// Call this only after the detail's own row is gone, or that row would still count as a use and
// the master would stay.
void Database::removeAutomaticIfUnused(const DataSet& master, const Record& key) {
  if (masterHasDetails(master, key)) return;
  const SetField* kf = master.keyField();
  Statement& s = connection_.cached("DELETE FROM " + setTable(master.number) + " WHERE " +
                                    keyColumn(kf->item) + " = ?");
  s.bindBlob(1, key);
  s.run();
}

namespace {
int16_t capacityCheck(Database& db, const DataSet& set) {
  // A capacity of 0 or less means no limit. With a capacity of 100, the 100th entry is accepted
  // and the next one refused.
  if (set.capacity > 0 && db.entryCount(set) >= set.capacity) return wire::cond::kSetFull;
  return wire::cond::kOk;
}
}  // namespace

// Adds a record after checking its keys and masters. The record is taken by value because its
// items are normalised in place, before any key is derived from them.
int16_t Database::put(const DataSet& set, Record record, uint32_t* recno) {
  if (static_cast<int>(record.size()) != set.recordLength) return wire::cond::kBadRequest;
  if (set.type == SetType::kAutomatic) return wire::cond::kAutomaticMaster;
  for (const SetField& f : set.fields) normalise(schema_->item(f.item), record.data() + f.offset);
  // Opened before the checks, so that checks and inserts belong together. Refusals below return
  // without the commit, so a master added for an earlier field is not committed on its own.
  WriteTransaction tx(connection_);
  if (int16_t c = capacityCheck(*this, set)) return c;
  // Collected in field order under the same condition as the column list further down; the two
  // loops must stay in step, or keys would land in the wrong columns.
  std::vector<Record> keys;
  for (const SetField& f : set.fields) {
    if (!f.key && !f.pathSet) continue;
    Record key = keyOf(set, f.item, record);
    if (f.key) {
      Statement& s = connection_.cached("SELECT 1 FROM " + setTable(set.number) + " WHERE " +
                                        keyColumn(f.item) + " = ?");
      s.bindBlob(1, key);
      bool dup = s.step();
      s.reset();
      if (dup) return wire::cond::kDuplicateKey;
    } else {
      const DataSet& master = schema_->set(f.pathSet);
      const SetField* mk = master.keyField();
      Statement& s = connection_.cached("SELECT 1 FROM " + setTable(master.number) + " WHERE " +
                                        keyColumn(mk->item) + " = ?");
      s.bindBlob(1, key);
      bool exists = s.step();
      s.reset();
      if (!exists) {
        // A manual master must already hold the value. An automatic one gets its entry here,
        // within its own capacity.
        if (master.type == SetType::kManual) return wire::cond::kNoMaster;
        if (int16_t c = capacityCheck(*this, master)) return c;
        // The new master's record consists of the search item's bytes alone, while its key column
        // takes the order key already computed for the detail.
        Record value = itemValue(*schema_, set, f.item, record);
        Statement& ins = connection_.cached("INSERT INTO " + setTable(master.number) + "(rec, " +
                                            keyColumn(mk->item) + ") VALUES(?, ?)");
        ins.bindBlob(1, value).bindBlob(2, key);
        ins.run();
      }
    }
    keys.push_back(std::move(key));
  }
  // For key or search items 2 and 5 this builds "rec, k2, k5" and "?, ?, ?".
  std::string columns = "rec", marks = "?";
  for (const SetField& f : set.fields) {
    if (!f.key && !f.pathSet) continue;
    columns += ", " + keyColumn(f.item);
    marks += ", ?";
  }
  Statement& ins = connection_.cached("INSERT INTO " + setTable(set.number) + "(" + columns +
                                      ") VALUES(" + marks + ")");
  ins.bindBlob(1, record);
  // Parameter 1 is the record, so keys[0] goes to parameter 2.
  for (size_t i = 0; i < keys.size(); ++i) ins.bindBlob(static_cast<int>(i + 2), keys[i]);
  // Must come after the inserts into masters: the row id read next is that of the latest insert,
  // and it has to be this record's.
  ins.run();
  *recno = static_cast<uint32_t>(connection_.lastInsertRowid());
  addWords(set, *recno, record);
  tx.commit();
  return wire::cond::kOk;
}

// Replaces a record in place under its number. Key and search items must keep their values, so the
// key columns and the masters need no change.
int16_t Database::update(const DataSet& set, uint32_t recno, const Record& record) {
  if (static_cast<int>(record.size()) != set.recordLength) return wire::cond::kBadRequest;
  Record normalised = record;
  for (const SetField& f : set.fields)
    normalise(schema_->item(f.item), normalised.data() + f.offset);
  WriteTransaction tx(connection_);
  Record old;
  if (!read(set, recno, &old)) return wire::cond::kNoEntry;
  for (const SetField& f : set.fields) {
    // Both sides are compared as order keys, the new one after normalising, so a different
    // spelling that normalises to the same key is no key change.
    if ((f.key || f.pathSet) && keyOf(set, f.item, old) != keyOf(set, f.item, normalised))
      return wire::cond::kKeyChange;
  }
  Statement& s =
      connection_.cached("UPDATE " + setTable(set.number) + " SET rec = ? WHERE recno = ?");
  s.bindBlob(1, normalised).bind(2, recno);
  s.run();
  // The old words go first; adding before removing would delete the new ones too, as both use the
  // same record number.
  if (!schema_->indexesOf(set.number).empty()) {
    removeWords(set, recno, old);
    addWords(set, recno, normalised);
  }
  tx.commit();
  return wire::cond::kOk;
}

int16_t Database::remove(const DataSet& set, uint32_t recno) {
  WriteTransaction tx(connection_);
  Record old;
  if (!read(set, recno, &old)) return wire::cond::kNoEntry;
  if (set.isMaster()) {
    // A master entry stays while any detail refers to it, so no chain loses its master.
    if (masterHasDetails(set, keyOf(set, set.keyField()->item, old))) return wire::cond::kHasDetails;
  }
  Statement& s = connection_.cached("DELETE FROM " + setTable(set.number) + " WHERE recno = ?");
  s.bind(1, recno);
  s.run();
  removeWords(set, recno, old);
  // Runs after the row is deleted, so that an automatic master whose last detail this was is found
  // unused and removed in the same transaction.
  for (const SetField& f : set.fields) {
    if (!f.pathSet) continue;
    const DataSet& master = schema_->set(f.pathSet);
    if (master.type == SetType::kAutomatic)
      removeAutomaticIfUnused(master, keyOf(set, f.item, old));
  }
  tx.commit();
  return wire::cond::kOk;
}

// Returns the record numbers for a word, or for all words starting with it, ascending and without
// duplicates in both cases.
std::vector<uint32_t> Database::postings(const KeywordIndex& index, const std::string& word,
                                         bool prefix) {
  std::vector<uint32_t> out;
  if (prefix) {
    // For CAT the range runs from CAT up to, but not including, CAT followed by 0x7f: CATS is
    // inside, CAU is not. A range can use the table's primary key.
    std::string upper = word + "\x7f";
    Statement& s = connection_.cached("SELECT recno FROM " + wordTable(index.number) +
                                      " WHERE word >= ? AND word < ?");
    s.bind(1, std::string_view(word)).bind(2, std::string_view(upper));
    while (s.step()) out.push_back(static_cast<uint32_t>(s.int64(0)));
    s.reset();
    // The rows come in no promised order, and a record containing both CAT and CATS appears twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  } else {
    Statement& s = connection_.cached("SELECT recno FROM " + wordTable(index.number) +
                                      " WHERE word = ? ORDER BY recno");
    s.bind(1, std::string_view(word));
    while (s.step()) out.push_back(static_cast<uint32_t>(s.int64(0)));
    s.reset();
  }
  return out;
}

// Lists words in order, each with the number of records that contain it, since a record is stored
// once per word. To page on, pass the last word received as from with after set; without after,
// from itself is included.
std::vector<std::pair<std::string, int64_t>> Database::words(const KeywordIndex& index,
                                                             const std::string& from, bool after,
                                                             size_t limit) {
  std::vector<std::pair<std::string, int64_t>> out;
  Statement& s = connection_.cached("SELECT word, COUNT(*) FROM " + wordTable(index.number) +
                                    (after ? " WHERE word > ?" : " WHERE word >= ?") +
                                    " GROUP BY word ORDER BY word LIMIT ?");
  s.bind(1, std::string_view(from)).bind(2, static_cast<int64_t>(limit));
  while (s.step()) out.emplace_back(s.text(0), s.int64(1));
  s.reset();
  return out;
}

int64_t Database::wordCount(const KeywordIndex& index) {
  Statement& s = connection_.cached("SELECT COUNT(DISTINCT word) FROM " + wordTable(index.number));
  int64_t n = s.step() ? s.int64(0) : 0;
  s.reset();
  return n;
}

}  // namespace razud::host::store
