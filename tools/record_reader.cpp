/*
 * Fetches records of one set through the ra_ calls and turns them into rows of text. Each read
 * passes the set name and item list fixed at construction, lets db_.check throw on a condition it
 * does not list, then takes the record length from the status area and decodes with addRecord. The
 * two paged loops size their requests with pageSize and close each page with endPage, which passes
 * the rows to a printer when one is set. The single reads skip endPage, so their row stays in the
 * result either way.
 */
#include "record_reader.h"

#include <algorithm>
#include <cstring>

#include "item_values.h"
#include "wire/conditions.h"

namespace razud::cli {

namespace {

using namespace wire::cond;

// 65489 bytes, which pageSize divides among the records of one page.
constexpr size_t kReplyRoom = 65535 - 46;

}  // namespace

// list_ and recordLength_ are computed from the member items_, not from the moved-from parameter,
// so items_ must stay declared before both. The Database is held by reference and has to outlive
// the reader.
RecordReader::RecordReader(Database& db, std::string set, std::vector<ItemInfo> items,
                           bool allItems)
    : db_(db), set_(std::move(set) + ";"), items_(std::move(items)),
      list_(itemListText(items_, allItems)), recordLength_(recordLength(items_)) {}

ResultSet RecordReader::emptyResult() const {
  ResultSet result;
  result.columns.push_back({"RECNO", true});
  for (const ItemInfo& i : items_) result.columns.push_back({i.name, isNumericType(i.type)});
  return result;
}

// The row has to follow the column order of emptyResult: the record number first, then the decoded
// texts in item order.
void RecordReader::addRecord(ResultSet& result, int32_t recordNumber, const uint8_t* data,
                             size_t length) const {
  std::vector<std::string> row;
  row.push_back(std::to_string(recordNumber));
  for (std::string& v : decodeRecord(items_, data, length)) row.push_back(std::move(v));
  result.rows.push_back(std::move(row));
}

// The key is copied into a writable, zero-terminated buffer, while length counts the key without
// the terminator. A condition that passes check but is not 0 means no such entry: the result is
// left untouched.
bool RecordReader::readByKey(const std::string& key, ResultSet& result) {
  std::vector<uint8_t> buffer(65536, 0);
  std::vector<char> argument(key.begin(), key.end());
  argument.push_back('\0');
  uint16_t length = static_cast<uint16_t>(key.size());
  int16_t mode = 7;
  StatusArea status;
  RzStatus rc = ra_GetDBRecx(db_.link(), db_.base(), set_.c_str(), &mode, status.data(),
                             list_.c_str(), buffer.data(), &length, argument.data(), "ASCIIKEY");
  db_.check(rc, status, "read " + set_.substr(0, set_.size() - 1), {kNoEntry, kBeyondSet, kEmptyEntry});
  if (status.condition() != 0) return false;
  // The length comes from the host, so it is capped at the buffer size before decoding.
  addRecord(result, status.recordNumber(), buffer.data(), std::min<size_t>(status.lengthWord(), buffer.size()));
  return true;
}

bool RecordReader::readByNumber(int32_t recordNumber, ResultSet& result) {
  std::vector<uint8_t> buffer(65536, 0);
  uint8_t argument[4];
  uint32_t n = static_cast<uint32_t>(recordNumber);
  // The record number goes out lowest byte first whatever the machine's byte order: 258 becomes 02
  // 01 00 00.
  for (int i = 0; i < 4; ++i) argument[i] = static_cast<uint8_t>(n >> (8 * i));
  uint16_t length = 4;
  int16_t mode = 4;
  StatusArea status;
  RzStatus rc = ra_GetDBRec(db_.link(), db_.base(), set_.c_str(), &mode, status.data(),
                            list_.c_str(), buffer.data(), &length, argument);
  db_.check(rc, status, "read " + set_.substr(0, set_.size() - 1), {kNoEntry, kBeyondSet, kEmptyEntry});
  if (status.condition() != 0) return false;
  addRecord(result, recordNumber, buffer.data(), std::min<size_t>(status.lengthWord(), buffer.size()));
  return true;
}

// Each record is counted with 4 extra bytes, and a page holds 1 to 1000 records before the limit
// is applied. A record length of 96 gives 65489 / 100 = 654; a length of 20 gives 2728, cut to
// 1000. With a limit of 1500 and 1000 done, at most 500 are asked for.
size_t RecordReader::pageSize(size_t limit, size_t done) const {
  size_t perPage = std::max<size_t>(1, kReplyRoom / (recordLength_ + 4));
  perPage = std::min<size_t>(perPage, 1000);
  // The subtraction is unsigned, so done must not exceed limit; the loop conditions of both
  // callers ensure it.
  if (limit != 0) perPage = std::min(perPage, limit - done);
  return perPage;
}

// Without a printer the rows pile up in result. With one they are moved out after each page, so a
// caller that streams has to go by the returned count, not by result.rows.
void RecordReader::endPage(ResultSet& result) {
  if (printer_ == nullptr) return;
  for (auto& row : result.rows) printer_->add(std::move(row));
  result.rows.clear();
  printer_->endPage();
}

// With limit 10 and more given, 11 entries are requested. If 11 arrive, the last one sets *more
// and is not added, and the function returns 10. With limit 0 the set is read to its end and *more
// stays false.
size_t RecordReader::readSet(int16_t mode, size_t limit, ResultSet& result, bool* more) {
  std::vector<uint8_t> buffer(65536, 0);
  std::vector<uint32_t> numbers(65536 / 4, 0);
  // With a limit and a question about more entries, one entry past the limit is read.
  size_t fetchLimit = limit != 0 && more != nullptr ? limit + 1 : limit;
  if (more != nullptr) *more = false;
  size_t done = 0;
  while (fetchLimit == 0 || done < fetchLimit) {
    // count goes in as the page size and is read after the call as the number of entries received.
    uint16_t count = static_cast<uint16_t>(pageSize(fetchLimit, done));
    int16_t hostWord = 0;
    uint16_t argumentLength = 0;
    uint8_t argument[2] = {0, 0};
    StatusArea status;
    RzStatus rc = ra_GetDBSet(db_.link(), db_.base(), set_.c_str(), &mode, &hostWord, &count,
                              status.data(), list_.c_str(), buffer.data(), &argumentLength,
                              argument, argument, numbers.data());
    db_.check(rc, status, "read " + set_.substr(0, set_.size() - 1), {kBeginOfFile, kEndOfFile, kBeginOfChain, kEndOfChain, kNoEntry});
    size_t length = status.lengthWord();
    // An empty page would keep the loop from advancing, and a page larger than the buffer would be
    // read past its end.
    if (count == 0 || length == 0 || static_cast<size_t>(count) * length > buffer.size()) break;
    for (size_t i = 0; i < count; ++i) {
      if (limit != 0 && done + i >= limit) {
        if (more != nullptr) *more = true;
        break;
      }
      addRecord(result, static_cast<int32_t>(numbers[i]), buffer.data() + i * length, length);
    }
    done += count;
    endPage(result);
    // Tested after the rows are added, because an end condition can arrive together with the last
    // records.
    if (status.condition() != 0) break;
  }
  return std::min(done, limit == 0 ? done : limit);
}

// Unlike readSet this looks for no entry past the limit, so done is returned as counted.
size_t RecordReader::readSelection(size_t limit, ResultSet& result) {
  std::vector<uint8_t> buffer(65536, 0);
  std::vector<uint32_t> numbers(65536 / 4, 0);
  size_t done = 0;
  int16_t reset = 1;  // the first page starts at the beginning; the host keeps the position
  while (limit == 0 || done < limit) {
    int16_t count = static_cast<int16_t>(pageSize(limit, done));
    int32_t offset = 0;
    StatusArea status;
    RzStatus rc = ra_GetDBSetTVNx(db_.link(), db_.base(), set_.c_str(), reset, &offset, &count,
                                  status.data(), list_.c_str(), buffer.data(), numbers.data(), "");
    reset = 0;
    db_.check(rc, status, "read the selection of " + set_.substr(0, set_.size() - 1), {kEndOfFile, kEndOfChain, kNoEntry});
    size_t length = status.lengthWord();
    // count is signed in this call, so a negative value also ends the loop before it is converted
    // to size_t.
    if (count <= 0 || length == 0 || static_cast<size_t>(count) * length > buffer.size()) break;
    for (int i = 0; i < count; ++i) {
      addRecord(result, static_cast<int32_t>(numbers[static_cast<size_t>(i)]),
                buffer.data() + static_cast<size_t>(i) * length, length);
    }
    done += static_cast<size_t>(count);
    endPage(result);
    if (status.condition() != 0) break;
  }
  return done;
}

}  // namespace razud::cli
