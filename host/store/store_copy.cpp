/*
 * Copies a whole database from one store to another, SQLite or PostgreSQL on either side, and
 * proves the result by reading both back. The schema is loaded from the source and the target is
 * created from it; then a single write transaction on the target takes the rows of the sets, their
 * record number counters and the keyword postings. After the commit both stores are read in the
 * same order and compared row by row. A target that fails during the copy or the comparison is
 * removed, so what remains has compared equal.
 */
#include "host/store/store_copy.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "host/store/database.h"

namespace razud::host::store {

namespace {

// The columns of a set's table: record number, record, then the key and search item columns.
std::vector<std::string> columnsOf(const DataSet& set) {
  // recno has to stay first: the copy and the comparison read column 0 as a number and the columns
  // after it as blobs.
  std::vector<std::string> columns = {"recno", "rec"};
  for (const SetField& f : set.fields)
    if (f.key || f.pathSet) columns.push_back(keyColumn(f.item));
  return columns;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Rows inserted a batch at a time, one statement of many rows each: on PostgreSQL each statement
// is a round trip, and a copy of a sizeable database made row by row spends its time waiting.
// The cells of a batch are kept until it is sent.
class BatchInsert {
 public:
  // The column list must not be empty, as its size divides the parameter limit. Four columns give
  // 900 / 4 = 225 rows a batch, seven give 128 rows (896 parameters); the lower bound of 1 covers
  // a table wider than the limit.
  BatchInsert(Connection& c, const std::string& table, const std::vector<std::string>& columns)
      : c_(c),
        head_("INSERT INTO " + table + "(" + joined(columns) + ") VALUES"),
        width_(columns.size()),
        rowsPerBatch_(std::max<size_t>(1, kMostParameters / columns.size())) {}

  // Cells carry no column name, so a caller adds them in the order of the constructor's columns.
  void number(int64_t n) { cells_.push_back(Cell{Cell::kNumber, n, {}, {}}); }
  void blob(std::vector<uint8_t> b) { cells_.push_back(Cell{Cell::kBlob, 0, std::move(b), {}}); }
  void text(std::string t) { cells_.push_back(Cell{Cell::kText, 0, {}, std::move(t)}); }
  // Ends a row: a batch that is full goes.
  void endRow() {
    // The test is for equality, so a row must add exactly width_ cells: with two columns the batch
    // goes at 900 cells, and a miscounted row could step over that mark.
    if (cells_.size() == width_ * rowsPerBatch_) flush();
  }
  // Sends what is left.
  void finish() {
    // There is no destructor that sends the rest, so rows after the last full batch are lost
    // unless this is called.
    if (!cells_.empty()) flush();
  }

 private:
  // Under SQLite's smallest limit on a statement's parameters (999).
  static constexpr size_t kMostParameters = 900;
  // Owns its bytes, because the reading statement has moved on to later rows by the time the batch
  // is sent.
  struct Cell {
    enum Kind { kNumber, kBlob, kText } kind;
    int64_t n;
    std::vector<uint8_t> b;
    std::string t;
  };

  std::string sqlFor(size_t rows) const {
    std::string sql = head_;
    for (size_t r = 0; r < rows; ++r) {
      sql += r ? ", (" : " (";
      for (size_t i = 0; i < width_; ++i) sql += i ? ", ?" : "?";
      sql += ")";
    }
    return sql;
  }

  void flush() {
    size_t rows = cells_.size() / width_;
    // A full batch reuses its statement; the last, shorter one is made once.
    Statement shorter;
    Statement* s = &full_;
    if (rows == rowsPerBatch_) {
      if (!madeFull_) {
        full_ = Statement(c_, sqlFor(rows));
        madeFull_ = true;
      }
    } else {
      shorter = Statement(c_, sqlFor(rows));
      s = &shorter;
    }
    for (size_t i = 0; i < cells_.size(); ++i) {
      // Parameters run on through the rows: with three columns, the first cell of the second row
      // is i = 3 and binds as parameter 4.
      int index = static_cast<int>(i) + 1;
      const Cell& cell = cells_[i];
      if (cell.kind == Cell::kNumber) {
        s->bind(index, cell.n);
      } else if (cell.kind == Cell::kText) {
        s->bind(index, std::string_view(cell.t));
      } else {
        s->bindBlob(index, cell.b);
      }
    }
    s->run();
    // Cleared only after the run, so the text and blobs bound above are still alive while the
    // statement executes.
    cells_.clear();
  }

  Connection& c_;
  std::string head_;
  size_t width_;
  size_t rowsPerBatch_;
  std::vector<Cell> cells_;
  Statement full_;
  bool madeFull_ = false;
};

// Record numbers are not reused: the target hands out numbers after the source's highest.
void setHighest(Connection& c, const DataSet& set, uint32_t highest) {
  if (highest == 0) return;
  if (c.remote()) {
    // setval marks the number as used: after setval(41) the sequence hands out 42.
    Statement s(c, "SELECT setval(?, ?)");
    s.bind(1, std::string_view(setTable(set.number) + "_recno_seq")).bind(2, highest).run();
    return;
  }
  // sqlite_sequence has no unique key on name, so the old row is deleted first; an insert alone
  // could leave two. The value can lie above the highest row copied: with records up to 40 and a
  // highest number of 50, the next one is 51.
  Statement drop(c, "DELETE FROM sqlite_sequence WHERE name = ?");
  drop.bind(1, std::string_view(setTable(set.number))).run();
  Statement add(c, "INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)");
  add.bind(1, std::string_view(setTable(set.number))).bind(2, highest).run();
}

// Removes a copy that did not come out whole.
void dropCopy(const StoreLocation& to) noexcept {
  // Runs when the copy has already failed, so its own failures are swallowed and the first error
  // stays the one reported.
  try {
    if (to.remote) {
      Connection c(to, false, 10000);
      c.exec("DROP SCHEMA IF EXISTS " + quoteIdentifier(to.schema) + " CASCADE");
    } else {
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(to.path + suffix, ec);
    }
  } catch (...) {
  }
}

// Returns 0 when the copy compared equal, or 1 with *error set; a StorageError passes to the
// caller. Both databases are locals, so their connections are closed before the caller drops a
// failed target.
int copyInto(const StoreLocation& from, const StoreLocation& to,
             const std::shared_ptr<const Schema>& schema, std::vector<std::string>* report,
             std::string* error) {
  Database source(from, schema, 10000);
  Database target(to, schema, 10000);
  Connection& src = source.connection();
  Connection& dst = target.connection();
  {
    // One snapshot covers the sets and the postings, so a change made meanwhile cannot leave
    // postings that disagree with the copied records.
    ReadTransaction snapshot(&src);
    WriteTransaction tx(dst);
    for (const DataSet& set : schema->sets) {
      std::vector<std::string> columns = columnsOf(set);
      Statement read(src, "SELECT " + joined(columns) + " FROM " + setTable(set.number) +
                              " ORDER BY recno");
      BatchInsert write(dst, setTable(set.number), columns);
      while (read.step()) {
        write.number(read.int64(0));
        for (int c = 1; c < static_cast<int>(columns.size()); ++c) write.blob(read.blob(c));
        write.endRow();
      }
      write.finish();
      setHighest(dst, set, source.highestRecordNumber(set));
    }
    for (const KeywordIndex& k : schema->indexes) {
      Statement read(src, "SELECT word, recno FROM " + wordTable(k.number) +
                              " ORDER BY word, recno");
      BatchInsert write(dst, wordTable(k.number), {"word", "recno"});
      while (read.step()) {
        write.text(read.text(0));
        write.number(read.int64(1));
        write.endRow();
      }
      write.finish();
    }
    tx.commit();
  }

  // The comparison reads both stores afresh.
  ReadTransaction a(&src), b(&dst);
  // The copy's snapshot has ended, so a write to the source since then shows up here as a
  // difference and fails the copy.
  for (const DataSet& set : schema->sets) {
    std::vector<std::string> columns = columnsOf(set);
    // Record numbers compare as numbers: each engine returns its own integer width.
    std::string sql = "SELECT " + joined(columns) + " FROM " + setTable(set.number) + " ORDER BY recno";
    Statement ra(src, sql), rb(dst, sql);
    std::string what;
    int64_t rows = 0;
    for (;;) {
      bool ha = ra.step(), hb = rb.step();
      if (!ha && !hb) break;
      // Comparing ha with hb first keeps a finished statement from being read. If the source has
      // three rows and the target two, the third round stops here and reports entry 3, a position
      // in recno order and not a record number.
      bool same = ha == hb && ra.int64(0) == rb.int64(0);
      for (int c = 1; same && c < static_cast<int>(columns.size()); ++c)
        same = ra.blob(c) == rb.blob(c);
      if (!same) {
        *error = "set " + set.name + ": entry " + std::to_string(rows + 1) + " differs after the copy";
        return 1;
      }
      ++rows;
    }
    uint32_t hs = source.highestRecordNumber(set), ht = target.highestRecordNumber(set);
    // Equal rows do not prove equal counters, since the highest number may belong to a record that
    // is gone.
    if (hs != ht) {
      *error = "set " + set.name + ": the highest record number differs (" + std::to_string(hs) +
               " and " + std::to_string(ht) + ")";
      return 1;
    }
    report->push_back("set " + set.name + ": " + std::to_string(rows) +
                      " entries copied and compared equal (highest record number " +
                      std::to_string(hs) + ")");
  }
  for (const KeywordIndex& k : schema->indexes) {
    // Rows are paired by position, so both engines must sort words alike: the same postings in
    // another order count as a difference.
    std::string sql = "SELECT word, recno FROM " + wordTable(k.number) + " ORDER BY word, recno";
    Statement ra(src, sql), rb(dst, sql);
    int64_t rows = 0;
    for (;;) {
      bool ha = ra.step(), hb = rb.step();
      if (!ha && !hb) break;
      if (ha != hb || ra.text(0) != rb.text(0) || ra.int64(1) != rb.int64(1)) {
        *error = "keyword index " + std::to_string(k.number) + ": posting " +
                 std::to_string(rows + 1) + " differs after the copy";
        return 1;
      }
      ++rows;
    }
    report->push_back("keyword index " + schema->set(k.set).name + " " +
                      schema->item(k.item).name + ": " + std::to_string(rows) +
                      " postings copied and compared equal");
  }
  return 0;
}

}  // namespace

int copyDatabase(const StoreLocation& from, const StoreLocation& to,
                 std::vector<std::string>* report, std::string* error) {
  std::shared_ptr<const Schema> schema;
  try {
    Connection probe(from, false, 10000);
    schema = Database::loadSchema(probe);
    Database::create(to, *schema);  // refuses a target that exists
  } catch (const StorageError& e) {
    *error = e.what();
    // Leaves without dropCopy: the target may have been refused because it exists, and dropping it
    // would destroy a database this call did not make.
    return 1;
  }
  // Starts as a failure, so a StorageError thrown by copyInto still leads to dropCopy.
  int rc = 1;
  try {
    rc = copyInto(from, to, schema, report, error);
  } catch (const StorageError& e) {
    *error = e.what();
  }
  if (rc != 0) dropCopy(to);
  return rc;
}

}  // namespace razud::host::store
