#include "host/store/store_copy.h"

#include <filesystem>

#include "host/store/database.h"

namespace razud::host::store {

namespace {

// The columns of a set's table: record number, record, then the key and search item columns.
std::vector<std::string> columnsOf(const DataSet& set) {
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

// Record numbers are not reused: the target hands out numbers after the source's highest.
void setHighest(Connection& c, const DataSet& set, uint32_t highest) {
  if (highest == 0) return;
  if (c.remote()) {
    Statement s(c, "SELECT setval(?, ?)");
    s.bind(1, std::string_view(setTable(set.number) + "_recno_seq")).bind(2, highest).run();
    return;
  }
  Statement drop(c, "DELETE FROM sqlite_sequence WHERE name = ?");
  drop.bind(1, std::string_view(setTable(set.number))).run();
  Statement add(c, "INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)");
  add.bind(1, std::string_view(setTable(set.number))).bind(2, highest).run();
}

// Removes a copy that did not come out whole.
void dropCopy(const StoreLocation& to) noexcept {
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

int copyInto(const StoreLocation& from, const StoreLocation& to,
             const std::shared_ptr<const Schema>& schema, std::vector<std::string>* report,
             std::string* error) {
  Database source(from, schema, 10000);
  Database target(to, schema, 10000);
  Connection& src = source.connection();
  Connection& dst = target.connection();
  {
    ReadTransaction snapshot(&src);
    WriteTransaction tx(dst);
    for (const DataSet& set : schema->sets) {
      std::vector<std::string> columns = columnsOf(set);
      std::string marks;
      for (size_t i = 0; i < columns.size(); ++i) marks += i ? ", ?" : "?";
      Statement read(src, "SELECT " + joined(columns) + " FROM " + setTable(set.number) +
                              " ORDER BY recno");
      Statement write(dst, "INSERT INTO " + setTable(set.number) + "(" + joined(columns) +
                               ") VALUES(" + marks + ")");
      while (read.step()) {
        write.bind(1, read.int64(0));
        for (int c = 1; c < static_cast<int>(columns.size()); ++c) write.bindBlob(c + 1, read.blob(c));
        write.run();
      }
      setHighest(dst, set, source.highestRecordNumber(set));
    }
    for (const KeywordIndex& k : schema->indexes) {
      Statement read(src, "SELECT word, recno FROM " + wordTable(k.number) +
                              " ORDER BY word, recno");
      Statement write(dst, "INSERT INTO " + wordTable(k.number) + " VALUES(?, ?)");
      while (read.step()) write.bind(1, std::string_view(read.text(0))).bind(2, read.int64(1)).run();
    }
    tx.commit();
  }

  // The comparison reads both stores afresh.
  ReadTransaction a(&src), b(&dst);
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
    return 1;
  }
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
