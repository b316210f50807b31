// A stand-in data query layer for the search family: records each call with its arguments as
// one line of text and answers as the test sets it up.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "search/data_query_calls.h"

namespace razud::search::test {

// Installs a table of static functions as the data query calls for as long as the object lives.
// The functions carry no object argument, so they reach the live instance through current_, which
// allows one instance at a time. A call is first added to calls and then answered from the public
// fields, which a test may change between calls. Fetches also leave their byte count in fetched_
// for fetchedBytes to hand back afterwards.
class FakeDataQuery {
 public:
  FakeDataQuery() {
    current_ = this;
    testing::setDataQueryCalls(&kCalls);
  }
  ~FakeDataQuery() {
    // The table is withdrawn before current_ is cleared, because its functions dereference
    // current_.
    testing::setDataQueryCalls(nullptr);
    current_ = nullptr;
  }
  // A copy would share current_, and its destructor would clear it while the original is still in
  // use.
  FakeDataQuery(const FakeDataQuery&) = delete;
  FakeDataQuery& operator=(const FakeDataQuery&) = delete;

  // What the calls answer.
  uint32_t registerResult = 0;
  uint32_t openResult = 0;
  // Closing and unregistering share this value, so a non-zero result set for a failing query fails
  // the cleanup calls too until it is put back to 0.
  uint32_t result = 0;        // every other call
  int32_t hits = 0;           // written by a successful query
  std::string data;           // placed in the buffer by a successful fetch
  int32_t fetchedCount = 1;   // records or keys a successful fetch reports
  std::string savedName = "Q0000001";
  int32_t explained = 0;      // explainStatus's result

  std::vector<std::string> calls;
  std::string last() const { return calls.empty() ? std::string() : calls.back(); }

 private:
  static FakeDataQuery& f() { return *current_; }
  static std::string text(const char* s) { return s == nullptr ? "(null)" : s; }
  static std::string n(long long v) { return std::to_string(v); }
  void record(std::string call) { calls.push_back(std::move(call)); }

  // Success gives handle 5 and failure 0xFFFF; openSource does the same with 7. Expected lines can
  // therefore spell the handles out, as in dqCloseDataSource(5,7,(null)).
  static RzStatus RAZUD_CALL registerSources(const char* options, uint16_t* handle) {
    f().record("dqRegister(" + text(options) + ")");
    *handle = f().registerResult == 0 ? 5 : 0xFFFF;
    return f().registerResult;
  }
  static RzStatus RAZUD_CALL unregisterSources(uint32_t reg, const char* options) {
    f().record("dqUnregister(" + n(reg) + "," + text(options) + ")");
    return f().result;
  }
  static RzStatus RAZUD_CALL openSource(uint32_t reg, const char* name, void* reserved,
                                        uint16_t* source) {
    // An empty string is logged as a pair of quotes and anything else, null included, as a
    // question mark.
    const bool empty = reserved != nullptr && *static_cast<const char*>(reserved) == '\0';
    f().record("dqOpenDataSource(" + n(reg) + "," + text(name) + "," + (empty ? "\"\"" : "?") +
               ")");
    *source = f().openResult == 0 ? 7 : 0xFFFF;
    return f().openResult;
  }
  static RzStatus RAZUD_CALL closeSource(uint32_t reg, uint32_t source, const char* options) {
    f().record("dqCloseDataSource(" + n(reg) + "," + n(source) + "," + text(options) + ")");
    return f().result;
  }
  static RzStatus RAZUD_CALL query(uint32_t reg, uint32_t source, const char* table,
                                   const char* column, const char* value, const char* options,
                                   int32_t* hits) {
    f().record("dqQueryViaIndex(" + n(reg) + "," + n(source) + "," + text(table) + "," +
               text(column) + "," + text(value) + "," + text(options) + ")");
    // A failed query leaves the caller's count untouched.
    if (f().result == 0) *hits = f().hits;
    return f().result;
  }
  static RzStatus RAZUD_CALL save(uint32_t reg, uint32_t source, const char* options,
                                  int32_t nameLength, char* name, int32_t* count) {
    // With REMOVE the name is input, and exactly nameLength bytes of it are logged, so it needs no
    // terminator. Otherwise it is an output buffer whose old contents stay out of the line.
    const bool remove = std::strstr(options, "REMOVE") != nullptr;
    f().record("dqSaveIndexQuery(" + n(reg) + "," + n(source) + "," + text(options) + "," +
               n(nameLength) + (remove ? "," + std::string(name, size_t(nameLength)) : "") + ")");
    if (f().result == 0 && !remove && nameLength > 0) {
      // One byte is kept for the terminator: with the default 8-character name, a length of 5
      // yields Q000 and a length of 9 the whole name.
      size_t c = std::min(f().savedName.size(), size_t(nameLength) - 1);
      std::memcpy(name, f().savedName.data(), c);
      name[c] = '\0';
      *count = 3;
    }
    return f().result;
  }
  static RzStatus RAZUD_CALL fetch(uint32_t reg, uint32_t source, const char* table,
                                   const char* items, const char* options, int32_t* count,
                                   void* buffer, uint32_t* recordNumbers) {
    // The count is logged before it is overwritten below, so the line shows how many records were
    // asked for.
    f().record("dqFetchViaIndex(" + n(reg) + "," + n(source) + "," + text(table) + "," +
               text(items) + "," + text(options) + "," + n(*count) + "," +
               (recordNumbers == nullptr ? "null" : "numbers") + ")");
    // Cleared before the result is looked at, so a failed fetch reports 0 bytes and not the size
    // of an earlier one.
    f().fetched_ = 0;
    if (f().result == 0) {
      // The data is copied whole whatever the count asks for, so the buffer must hold data.size()
      // bytes.
      std::memcpy(buffer, f().data.data(), f().data.size());
      f().fetched_ = f().data.size();
      *count = f().fetchedCount;
    }
    return f().result;
  }
  static RzStatus RAZUD_CALL keys(uint32_t reg, uint32_t source, const char* table, void* reserved,
                                  uint32_t position, int32_t* count, void* buffer) {
    const bool empty = reserved != nullptr && *static_cast<const char*>(reserved) == '\0';
    f().record("dqFetchKeys(" + n(reg) + "," + n(source) + "," + text(table) + "," +
               (empty ? "\"\"" : "?") + "," + n(position) + "," + n(*count) + ")");
    f().fetched_ = 0;
    if (f().result == 0) {
      std::memcpy(buffer, f().data.data(), f().data.size());
      f().fetched_ = f().data.size();
      *count = f().fetchedCount;
    }
    return f().result;
  }
  // The text and the composite are written whatever explained holds. The parameter text hides the
  // helper of the same name here.
  static int32_t RAZUD_CALL explain(uint32_t reg, uint32_t source, int32_t status, int32_t reserved,
                                    int32_t length, char* text, uint32_t* composite) {
    f().record("dqExplainStatus(" + n(reg) + "," + n(source) + "," + n(status) + "," +
               n(reserved) + "," + n(length) + ")");
    std::strcpy(text, "explained");
    *composite = 0x00110201;
    return f().explained;
  }
  static size_t fetchedBytes(uint32_t, uint32_t) { return f().fetched_; }

  size_t fetched_ = 0;
  static inline FakeDataQuery* current_ = nullptr;
  // Filled by position, so the order must follow the members of DataQueryCalls.
  static constexpr DataQueryCalls kCalls = {registerSources, unregisterSources, openSource,
                                            closeSource,     query,             save,
                                            fetch,           keys,              explain,
                                            fetchedBytes};
};

}  // namespace razud::search::test
