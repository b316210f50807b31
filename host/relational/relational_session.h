// One session's relational work: its relational connections (each a database opened with its
// own connection to the store: a SQLite connection, or one of the PostgreSQL pool's), its cursors with their result sets, and the answers to every
// relational wire code (4000-4370). Everything ends with the session: transactions roll back,
// cursors and result sets are released.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host_config.h"
#include "host/relational/query_compiler.h"
#include "host/store/database.h"
#include "host/store/service.h"

namespace razud::host::relational {

// Data a reply carries at most after its status block, so that it stays below the largest
// reply with room to spare.
inline constexpr size_t kReplyRoom = 65535 - 92 - 42;

// The fields of a relational request: a prefix, a field count, length slots, a filler to a
// multiple of four and the fields back to back.
struct Fields {
  bool ok = false;
  std::vector<std::string_view> fields;
  // Field i as a text: up to its first NUL.
  std::string_view text(size_t i) const;
  std::string_view bytes(size_t i) const { return i < fields.size() ? fields[i] : std::string_view(); }
};
Fields parseFields(const uint8_t* block, size_t size, size_t prefix);

// The reply being built: the fields of the relational status block and the data after it.
struct Answer {
  int32_t status = 0;
  uint32_t detail = 0;
  uint32_t secondary = 0;
  uint32_t count = 0;
  uint32_t rowLength = 0;
  uint32_t baseId = 0;
  uint32_t position = 0;  // at 24: character position of a statement fault
  uint32_t field = 0;     // at 28: which text of the request holds it (1-based)
  int64_t dataLength = -1;  // -1: the size of data
  std::vector<uint8_t> data;
  void le16(uint16_t v);
  void le32(uint32_t v);
  void bytes(const void* p, size_t n);
  void text(std::string_view s, size_t width);  // blank padded or cut
};

struct ResultSet {
  std::vector<const store::DataSet*> tables;
  std::vector<ResultColumn> columns;
  int rowLength = 0;
  std::vector<uint32_t> rows;  // tables.size() record numbers per row
  size_t position = 0;         // next row of fetch and form
  size_t keyPosition = 0;      // next key of fetch keys
  bool hasCurrent = false;
  size_t current = 0;          // the row last fetched
  size_t rowCount() const { return tables.empty() ? 0 : rows.size() / tables.size(); }
};

struct RelConnection {
  uint32_t id = 0;
  std::string database;
  int accessClass = 0;
  bool write = false;
  int registeredBase = 0;
  std::shared_ptr<const store::Schema> schema;
  std::unique_ptr<store::Database> db;
  Dialect dialect;  // the SQL of the database's store
  int64_t writingSince = -1;  // store::steadyMilliseconds() at the begin of a writing transaction
  // Compiled statements by their text: values are parameters, so a statement repeated with
  // other values is prepared once. Bounded; cleared when full.
  std::map<std::string, std::unique_ptr<store::Statement>> statements;
};

struct Cursor {
  uint32_t id = 0;
  uint32_t connection = 0;
  std::optional<ResultSet> result;
};

class RelationalSession {
 public:
  RelationalSession(store::Service& service, SessionInfo& info);
  ~RelationalSession();
  RelationalSession(const RelationalSession&) = delete;
  RelationalSession& operator=(const RelationalSession&) = delete;

  // Answers one relational request: reply receives the whole reply block, relational status
  // block first.
  void handle(uint16_t wireCode, const uint8_t* request, size_t size, std::vector<uint8_t>* reply);
  // The write-lock watchdog (store::RelationalHandler): the time until a writing transaction may
  // be overdue (-1: none), and the check that rolls back every transaction of the session when
  // one has held the write lock for holdMs while another writer waits (false: end the session).
  int holdCheckMs(uint32_t holdMs) const;
  bool holdCheck(uint32_t holdMs);

 private:
  void dispatch(uint16_t wireCode, const uint8_t* request, size_t size, Answer& out);

  // Look-ups; each sets the status of out when it fails.
  RelConnection* connection(uint32_t id, Answer& out);
  Cursor* cursor(uint32_t id, Answer& out);
  ResultSet* result(Cursor& c, Answer& out);
  // What a request on a cursor names (the cursor id is its first 32-bit word; the caller has
  // checked that it is there), looked up in order: the cursor, its connection and its result.
  // The first that is missing refuses out and leaves itself and the rest null.
  struct CursorAndConnection {
    Cursor* cursor = nullptr;
    RelConnection* connection = nullptr;
  };
  struct CursorWithResult {
    Cursor* cursor = nullptr;
    RelConnection* connection = nullptr;
    ResultSet* result = nullptr;
  };
  CursorAndConnection onCursor(const uint8_t* p, Answer& out);
  CursorWithResult onCursorResult(const uint8_t* p, Answer& out);
  // The counted fields after a prefix of prefix bytes: false (out refused as a bad request)
  // when they do not parse or are fewer than least.
  bool fieldsOf(const uint8_t* p, size_t n, size_t prefix, size_t least, Fields* f, Answer& out);
  bool refuse(Answer& out, int32_t code, uint32_t detail = 0);
  bool refuse(Answer& out, const ParseError& error, uint32_t field);
  bool writable(RelConnection& c, const store::DataSet& set, Answer& out);
  // Runs a compiled query into a result set, within MaxResultRows.
  bool run(RelConnection& c, const CompiledQuery& q, ResultSet* into, Answer& out, Cursor* owner);
  void dropResult(Cursor& c);
  void closeConnection(uint32_t id);
  size_t heldRows() const;
  // The stored bytes of one result row (its records read afresh); false when a record of it
  // has been deleted since.
  // Records read ahead by prefetch, by record number.
  using Prefetched = std::unordered_map<uint32_t, store::Record>;
  // With prefetched set (from prefetch over rows including this one) its records come from
  // there: a record missing from it has been deleted.
  bool rowImage(RelConnection& c, const ResultSet& r, size_t row, std::vector<uint8_t>* out,
                const Prefetched* prefetched = nullptr);
  // Reads the records of n record numbers of a set by one range scan when they lie close
  // together (as the rows of a selection in record-number order do), so a fetch of many rows
  // costs one statement rather than one per row. False (nothing read) when they are spread out.
  bool prefetch(RelConnection& c, const store::DataSet& set, const uint32_t* recnos, size_t n,
                Prefetched* out);

  // Requests, by wire code.
  void connect(const uint8_t* p, size_t n, Answer& out);          // 4010
  void disconnect(const uint8_t* p, size_t n, Answer& out);       // 4030
  void openCursor(const uint8_t* p, size_t n, Answer& out);       // 4100
  void closeCursor(const uint8_t* p, size_t n, Answer& out);      // 4000
  void select(const uint8_t* p, size_t n, Answer& out);           // 4120
  void fetch(const uint8_t* p, size_t n, Answer& out);            // 4060
  void fetchKeys(const uint8_t* p, size_t n, Answer& out);        // 4070
  void qualify(const uint8_t* p, size_t n, Answer& out);          // 4110
  void join(const uint8_t* p, size_t n, Answer& out);             // 4090
  void list(const uint8_t* p, size_t n, Answer& out);             // 4200
  void form(const uint8_t* p, size_t n, Answer& out);             // 4220
  void describe(const uint8_t* p, size_t n, Answer& out);         // 4270
  void bind(const uint8_t* p, size_t n, Answer& out);             // 4260
  void assignValues(const uint8_t* p, size_t n, Answer& out);     // 4230
  void information(const uint8_t* p, size_t n, Answer& out);      // 4240
  void version(const uint8_t* p, size_t n, Answer& out);          // 4250
  void transaction(uint16_t code, const uint8_t* p, size_t n, Answer& out);  // 4340 4360 4370
  void recordLengths(const uint8_t* p, size_t n, Answer& out);    // 4280
  void insert(const uint8_t* p, size_t n, Answer& out);           // 4080
  void update(const uint8_t* p, size_t n, bool where, Answer& out);  // 4130 4134
  void remove(const uint8_t* p, size_t n, bool where, Answer& out);  // 4020 4025
  void exportRows(const uint8_t* p, size_t n, Answer& out);       // 4050
  void external(const uint8_t* p, size_t n, Answer& out);         // 4055
  void errorText(const uint8_t* p, size_t n, Answer& out);        // 4040
  void command(const uint8_t* p, size_t n, Answer& out);          // 4005
  void tables(const uint8_t* p, size_t n, Answer& out);           // 4300
  void columns(const uint8_t* p, size_t n, Answer& out);          // 4310
  void domainKeys(const uint8_t* p, size_t n, Answer& out);       // 4290
  void pagedFetch(const uint8_t* p, size_t n, Answer& out);       // 4320
  void recordByKey(const uint8_t* p, size_t n, Answer& out);      // 4330

  // Shared by the record-sending calls: the record built from a caller's record of columns
  // (stored or character form) over an existing record.
  bool overlay(const store::Schema& schema, const store::DataSet& set, const std::vector<ResultColumn>& columns,
               std::string_view record, bool character, store::Record* into, Answer& out);
  // The columns of (table, column list) of a record-sending call.
  const store::DataSet* target(RelConnection& c, std::string_view table, std::string_view list,
                               std::vector<ResultColumn>* columns, Answer& out);
  // Statement kinds of the command call.
  void commandSelect(RelConnection& c, const Statement& s, Answer& out);
  void commandChange(RelConnection& c, const Statement& s, Answer& out);

  store::Service& service_;
  SessionInfo& info_;
  uint64_t owner_;
  std::map<uint32_t, RelConnection> connections_;
  std::map<uint32_t, Cursor> cursors_;
  uint32_t nextConnection_ = 1;
  uint32_t nextCursor_ = 1;
  // The last statement fault reported, so the error text call can name what was wrong.
  int32_t lastErrorCode_ = 0;
  uint32_t lastErrorPosition_ = 0;
  std::string lastErrorText_;
};

}  // namespace razud::host::relational
