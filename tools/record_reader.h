// Reading records of a set into a result set: single records, serial pages, chains and pages of
// an index selection, each decoded by item type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue.h"
#include "kernel_session.h"
#include "output.h"

namespace razud::cli {

class RecordReader {
 public:
  RecordReader(Database& db, std::string set, std::vector<ItemInfo> items, bool allItems);

  // The columns: RECNO, then the items.
  ResultSet emptyResult() const;
  void addRecord(ResultSet& result, int32_t recordNumber, const uint8_t* data, size_t length) const;

  // One record: mode 7 (calculated, key as text) or 4 (directed). False when the host has no
  // such entry (condition 17, 12 or 13); other conditions throw.
  bool readByKey(const std::string& key, ResultSet& result);
  bool readByNumber(int32_t recordNumber, ResultSet& result);
  // Records in pages through ra_GetDBSet with mode 2 / 3 (serial) or 5 (chained), up to limit
  // (0: all). Returns the number read; *more (when given) tells whether the set holds more
  // entries beyond the limit (one more is read to know).
  size_t readSet(int16_t mode, size_t limit, ResultSet& result, bool* more = nullptr);
  // The records of the index selection from its start (ra_GetDBSetTVNx), page by page, up to
  // limit (0: all). Returns the number read.
  size_t readSelection(size_t limit, ResultSet& result);

  // Pages go to printer as they arrive (the result set keeps none of their rows).
  void streamTo(RowPrinter* printer) { printer_ = printer; }

  size_t recordSize() const { return recordLength_; }
  const std::string& listText() const { return list_; }

 private:
  size_t pageSize(size_t limit, size_t done) const;
  void endPage(ResultSet& result);

  Database& db_;
  std::string set_;   // with its ";"
  std::vector<ItemInfo> items_;
  std::string list_;
  size_t recordLength_;
  RowPrinter* printer_ = nullptr;
};

}  // namespace razud::cli
