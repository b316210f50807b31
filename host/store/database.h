// One database file: its schema in meta tables, its sets as SQLite tables of stored records
// with key columns for masters and paths, and its keyword indexes as inverted-index tables.
// Every change is one atomic step (a savepoint inside an open transaction) that keeps
// automatic masters, chains and keyword indexes right.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/store/schema.h"
#include "host/store/sqlite.h"

namespace razud::host::store {

using Record = std::vector<uint8_t>;

class Database {
 public:
  // Builds a new database file from a parsed schema; fails when the file exists.
  static void create(const StoreLocation& where, const Schema& schema);
  // Reads the schema from a database file's meta tables.
  static std::shared_ptr<const Schema> loadSchema(Connection& connection);

  Database(const StoreLocation& where, std::shared_ptr<const Schema> schema, int busyTimeoutMs);

  Connection& connection() { return connection_; }
  const Schema& schema() const { return *schema_; }

  // Reading.
  bool read(const DataSet& set, uint32_t recno, Record* record);
  uint32_t highestRecordNumber(const DataSet& set);
  uint32_t nextEntry(const DataSet& set, uint32_t after);       // 0: none
  uint32_t previousEntry(const DataSet& set, uint32_t before);  // before 0: from the end
  int64_t entryCount(const DataSet& set);
  // Chains of a key or search item value (key: its order key).
  uint32_t chainNext(const DataSet& set, int item, const Record& key, uint32_t after);
  uint32_t chainPrevious(const DataSet& set, int item, const Record& key, uint32_t before);
  int64_t chainCount(const DataSet& set, int item, const Record& key);
  // The first key column value at or after key; false when there is none.
  bool firstKeyFrom(const DataSet& set, int item, const Record& key, Record* found);
  std::vector<uint32_t> allEntries(const DataSet& set);

  // Records in record-number order, read by one statement: after `from` (backward: before it,
  // 0 from the end), within a chain when chainItem is set, or within [from, to] for a range.
  struct Scan {
    uint32_t from = 0;
    bool backward = false;
    int chainItem = 0;  // 0: the whole set
    const Record* chainKey = nullptr;
    bool range = false;
    uint32_t to = 0;
  };
  // Visits at most limit records; answers how many it visited.
  size_t scan(const DataSet& set, const Scan& scan, size_t limit,
              const std::function<void(uint32_t, const Record&)>& visit);
  // The first record of a scan and its number (0: none).
  uint32_t nextRecord(const DataSet& set, const Scan& scan, Record* record);

  // Changes; each returns a condition word.
  int16_t put(const DataSet& set, Record record, uint32_t* recno);
  int16_t update(const DataSet& set, uint32_t recno, const Record& record);
  int16_t remove(const DataSet& set, uint32_t recno);

  // Keyword indexes.
  std::vector<uint32_t> postings(const KeywordIndex& index, const std::string& word, bool prefix);
  // Words from `from` on (after it when `after`), with their entry counts.
  std::vector<std::pair<std::string, int64_t>> words(const KeywordIndex& index,
                                                     const std::string& from, bool after,
                                                     size_t limit);
  int64_t wordCount(const KeywordIndex& index);

  // The item value of a record (item must be in the set).
  static Record itemValue(const Schema& schema, const DataSet& set, int item, const Record& record);

 private:
  Statement& scanStatement(const DataSet& set, const Scan& scan);
  Record keyOf(const DataSet& set, int item, const Record& record) const;
  void addWords(const DataSet& set, uint32_t recno, const Record& record);
  void removeWords(const DataSet& set, uint32_t recno, const Record& record);
  bool masterHasDetails(const DataSet& master, const Record& key);
  void removeAutomaticIfUnused(const DataSet& master, const Record& key);

  Connection connection_;
  std::shared_ptr<const Schema> schema_;
};

// SQL identifiers come only from set, item and index numbers of the meta tables.
std::string setTable(int set);
std::string keyColumn(int item);
std::string wordTable(int index);
// A name as an SQL identifier in double quotes (quotes inside doubled).
std::string quoteIdentifier(const std::string& name);

}  // namespace razud::host::store
