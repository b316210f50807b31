/*
 * Builds databases from schema text, generates the SALES sample with its data sources and search
 * forms, copies a database between stores and checks the store settings. The functions in
 * razud::host::store report through a 0 or 1 result and an error string; the tool functions in
 * razud::host pick the store from HostConfig, call them and print the outcome. For the sample, a
 * fixed-seed generator feeds records into one write transaction, masters before the orders that
 * refer to them, and the two text files follow only when the entries are in. A PostgreSQL sample
 * goes through a scratch SQLite file and copyDatabase.
 */
#include "host/store/tools.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_tools.h"
#include "host/store/conditions.h"
#include "host/store/database.h"
#include "host/store/item_format.h"
#include "host/store/pg_engine.h"
#include "host/store/schema.h"
#include "host/store/sqlite_files.h"
#include "host/store/store_copy.h"
#include "wire/password_form.h"

namespace razud::host::store {

namespace {

// writeSampleRecords finds its sets and items by these names and writeSampleDatabase uses the name
// SALES for the file and the PostgreSQL schema, so a renaming here must be made there too. The
// search forms in kSampleProject name the same tables and fields.
constexpr const char kSampleSchema[] =
    "# The SALES sample database.\n"
    "DATABASE SALES;\n"
    "PASSWORDS: 1 READER, 2 CLERK;\n"
    "ITEMS: CUSTNO X8; NAME X30; CITY X20; PRODNO X8; DESCRIPTION X40; PRICE P8; STOCK J;\n"
    "       ORDERNO J2; QTY I; ODATE J2; NOTE X60;\n"
    "SETS:\n"
    "  CUSTOMERS MANUAL (CLASS 2) ENTRIES CUSTNO(KEY), NAME, CITY;\n"
    "  PRODUCTS MANUAL (CLASS 2) ENTRIES PRODNO(KEY), DESCRIPTION, PRICE, STOCK;\n"
    "  DATES AUTOMATIC (CLASS 2) ENTRIES ODATE(KEY);\n"
    "  ORDERS DETAIL (CLASS 2) ENTRIES ORDERNO, CUSTNO(PATH CUSTOMERS), PRODNO(PATH PRODUCTS),\n"
    "    QTY, PRICE, ODATE(PATH DATES), NOTE;\n"
    "INDEXES: CUSTOMERS NAME, CITY; PRODUCTS DESCRIPTION; ORDERS NOTE;\n";

// Both dictionaries name the same FileSpec, so the two data sources are two views of one database.
// Each holds the marker @PASSWORD@, which writeSampleSources replaces before the text is written.
constexpr const char kSampleIni[] =
    "; Data sources of the SALES sample database served by razud-host.\n"
    "[DataSources]\n"
    "SALES=SALES sample database (TurboIMAGE)\n"
    "SALESQ=SALES sample database (relational)\n"
    "\n"
    "[DataSource SALES]\n"
    "Dictionary=SALESIMAGE\n"
    "\n"
    "[DataSource SALESQ]\n"
    "Dictionary=SALESREL\n"
    "\n"
    "[Dictionary SALESIMAGE]\n"
    "Type=TurboIMAGE\n"
    "Server=RAZUDHOST\n"
    "FileSpec=SALES\n"
    "Password=@PASSWORD@\n"
    "AccessOptions=MODE 5\n"
    "\n"
    "[Dictionary SALESREL]\n"
    "Type=Quennetics\n"
    "Server=RAZUDHOST\n"
    "FileSpec=SALES\n"
    "Password=@PASSWORD@\n"
    "AccessOptions=READ\n"
    "\n"
    "[Server RAZUDHOST]\n"
    "Protocol=TCPSockets\n"
    "Host=127.0.0.1\n"
    "Port=7000\n";

// The search forms of the query-language library (ql/README.md) over the SALES data source.
constexpr const char kSampleProject[] =
    "; Search forms over the SALES data source of DQ.INI, for the query-language library.\n"
    "[Project]\n"
    "Title=SALES searches\n"
    "DataSource=SALES\n"
    "\n"
    "; Customers whose name matches and who live in the city typed (both when both are filled).\n"
    "[Form CUSTOMERS]\n"
    "Caption=Find customers\n"
    "Table=CUSTOMERS\n"
    "Combine=AND\n"
    "Field=NAME, 30, WORDS, Customer name\n"
    "Field=CITY, 20, WORD, City\n"
    "\n"
    "; Customers whose name or city begins with what is typed.\n"
    "[Form ANYCUSTOMER]\n"
    "Caption=Find customers by the start of a name or a city\n"
    "Table=CUSTOMERS\n"
    "Combine=OR\n"
    "Field=NAME, 30, PREFIX, Name begins with\n"
    "Field=CITY, 20, PREFIX, City begins with\n"
    "\n"
    "[Form PRODUCTS]\n"
    "Caption=Find products\n"
    "Table=PRODUCTS\n"
    "Field=DESCRIPTION, 40, WORDS, Description\n"
    "\n"
    "[Form ORDERS]\n"
    "Caption=Find orders by their note\n"
    "Table=ORDERS\n"
    "Field=NOTE, 60, WORDS, Note\n";

// A small deterministic generator (splitmix64), so every sample is the same.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Steps the state by an odd constant and scrambles a copy of it. The arithmetic is unsigned and
  // wraps by definition, so a seed gives the same sequence on every platform.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be at least 1: zero would divide by zero, and a negative n would turn
  // into a huge unsigned divisor.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // Takes the array by reference so that its length comes from the type; a list can grow without a
  // count to keep in step.
  template <size_t N>
  const char* pick(const char* const (&list)[N]) {
    return list[below(static_cast<int>(N))];
  }

 private:
  uint64_t state_;
};

// The length and order of these lists decide what each draw picks, so editing one changes the
// generated sample. The longest full name, VIKTOR KOWALSKI, has 15 characters and fits the 30 of
// NAME.
constexpr const char* kFirstNames[] = {"ANNA",  "BERT", "CLARA", "DAVID", "EMMA",  "FRANK", "GRETA",
                                       "HENRY", "IDA",  "JONAS", "KARIN", "LEO",   "MARIA", "NILS",
                                       "OLGA",  "PAUL", "RUTH",  "SVEN",  "TILDA", "VIKTOR"};
constexpr const char* kLastNames[] = {"ANDERSEN", "BAKER",  "CARLSON", "DIAZ",    "EKLUND",
                                      "FISCHER",  "GARCIA", "HANSEN",  "IVERSEN", "JOHNSON",
                                      "KOWALSKI", "LARSEN", "MILLER",  "NOVAK",   "OLSEN",
                                      "PETERSEN", "QUINN",  "ROSSI",   "SMITH",   "TANAKA"};
constexpr const char* kCities[] = {
    "AMSTERDAM", "BERGEN",  "CHICAGO", "DUBLIN", "EDINBURGH", "FLORENCE", "GENEVA", "HAMBURG",
    "ISTANBUL",  "JAKARTA", "KYOTO",   "LISBON", "MADRID",    "NAIROBI",  "OSLO",   "PRAGUE"};
constexpr const char* kAdjectives[] = {"RED", "BLUE",  "GREEN",  "LARGE",   "SMALL", "STEEL",
                                       "OAK", "GLASS", "COPPER", "PLASTIC", "HEAVY", "LIGHT"};
constexpr const char* kNouns[] = {"BOLT",  "CHAIR", "DESK",  "LAMP",  "HINGE", "PANEL",
                                  "SHELF", "VALVE", "WHEEL", "CABLE", "FRAME", "PUMP"};
constexpr const char* kNoteWords[] = {
    "URGENT",  "GIFT",    "WRAP",  "CALL",   "BEFORE",   "DELIVERY",  "BACKORDER", "EXPRESS",
    "FRAGILE", "INVOICE", "LATER", "REPEAT", "CUSTOMER", "WAREHOUSE", "PICKUP",    "DISCOUNT"};

// Assembles the stored image of one entry, field by field, for Database::put. It keeps references
// to the schema and the set, so both must outlive it.
class RecordBuilder {
 public:
  RecordBuilder(const Schema& schema, const DataSet& set)
      : schema_(schema), set_(set), record_(static_cast<size_t>(set.recordLength)) {
    // Every field starts in the empty form of its item type, so a field that is never filled still
    // holds a proper value.
    for (const SetField& f : set.fields) emptyValue(schema.item(f.item), record_.data() + f.offset);
  }
  // Finds the item by name, then its field in this set by item number, and converts value in place
  // at the field's offset. False means that the schema lacks the item, the set does not carry it
  // or the value did not convert.
  bool text(const char* item, const std::string& value) {
    const Item* i = schema_.item(item);
    const SetField* f = i ? set_.field(i->number) : nullptr;
    return f && textToStored(*i, value, record_.data() + f->offset);
  }
  const Record& record() const { return record_; }

 private:
  const Schema& schema_;
  const DataSet& set_;
  Record record_;
};

// Pads to seven digits: 'C' and 42 give "C0000042", the eight characters of CUSTNO and PRODNO.
// Above 9999999 the text grows past eight; the buffer still holds the longest int.
std::string numbered(char prefix, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%07d", prefix, n);
  return buf;
}

// The sample's entries into a new database at where; its data sources and search forms into
// the folder base. 0, or 1 with *error set.
int writeSampleRecords(const StoreLocation& where, const Schema& parsed, int customers,
                       int products, int orders, std::string* error);
int writeSampleSources(const std::string& base, std::string* error);

}  // namespace

const char* sampleSchema() { return kSampleSchema; }

// The schema is read and parsed before either store is touched, so a bad schema file leaves
// nothing behind. error and made may both be null.
int createDatabase(const std::string& schemaFile, const std::string& dataDir, std::string* error,
                   std::string* made, const std::string* pgConnInfo) {
  // Binary mode hands the parser the bytes as they are, without line-end translation.
  std::ifstream in(schemaFile, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read the schema file " + schemaFile;
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string problem;
  std::optional<Schema> schema = parseSchema(text.str(), &problem);
  if (!schema) {
    if (error) *error = schemaFile + ": " + problem;
    return 1;
  }
  // In this branch dataDir is not used and no directory is made; the name in the schema text
  // becomes the name of the PostgreSQL schema.
  if (pgConnInfo) {
    try {
      Database::create(StoreLocation::postgres(*pgConnInfo, schema->name), *schema);
    } catch (const StorageError& e) {
      if (error) *error = "cannot create the database " + schema->name + " in PostgreSQL: " + e.what();
      return 1;
    }
    if (made) *made = "created database " + schema->name + " in PostgreSQL";
    return 0;
  }
  std::string dir = dataDir.empty() ? std::string(".") : dataDir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // --create makes the data directory it names
  if (ec) {
    if (error) *error = "cannot make the data directory " + dir + ": " + ec.message();
    return 1;
  }
  std::string path = dir + "/" + schema->name + ".db";
  // The file name comes from the DATABASE name inside the schema text, not from the name of the
  // schema file. An existing database is refused rather than overwritten.
  if (std::filesystem::exists(path, ec)) {
    if (error) *error = "the database file " + path + " already exists (remove it first)";
    return 1;
  }
  try {
    Database::create(path, *schema);
  } catch (const StorageError& e) {
    if (error) *error = "cannot create the database file " + path + ": " + e.what();
    return 1;
  }
  if (made) {
    *made = "created database " + schema->name + " in " + path + ": ";
    for (size_t i = 0; i < schema->sets.size(); ++i) {
      const DataSet& set = schema->sets[i];
      // Whatever is neither detail nor automatic is shown as a manual master; ORDERS of the sample
      // reads "ORDERS (detail)".
      const char* kind = set.type == SetType::kDetail      ? "detail"
                         : set.type == SetType::kAutomatic ? "automatic master"
                                                           : "manual master";
      *made += (i ? ", " : "") + set.name + " (" + kind + ")";
    }
    *made +=
        schema->sets.size() == 1 ? " (1 set" : " (" + std::to_string(schema->sets.size()) + " sets";
    *made += ", " + std::to_string(schema->indexes.size()) + " keyword indexes, " +
             std::to_string(schema->passwords.size()) + " passwords)";
  }
  return 0;
}

// Writes the entries first and the data source files last, so a failure in the database part
// returns before DQ.INI or SALES.QLP is touched.
int writeSampleDatabase(const std::string& dir, int customers, int products, int orders,
                        std::string* error, const std::string* pgConnInfo) {
  // Each order draws a customer and a product with below(), which needs a range of at least 1.
  // Zero orders is allowed and simply leaves ORDERS empty.
  if (customers < 1 || products < 1 || orders < 0) {
    if (error) *error = "the sample needs at least one customer and one product";
    return 1;
  }
  std::string problem;
  std::optional<Schema> parsed = parseSchema(kSampleSchema, &problem);
  if (!parsed) {
    if (error) *error = "sample schema: " + problem;
    return 1;
  }
  std::string base = dir.empty() ? std::string(".") : dir;
  if (pgConnInfo) {
    // A put is several statements and each statement a round trip to PostgreSQL: the sample is
    // written into a SQLite file beside the data sources first and copied over in batches.
    std::string scratch = base + "/.SALES-for-postgresql.db";
    // Besides the database itself, SQLite may keep a write-ahead log, its shared-memory index or a
    // rollback journal under these suffixes. The result is ignored because some of them normally
    // do not exist.
    auto removeScratch = [&] {
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(scratch + suffix, ec);
    };
    removeScratch();  // what a run that was stopped may have left
    int rc = writeSampleRecords(StoreLocation(scratch), *parsed, customers, products, orders, error);
    std::vector<std::string> report;
    if (rc == 0) {
      // The connections of writeSampleRecords are local to it and gone by now, so the copy reads a
      // finished, committed file. The report lines are not passed on; only the error text is.
      rc = copyDatabase(StoreLocation(scratch), StoreLocation::postgres(*pgConnInfo, "SALES"),
                        &report, &problem);
      if (rc != 0 && error) *error = problem;
    }
    // Runs before the result is tested, so the scratch file goes away after a failed copy as well
    // as after a good one.
    removeScratch();
    if (rc != 0) return rc;
  } else if (int rc = writeSampleRecords(StoreLocation(base + "/SALES.db"), *parsed, customers,
                                         products, orders, error);
             rc != 0) {
    return rc;
  }
  return writeSampleSources(base, error);
}

namespace {

// Creates the database and fills it. A put that returns a nonzero code is turned into a
// StorageError, so storage failures and refused entries end in the same catch, without reaching
// the commit.
int writeSampleRecords(const StoreLocation& where, const Schema& parsed, int customers,
                       int products, int orders, std::string* error) {
  try {
    Database::create(where, parsed);
    Connection probe(where, false, 10000);
    // The records are laid out by the schema read back from the new store rather than by parsed,
    // so offsets and item numbers are those the store itself holds.
    std::shared_ptr<const Schema> schema = Database::loadSchema(probe);
    Database db(where, schema, 10000);
    // One transaction spans all the entries, which then appear together at the commit and spare a
    // commit for each put.
    WriteTransaction tx(db.connection());
    // The seed and the sequence of draws define the sample. Adding, removing or moving a draw
    // gives different numbers to the draws after it.
    Random random(20261220);
    // These references point into the object that schema owns, which therefore has to stay alive
    // through the loops.
    const DataSet& cs = *schema->set("CUSTOMERS");
    const DataSet& ps = *schema->set("PRODUCTS");
    const DataSet& os = *schema->set("ORDERS");
    uint32_t recno = 0;
    // Customers and products go in before orders: both are manual masters on a path from ORDERS,
    // and a detail entry needs its master entry to exist. DATES is an automatic master, so no loop
    // fills it.
    for (int i = 1; i <= customers; ++i) {
      RecordBuilder r(*schema, cs);
      r.text("CUSTNO", numbered('C', i));
      r.text("NAME", std::string(random.pick(kFirstNames)) + " " + random.pick(kLastNames));
      r.text("CITY", random.pick(kCities));
      if (int16_t c = db.put(cs, r.record(), &recno))
        throw StorageError(SQLITE_ERROR, "customer put " + std::to_string(c));
    }
    for (int i = 1; i <= products; ++i) {
      RecordBuilder r(*schema, ps);
      r.text("PRODNO", numbered('P', i));
      r.text("DESCRIPTION", std::string(random.pick(kAdjectives)) + " " + random.pick(kNouns));
      // 100 to 99999, as below(99900) ends at 99899. STOCK on the next line is 0 to 4999, within a
      // 16-bit integer.
      r.text("PRICE", std::to_string(100 + random.below(99900)));
      r.text("STOCK", std::to_string(random.below(5000)));
      if (int16_t c = db.put(ps, r.record(), &recno))
        throw StorageError(SQLITE_ERROR, "product put " + std::to_string(c));
    }
    for (int i = 1; i <= orders; ++i) {
      RecordBuilder r(*schema, os);
      r.text("ORDERNO", std::to_string(i));
      // Gives 1 to customers, exactly the numbers the first loop used, so the key drawn has an
      // entry. PRODNO works the same way with products.
      r.text("CUSTNO", numbered('C', 1 + random.below(customers)));
      r.text("PRODNO", numbered('P', 1 + random.below(products)));
      r.text("QTY", std::to_string(1 + random.below(50)));
      r.text("PRICE", std::to_string(100 + random.below(99900)));
      int day = random.below(365);
      // day is 0 to 364, so day / 31 is at most 11 and the month 1 to 12; the day of the month
      // stays within 1 to 28 and is valid even in February. For example, 100 gives month 4 and day
      // 17, stored as 20260417. The two are derived separately, so different draws can share a
      // date: 0 and 28 both give 20260101.
      int month = 1 + day / 31 % 12, mday = 1 + day % 28;
      r.text("ODATE", std::to_string(20260000 + month * 100 + mday));
      std::string note;
      // Takes 0 to 3 words, repeats possible, with a space before all but the first. The longest
      // note is 29 characters, three words of nine and two spaces, within the 60 of NOTE.
      for (int w = random.below(4); w > 0; --w)
        note += std::string(note.empty() ? "" : " ") + random.pick(kNoteWords);
      r.text("NOTE", note);
      if (int16_t c = db.put(os, r.record(), &recno))
        throw StorageError(SQLITE_ERROR, "order put " + std::to_string(c));
    }
    tx.commit();
  } catch (const StorageError& e) {
    if (error) *error = e.what();
    return 1;
  }
  return 0;
}

// Writes both files under base and replaces any that are there. A failed open also sets the
// stream's fail state, so the single test after each write covers it too.
int writeSampleSources(const std::string& base, std::string* error) {
  // The database password goes into the data source file in its stored form only.
  std::string sampleIni = kSampleIni;
  // READER is the password of class 1 in kSampleSchema and must match it. The conversion works in
  // place in this buffer, and the result is then used as terminated text.
  char password[32] = "READER";
  wire::convertPassword(wire::PasswordForm::kStored, password, sizeof password,
                        wire::kDefaultPasswordRotation);
  // Each search starts again at the beginning, until no marker is left; 10 is the length of
  // "@PASSWORD@".
  for (size_t at = sampleIni.find("@PASSWORD@"); at != std::string::npos;
       at = sampleIni.find("@PASSWORD@")) {
    sampleIni.replace(at, 10, password);
  }
  std::ofstream ini(base + "/DQ.INI", std::ios::binary | std::ios::trunc);
  ini << sampleIni;
  if (!ini) {
    if (error) *error = "cannot write " + base + "/DQ.INI";
    return 1;
  }
  std::ofstream project(base + "/SALES.QLP", std::ios::binary | std::ios::trunc);
  project << kSampleProject;
  if (!project) {
    if (error) *error = "cannot write " + base + "/SALES.QLP";
    return 1;
  }
  return 0;
}

}  // namespace

}  // namespace razud::host::store

namespace razud::host {

// A non-null connection string is what steers createDatabase to PostgreSQL; null makes it build a
// file in dataDir. The result doubles as the exit code.
int createDatabaseTool(const HostConfig& config, const std::string& schemaFile) {
  std::string error, made;
  bool pg = config.store == HostConfig::StoreKind::kPostgres;
  int rc = store::createDatabase(schemaFile, config.dataDir, &error, &made,
                                 pg ? &config.pgConnInfo : nullptr);
  if (rc != 0) {
    std::fprintf(stderr, "razud-host: %s\n", error.c_str());
  } else {
    std::printf("%s\n", made.c_str());
  }
  return rc;
}

// The source is the store of the settings; target decides the other side, so files and PostgreSQL
// can be combined either way. Returns 2 for an argument that cannot be used, 1 when the source
// file is missing or the copy fails, and 0 when the copy compared equal.
int copyDatabaseTool(const HostConfig& config, const std::string& name, const std::string& target) {
  if (!store::validDatabaseName(name)) {
    std::fprintf(stderr, "razud-host: %s is not a database name (1-16 letters, digits or '-')\n",
                 name.c_str());
    return 2;
  }
  store::shareDatabaseFiles(config.shareDatabaseFiles);
  bool fromPg = config.store == HostConfig::StoreKind::kPostgres;
  store::StoreLocation from = fromPg ? store::StoreLocation::postgres(config.pgConnInfo, name)
                                     : store::StoreLocation(config.dataDir + "/" + name + ".db");
  std::error_code ec;
  store::StoreLocation to;
  // An existing directory wins; anything else is taken as a connection string. A mistyped
  // directory therefore ends in the message below, which names both possibilities.
  if (std::filesystem::is_directory(target, ec)) {
    to = store::StoreLocation(target + "/" + name + ".db");
  } else {
    std::string problem = store::checkConnInfo(target);
    if (!problem.empty()) {
      std::fprintf(stderr, "razud-host: --to-store is neither a directory nor a connection string: %s\n",
                   problem.c_str());
      return 2;
    }
    // What the command line holds, every user of the machine may read.
    if (store::connInfoHasPassword(target)) {
      std::fputs("razud-host: --to-store must not hold a password: give it in PGPASSWORD or a "
                 "~/.pgpass file\n", stderr);
      return 2;
    }
    to = store::StoreLocation::postgres(target, name);
  }
  // Only a file can be looked for beforehand. The test comes before the copy, so a wrong name ends
  // here without starting on the target.
  if (!from.remote && !std::filesystem::is_regular_file(from.path, ec)) {
    std::fprintf(stderr, "razud-host: there is no database file %s\n", from.path.c_str());
    return 1;
  }
  std::vector<std::string> report;
  std::string error;
  int rc = store::copyDatabase(from, to, &report, &error);
  // Messages carry the masked form of a connection string, never the string itself.
  std::string fromText = from.remote ? "PostgreSQL (" + store::maskedConnInfo(from.connInfo) + ")" : from.path;
  std::string toText = to.remote ? "PostgreSQL (" + store::maskedConnInfo(to.connInfo) + ")" : to.path;
  // Printed before the result is tested, so any lines gathered before a failure are shown too.
  for (const std::string& line : report) std::printf("%s\n", line.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "razud-host: copy of %s from %s to %s failed: %s\n", name.c_str(),
                 fromText.c_str(), toText.c_str(), error.c_str());
    return 1;
  }
  std::printf("copied database %s from %s to %s: every row compared equal\n", name.c_str(),
              fromText.c_str(), toText.c_str());
  return 0;
}

// Returns an empty text when the settings pass, else the message to show. log may be null and is
// set only on success, with the connection string masked.
std::string checkStoreSettings(const HostConfig& config, std::string* log) {
  if (config.store != HostConfig::StoreKind::kPostgres) {
    if (log) *log = "SQLite files in " + config.dataDir;
    return {};
  }
  if (!store::postgresAvailable())
    return "[Server] Store=postgresql: this razud-host was built without the PostgreSQL store";
  std::string problem = store::checkConnInfo(config.pgConnInfo);
  if (!problem.empty()) return "[Server] PgConnInfo: " + problem;
  if (log) *log = "PostgreSQL (" + store::maskedConnInfo(config.pgConnInfo) + ")";
  return {};
}

// Makes the folder, then has the sample written with fixed numbers of customers and products; only
// the number of orders can be chosen.
int writeSampleTool(const HostConfig& config, const std::string& dir, long orders) {
  std::string error;
  // A negative count stands for the default of 10000, while 0 stays 0. The upper bound is applied
  // before the cast, so 20000000 becomes 10000000 and the value always fits an int.
  int n = orders < 0 ? 10000 : orders > 10000000 ? 10000000 : static_cast<int>(orders);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a folder that is not there yet is made
  if (ec) {
    std::fprintf(stderr, "razud-host: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  bool pg = config.store == HostConfig::StoreKind::kPostgres;
  // The counts 1000 and 200 are repeated as plain text in the message below; change them together.
  int rc = store::writeSampleDatabase(dir, 1000, 200, n, &error, pg ? &config.pgConnInfo : nullptr);
  if (rc != 0) {
    std::fprintf(stderr, "razud-host: %s\n", error.c_str());
    return rc;
  }
  // The place is printed in two parts: the folder and "/SALES.db", or "PostgreSQL (" and the
  // masked string with its closing bracket. The temporary string behind c_str() lives until the
  // whole call has ended, so the pointer is valid while printf reads it.
  std::printf(
      "wrote the sample database SALES into %s%s: CUSTOMERS 1000, PRODUCTS 200, "
      "ORDERS %d entries (DATES kept by the host), the data sources in %s/DQ.INI and their\n"
      "search forms in %s/SALES.QLP\n"
      "database passwords: READER (reads every set), CLERK (reads and changes every set)\n"
      "serve it with: razud-host --data %s%s\n",
      pg ? "PostgreSQL (" : dir.c_str(),
      pg ? (store::maskedConnInfo(config.pgConnInfo) + ")").c_str() : "/SALES.db", n, dir.c_str(),
      dir.c_str(), dir.c_str(), pg ? " and Store=postgresql in its settings" : "");
  return 0;
}

}  // namespace razud::host
