/*
 * Serves one session's relational requests: handle takes a wire code and request block, dispatch
 * picks the handler, and the Answer it fills becomes a status block followed by data. Connections
 * and cursors live in two maps by id. A cursor names its connection and holds a result set of
 * record numbers, not row contents. select, join and qualify build such a result, and fetch reads
 * the records when rows are asked for. So a connection must be opened before a cursor, and a
 * result made before a fetch. Helpers that fail have already filled the refusal, so their callers
 * just return.
 */
#include "host/relational/relational_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "wire/byte_codec.h"
#include "wire/conditions.h"
#include "wire/codes.h"
#include "wire/relational.h"
#include "wire/status_area.h"
#include "host/relational/request_text.h"
#include "host/relational/status.h"
#include "host/common/password_hash.h"
#include "host/store/item_format.h"
#include "host/store/keyword_query.h"

namespace razud::host::relational {

using store::DataSet;
using store::Item;
using store::SetField;

namespace {

constexpr size_t kStatusBlock = wire::kQeStatusSize;
// Connections one session may hold at once; connect refuses the next one before it looks at the
// name or password.
constexpr size_t kMaxConnections = 16;
constexpr int kBusyTimeoutMs = 10000;

// The raw option text after a prefix: up to its first ";" or NUL.
std::string rawOptions(const uint8_t* p, size_t n, size_t prefix) {
  std::string out;
  for (size_t i = prefix; i < n; ++i) {
    char c = static_cast<char>(p[i]);
    if (c == ';' || c == '\0') break;
    out.push_back(c);
  }
  return out;
}

// Just the request's words are raised to upper case, so w must be given in upper case or it never
// matches.
bool hasWord(const std::vector<std::string>& words, std::string_view w) {
  for (const std::string& x : words)
    if (upperText(x) == w) return true;
  return false;
}

}  // namespace

// For fields sent with a terminating NUL: whatever follows the first NUL is cut off. A field
// without a NUL comes back whole. Callers that need the counted bytes, such as command, use bytes
// instead.
std::string_view Fields::text(size_t i) const {
  std::string_view f = bytes(i);
  size_t nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// After the prefix come a 16-bit count, that many 16-bit lengths, then the field bytes from where
// wire::qeFieldArea puts them. With prefix 4 and 3 fields the block needs at least 4 + 2 + 6 = 12
// bytes before a length is read. Any bad size returns with ok unset, so callers must test ok
// before using fields. The fields are views into the block, which must outlive them.
Fields parseFields(const uint8_t* block, size_t size, size_t prefix) {
  Fields out;
  if (size < prefix + 2) return out;
  size_t count = loadLe16(block + prefix);
  if (count > 64 || size < prefix + 2 + 2 * count) return out;
  size_t offset = prefix + 2 + 2 * count;
  offset = wire::qeFieldArea(prefix, count);
  for (size_t i = 0; i < count; ++i) {
    size_t length = loadLe16(block + prefix + 2 + 2 * i);
    // Offset is compared with size first, so that size - offset cannot wrap below zero. The length
    // is then compared with what is left, rather than added to the offset.
    if (offset > size || length > size - offset) return out;
    out.fields.emplace_back(reinterpret_cast<const char*>(block + offset), length);
    offset += length;
  }
  out.ok = true;
  return out;
}

// The low byte goes first whatever the host's own byte order: 0x1234 is sent as 34 12. le32 builds
// on this, low half first.
void Answer::le16(uint16_t v) {
  data.push_back(static_cast<uint8_t>(v));
  data.push_back(static_cast<uint8_t>(v >> 8));
}
void Answer::le32(uint32_t v) {
  le16(static_cast<uint16_t>(v));
  le16(static_cast<uint16_t>(v >> 16));
}
void Answer::bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  data.insert(data.end(), b, b + n);
}
// Gives exactly width bytes, which the fixed-size table entries rely on: "ABC" at width 5 becomes
// "ABC" and two blanks, and a longer text is cut.
void Answer::text(std::string_view s, size_t width) {
  for (size_t i = 0; i < width; ++i) data.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : ' ');
}

// The owner token taken here marks this session's database registrations. connect registers with
// it and closeConnection must hand back the same one.
RelationalSession::RelationalSession(store::Service& service, SessionInfo& info)
    : service_(service), info_(info), owner_(service.newOwner()) {}

// The ids are copied first because closeConnection erases from connections_, which would break a
// loop running over that map. Each close has its own try, so one failure neither leaves the
// destructor nor keeps the other connections from being closed.
RelationalSession::~RelationalSession() {
  std::vector<uint32_t> ids;
  for (const auto& [id, c] : connections_) ids.push_back(id);
  for (uint32_t id : ids) {
    try {
      closeConnection(id);
    } catch (...) {
    }
  }
}

namespace {
// Codes listed here run inside read transactions opened by handle, so a request that may write
// must not be added. The general command is absent although it can carry a select, because the
// code alone does not tell which statement it holds.
bool readsOnly(uint16_t code) {
  switch (code) {
    case wire::kWireQeSelect:
    case wire::kWireQeFetch:
    case wire::kWireQeFetchKeys:
    case wire::kWireQeQualify:
    case wire::kWireQeJoin:
    case wire::kWireQeList:
    case wire::kWireQeForm:
    case wire::kWireQeExport:
    case wire::kWireQeGetTables:
    case wire::kWireQeGetTableColumns:
    case wire::kWireQeGetDomainKeys:
    case wire::kWireQeGetDBSetTVN:
    case wire::kWireQeGetDBRec:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Tells the caller how long to wait before holdCheck is worth calling, or -1 when no check is
// needed. Connections that are not inside a write transaction are passed over. Of the rest the
// earliest start counts, as it reaches the limit first.
int RelationalSession::holdCheckMs(uint32_t holdMs) const {
  if (holdMs == 0) return -1;
  int64_t first = -1;
  for (const auto& [id, c] : connections_) {
    if (c.writingSince < 0 || !c.db || !c.db->connection().inTransaction()) continue;
    if (first < 0 || c.writingSince < first) first = c.writingSince;
  }
  return first < 0 ? -1 : store::holdCheckDelayMs(first, holdMs);
}

// Returns false when the session has to end. Holding the write lock too long is not enough:
// another writer must also be waiting on the same database, so a long transaction that blocks
// nobody goes on. A limit of 0 turns the check off.
bool RelationalSession::holdCheck(uint32_t holdMs) {
  if (holdMs == 0) return true;
  const int64_t now = store::steadyMilliseconds();
  const RelConnection* overdue = nullptr;
  for (auto& [id, c] : connections_) {
    if (c.writingSince < 0 || !c.db || now - c.writingSince < static_cast<int64_t>(holdMs))
      continue;
    store::Connection& db = c.db->connection();
    if (db.inTransaction() && store::writerWaits(db, service_.waitStamp(c.database), now)) {
      overdue = &c;
      break;
    }
  }
  if (!overdue) return true;
  service_.logger().logf(
      "session %d: relational connection %u held the write lock over %u ms while others waited: "
      "rolled back, connection closed",
      info_.connectionNumber, overdue->id, holdMs);
  // The session ends: none of its transactions may commit later without the rest.
  for (auto& [id, c] : connections_) {
    // The mark is cleared for each connection, also for those without an open transaction, so that
    // a later check does not count an old start time.
    c.writingSince = -1;
    if (c.db && c.db->connection().inTransaction()) c.db->connection().execQuietly("ROLLBACK");
  }
  return false;
}

void RelationalSession::handle(uint16_t wireCode, const uint8_t* request, size_t size,
                               std::vector<uint8_t>* reply) {
  Answer out;
  try {
    // A request that only reads sees one snapshot of each database it reads.
    std::vector<std::unique_ptr<store::ReadTransaction>> snapshots;
    // Every open connection gets a snapshot, since the code does not say which one the request
    // will use. The snapshots belong to the try block and end with it, before the reply is put
    // together, also when dispatch throws.
    if (readsOnly(wireCode)) {
      for (auto& [id, c] : connections_)
        if (c.db) snapshots.push_back(std::make_unique<store::ReadTransaction>(&c.db->connection()));
    }
    dispatch(wireCode, request, size, out);
  } catch (const store::StoreUnavailable& e) {
    // Starting from a fresh Answer drops rows and counts the handler had already written, so a
    // failed request never carries half a result. The other handlers below do the same.
    out = Answer();
    out.status = status::kHostError;
    out.detail = 888;
    out.secondary = wire::cond::kHostStoreUnavailable;
    service_.logger().logf("session %d: relational request %u failed: %s", info_.connectionNumber,
                           wireCode, e.what());
  } catch (const store::StorageError& e) {
    out = Answer();
    out.status = status::kDatabase;
    out.detail = 999;
    out.secondary = static_cast<uint32_t>(e.primary());
    service_.logger().logf("session %d: relational request %u failed: storage error %d",
                           info_.connectionNumber, wireCode, e.code());
  } catch (const std::exception& e) {
    out = Answer();
    out.status = status::kHostError;
    out.detail = 888;
    out.secondary = 3;
    service_.logger().logf("session %d: relational request %u failed: %s", info_.connectionNumber,
                           wireCode, e.what());
  }
  // Last check on the size of the data, for replies whose handler does not limit itself. fetch,
  // fetchKeys and commandSelect stop at kReplyRoom on their own. Nothing is cut here: the whole
  // answer is replaced by an error.
  if (out.data.size() > kReplyRoom) {
    out = Answer();
    out.status = status::kHostError;
    out.detail = 888;
    out.secondary = 4;
  }
  // The block is zeroed first, so bytes of it that no store below touches go out as 0.
  reply->assign(kStatusBlock, 0);
  uint8_t* b = reply->data();
  storeLe32(b + wire::kQeStatusCode, static_cast<uint32_t>(out.status));
  storeLe32(b + wire::kQeStatusDetail, out.detail);
  storeLe32(b + wire::kQeStatusSecondary, out.secondary);
  storeLe32(b + wire::kQeStatusRowCount, out.count);
  // A negative dataLength means the handler set none, and the size of the data is sent. The
  // catalogue requests set their own, which leaves out the 2-byte count in front of their entries.
  storeLe32(b + wire::kQeStatusDataLength, static_cast<uint32_t>(out.dataLength >= 0 ? out.dataLength
                                                                : static_cast<int64_t>(out.data.size())));
  storeLe32(b + wire::kQeStatusFaultPosition, out.position);
  storeLe32(b + wire::kQeStatusFaultText, out.field);
  storeLe32(b + wire::kQeStatusRowLength, out.rowLength);
  storeLe32(b + wire::kQeStatusBaseId, out.baseId);
  reply->insert(reply->end(), out.data.begin(), out.data.end());
}

// Begin, rollback and commit share one handler that is told the code, and update and remove take a
// flag for their "where" forms. An unknown code is answered with a refusal, so the client still
// gets a status block.
void RelationalSession::dispatch(uint16_t code, const uint8_t* p, size_t n, Answer& out) {
  switch (code) {
    case wire::kWireQeConnect: return connect(p, n, out);
    case wire::kWireQeDisconnect: return disconnect(p, n, out);
    case wire::kWireQeOpenCursor: return openCursor(p, n, out);
    case wire::kWireQeCloseCursor: return closeCursor(p, n, out);
    case wire::kWireQeSelect: return select(p, n, out);
    case wire::kWireQeFetch: return fetch(p, n, out);
    case wire::kWireQeFetchKeys: return fetchKeys(p, n, out);
    case wire::kWireQeQualify: return qualify(p, n, out);
    case wire::kWireQeJoin: return join(p, n, out);
    case wire::kWireQeList: return list(p, n, out);
    case wire::kWireQeForm: return form(p, n, out);
    case wire::kWireQeDescribe: return describe(p, n, out);
    case wire::kWireQeBind: return bind(p, n, out);
    case wire::kWireQeAssignValues: return assignValues(p, n, out);
    case wire::kWireQeGetInfo: return information(p, n, out);
    case wire::kWireQeVersion: return version(p, n, out);
    case wire::kWireQeBegin:
    case wire::kWireQeRollback:
    case wire::kWireQeCommit: return transaction(code, p, n, out);
    case wire::kWireQeCalcByteLengths: return recordLengths(p, n, out);
    case wire::kWireQeInsert: return insert(p, n, out);
    case wire::kWireQeUpdate: return update(p, n, false, out);
    case wire::kWireQeUpdateWhere: return update(p, n, true, out);
    case wire::kWireQeDelete: return remove(p, n, false, out);
    case wire::kWireQeDeleteWhere: return remove(p, n, true, out);
    case wire::kWireQeExport: return exportRows(p, n, out);
    case wire::kWireQeExternal: return external(p, n, out);
    case wire::kWireQeError: return errorText(p, n, out);
    case wire::kWireQeCommand: return command(p, n, out);
    case wire::kWireQeGetTables: return tables(p, n, out);
    case wire::kWireQeGetTableColumns: return columns(p, n, out);
    case wire::kWireQeGetDomainKeys: return domainKeys(p, n, out);
    case wire::kWireQeGetDBSetTVN: return pagedFetch(p, n, out);
    case wire::kWireQeGetDBRec: return recordByKey(p, n, out);
    default:
      refuse(out, status::kBadRequest);
  }
}

// Turns whatever the answer held into a refusal. Data and count are emptied so that rows written
// before the failure are not sent. It returns false so that bool helpers can return it directly,
// while void handlers cast the result away.
bool RelationalSession::refuse(Answer& out, int32_t code, uint32_t detail) {
  out.status = code;
  out.detail = detail;
  out.count = 0;
  out.data.clear();
  out.dataLength = -1;
  return false;
}

// The field number tells the client which part of the request was at fault, as listed in kFields:
// 3 is the condition. The full sentence does not fit the status block, so it is kept in the
// session for errorText, together with the code and position that identify it. Just the latest
// such error is kept.
bool RelationalSession::refuse(Answer& out, const ParseError& error, uint32_t field) {
  refuse(out, error.code);
  out.position = static_cast<uint32_t>(error.position);
  out.field = field;
  lastErrorCode_ = error.code;
  lastErrorPosition_ = out.position;
  static const char* const kFields[] = {"", "the tables", "the columns", "the condition",
                                        "the statement", "the join"};
  std::string where = field < 6 ? kFields[field] : "the request";
  std::string text = status::text(error.code, 0, 0);
  // The status text ends in a full stop, which must go before the sentence is continued with the
  // place and the parser's message.
  if (!text.empty() && text.back() == '.') text.pop_back();
  lastErrorText_ = text + " in " + where + " at position " + std::to_string(error.position) +
                   ": " + error.message + ".";
  return false;
}

// Null means the refusal is already in out. The pointer leads into connections_, so it must not be
// used after closeConnection has erased that entry.
RelConnection* RelationalSession::connection(uint32_t id, Answer& out) {
  auto it = connections_.find(id);
  if (it == connections_.end()) {
    refuse(out, status::kNoConnection);
    return nullptr;
  }
  return &it->second;
}

Cursor* RelationalSession::cursor(uint32_t id, Answer& out) {
  auto it = cursors_.find(id);
  if (it == cursors_.end()) {
    refuse(out, status::kNoCursor);
    return nullptr;
  }
  return &it->second;
}

ResultSet* RelationalSession::result(Cursor& c, Answer& out) {
  if (!c.result) {
    refuse(out, status::kNoResult);
    return nullptr;
  }
  return &*c.result;
}

// For requests that begin with a cursor id. It reads 4 bytes without a length check, so the caller
// must have checked the size, as fieldsOf does with prefix 4. On failure both pointers are null,
// and testing the connection is enough.
RelationalSession::CursorAndConnection RelationalSession::onCursor(const uint8_t* p, Answer& out) {
  Cursor* cur = cursor(loadLe32(p), out);
  if (!cur) return {};
  RelConnection* c = connection(cur->connection, out);
  if (!c) return {};
  return {cur, c};
}

RelationalSession::CursorWithResult RelationalSession::onCursorResult(const uint8_t* p, Answer& out) {
  auto [cur, c] = onCursor(p, out);
  if (!c) return {};
  ResultSet* r = result(*cur, out);
  if (!r) return {};
  return {cur, c, r};
}

// The least number of fields is checked here, so handlers may use the indexes below it without a
// test of their own. More fields than that are accepted and ignored.
bool RelationalSession::fieldsOf(const uint8_t* p, size_t n, size_t prefix, size_t least,
                                 Fields* f, Answer& out) {
  *f = parseFields(p, n, prefix);
  if (!f->ok || f->fields.size() < least) return refuse(out, status::kBadRequest);
  return true;
}

// Needs a connection opened with WRITE, a class of at least 1, and a class no lower than the
// table's. A class 10 connection gets kClass for a table of class 15, while a connection opened
// for reading gets kReadOnly whatever its class.
bool RelationalSession::writable(RelConnection& c, const DataSet& set, Answer& out) {
  if (!c.write || c.accessClass < 1) return refuse(out, status::kReadOnly);
  if (c.accessClass < set.accessClass) return refuse(out, status::kClass);
  return true;
}

// Sums the result rows of all cursors of the session, over all its connections, because
// maxResultRows limits them together. A row of a join counts once, though it holds one record
// number for each table.
size_t RelationalSession::heldRows() const {
  size_t n = 0;
  for (const auto& [id, c] : cursors_)
    if (c.result) n += c.result->rowCount();
  return n;
}

void RelationalSession::dropResult(Cursor& c) { c.result.reset(); }

// Runs a compiled query and stores the record numbers of its rows, one for each table, one row
// after the other: in a join of two tables row 3 starts at index 6. An owner is the cursor whose
// result this one will replace. Without an owner the rows still count against the session's limit
// while they are read.
bool RelationalSession::run(RelConnection& c, const CompiledQuery& q, ResultSet* into,
                            Answer& out, Cursor* owner) {
  size_t limit = static_cast<size_t>(service_.config().maxResultRows);
  size_t held = heldRows();
  // The owner's old rows are about to be replaced, so they do not count. With a limit of 1000, 300
  // rows on other cursors and 200 on this one, held is 300 and the new result may have 700 rows.
  if (owner && owner->result) held -= owner->result->rowCount();
  into->tables = q.tables;
  into->columns = q.columns;
  into->rowLength = q.rowLength;
  into->rows.clear();
  constexpr size_t kMaxStatements = 64;
  auto cached = c.statements.find(q.sql);
  if (cached == c.statements.end()) {
    // The cache is emptied as a whole when full, which needs no record of use. It happens before
    // the new statement is added, so the iterator taken afterwards stays good.
    if (c.statements.size() >= kMaxStatements) c.statements.clear();
    // Its text has the shape of the request's condition: nothing of it stays on the server.
    auto made = std::make_unique<store::Statement>(store::Statement::transient(c.db->connection(), q.sql));
    cached = c.statements.emplace(q.sql, std::move(made)).first;
  }
  store::Statement& s = *cached->second;
  s.reset();
  // Reset on every way out, so no read stays open between requests.
  struct Reset {
    store::Statement& s;
    ~Reset() { s.reset(); }
  } resetAfter{s};
  // The statement is found by its SQL text alone, so a cached one may have served other values.
  // They have to be bound anew on each run, after the reset and before the first step.
  bindParameters(q, s);
  size_t rows = 0;
  while (s.step()) {
    // The limit is tested while stepping, so an oversized query stops at the first row too many
    // instead of filling memory. The partial rows are dropped, since they would look like a
    // complete result.
    if (held + ++rows > limit) {
      into->rows.clear();
      return refuse(out, status::kTooManyRows);
    }
    for (size_t t = 0; t < q.tables.size(); ++t)
      into->rows.push_back(static_cast<uint32_t>(s.int64(static_cast<int>(t))));
  }
  return true;
}

// Reads the records of a batch with one range scan instead of one read each. False means no scan
// was made and the caller must read singly. After true, a record number missing from the map was
// not found and counts as deleted.
bool RelationalSession::prefetch(RelConnection& c, const DataSet& set, const uint32_t* recnos,
                                 size_t n, Prefetched* out) {
  out->clear();
  if (n < 2) return false;
  uint32_t low = *std::min_element(recnos, recnos + n);
  uint32_t high = *std::max_element(recnos, recnos + n);
  // Close together: the range holds at most about four records per wanted one.
  if (uint64_t{high} - low >= 4 * uint64_t{n} + 16) return false;
  store::Database::Scan scan;
  scan.from = low;
  scan.range = true;
  scan.to = high;
  c.db->scan(set, scan, size_t{high} - low + 1,
             [&](uint32_t recno, const store::Record& record) { out->emplace(recno, record); });
  return true;
}

// Appends one row in stored form, its columns in the result's order. All records are read before
// the first byte is written, so a false return leaves out unchanged. fetch depends on this, as it
// passes the reply's own data and skips such rows.
bool RelationalSession::rowImage(RelConnection& c, const ResultSet& r, size_t row,
                                 std::vector<uint8_t>* out, const Prefetched* prefetched) {
  size_t tables = r.tables.size();
  std::vector<store::Record> records(tables);
  for (size_t t = 0; t < tables; ++t) {
    uint32_t recno = r.rows[row * tables + t];
    // The read-ahead map is keyed by record number alone, which is unique within one table but not
    // across the tables of a join.
    if (prefetched && tables == 1) {
      auto it = prefetched->find(recno);
      if (it == prefetched->end()) return false;
      records[t] = it->second;
    } else if (!c.db->read(*r.tables[t], recno, &records[t])) {
      return false;
    }
  }
  for (const ResultColumn& col : r.columns) {
    const store::Record& rec = records[static_cast<size_t>(col.table)];
    uint32_t recno = r.rows[row * tables + static_cast<size_t>(col.table)];
    // Item 0 is the record number itself, which is no stored field: it is sent as 4 bytes, low
    // byte first.
    if (col.item == 0) {
      uint8_t b[4];
      storeLe32(b, recno);
      out->insert(out->end(), b, b + 4);
      continue;
    }
    const SetField* f = r.tables[static_cast<size_t>(col.table)]->field(col.item);
    out->insert(out->end(), rec.begin() + f->offset, rec.begin() + f->offset + col.length);
  }
  return true;
}

// The cursors go first, so none is left naming a connection that no longer exists. The erase comes
// last because conn refers into the map and its database name is still needed for unregisterOpen.
// An unknown id does nothing.
void RelationalSession::closeConnection(uint32_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  for (auto c = cursors_.begin(); c != cursors_.end();) {
    if (c->second.connection == id) {
      c = cursors_.erase(c);
    } else {
      ++c;
    }
  }
  RelConnection& conn = it->second;
  // A rollback that fails (the store went away) must not keep the connection or its open: the
  // store ends what is left when the connection goes.
  if (conn.db && conn.db->connection().inTransaction())
    conn.db->connection().execQuietly("ROLLBACK");
  service_.unregisterOpen(conn.database, owner_, conn.registeredBase);
  connections_.erase(it);
}

// 4010: fields file spec (the database), access options, user, password.
void RelationalSession::connect(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 0, 4, &f, out)) return;
  if (connections_.size() >= kMaxConnections) return (void)refuse(out, status::kTooManyConnections);
  std::string name = nameOf(f.text(0));
  bool write = false;
  int classLimit = 255;
  std::optional<std::string> dbPassword;
  for (const std::string& word : optionWords(f.text(1))) {
    std::string w = upperText(word);
    if (w == "READ") {
      write = false;
    } else if (w == "WRITE") {
      write = true;
    } else if (w.rfind("CLASS=", 0) == 0 && w.size() > 6 && w.size() <= 9 &&
               w.find_first_not_of("0123456789", 6) == std::string::npos) {
      // At most three digits get here, so stoi cannot overflow. The value is an upper limit that
      // can lower the class but not raise it: with a password of class 100, CLASS=50 gives 50 and
      // CLASS=200 still gives 100.
      classLimit = std::stoi(w.substr(6));
    } else if (w.rfind("PASSWORD=", 0) == 0) {
      // Taken from the word as sent, not from its upper-case copy, to keep the letter case of the
      // password.
      dbPassword = word.substr(9);
    } else {
      return (void)refuse(out, status::kBadOption);
    }
  }
  std::string user(f.text(2));
  std::string password(f.text(3));
  const HostConfig& config = service_.config();
  if (config.requireLogon && !nameOf(user).empty()) {
    // With logon required a user and password given here are the host's, checked like a user
    // check; the database password then comes from PASSWORD=. Without a user the session's own
    // logon stands (no request gets here before it), and the password is the database's.
    // Only the session's own user is checked: a connect must not become a way to try other
    // users' passwords past the user check's limits.
    auto known = config.users.find(nameOf(user));
    if (nameOf(user) != info_.user || known == config.users.end() ||
        !verifyPassword(password, known->second))
      return (void)refuse(out, status::kPassword);
  } else if (!dbPassword) {
    dbPassword = password;
  }
  if (!store::validDatabaseName(name)) return (void)refuse(out, status::kNoDatabase);
  std::shared_ptr<const store::Schema> schema = service_.schema(name);
  if (!schema) return (void)refuse(out, status::kNoDatabase);
  // Failed database passwords count against the client's address and the database, as opens do.
  bool throttled = false, first = false;
  int accessClass = service_.passwordClass(name, *schema, nameOf(dbPassword.value_or("")),
                                           info_.peerAddress, &throttled, &first);
  if (first) {
    service_.logger().logf(
        "session %d: relational connects to %s refused unchecked for a while: too many failed "
        "passwords from %s or for the database",
        info_.connectionNumber, name.c_str(), info_.peerAddress.c_str());
  }
  if (accessClass < 0) return (void)refuse(out, status::kPassword);
  // Ids start again at 1 once the counter passes 0x7fff, so one may still belong to an open
  // connection. The loop goes on to the next free one, as a shared id would mix up two
  // connections.
  uint32_t id = nextConnection_++;
  if (nextConnection_ > 0x7fff) nextConnection_ = 1;
  while (connections_.count(id)) id = nextConnection_++;
  RelConnection c;
  c.id = id;
  c.database = name;
  c.accessClass = std::min(accessClass, classLimit);
  c.write = write;
  c.schema = schema;
  // Derived from the id so that each connection of this owner registers under its own number: id 5
  // gives 100005. It is kept in the connection because closeConnection must unregister with the
  // same number.
  c.registeredBase = 100000 + static_cast<int>(id);
  if (!service_.registerOpen(name, owner_, c.registeredBase, false))
    return (void)refuse(out, status::kInUse);
  try {
    // One connection of the store per relational connection (on PostgreSQL one of the host's
    // pool, waited for up to kBusyTimeoutMs), given back when the connection closes.
    c.db = std::make_unique<store::Database>(service_.location(name), schema, kBusyTimeoutMs);
  } catch (...) {
    // The open was registered before the store was reached. If opening fails, no connection enters
    // the map and closeConnection would never see it, so the registration is taken back here.
    service_.unregisterOpen(name, owner_, c.registeredBase);
    throw;
  }
  // Must be the same stamp that holdCheck passes to writerWaits for this database, otherwise a
  // waiting connection would not be noticed there.
  c.db->connection().markWaitsIn(service_.waitStamp(name));
  // The dialect decides the SQL the Compiler writes for this connection. A local store gets the
  // host's own functions instead, registered with a plain schema pointer, which stays good because
  // the connection holds the schema as well.
  if (c.db->connection().remote()) {
    c.dialect = Dialect(Dialect::kPostgres);
  } else {
    registerFunctions(c.db->connection().handle(), c.schema.get());
  }
  connections_.emplace(id, std::move(c));
  out.le32(id);
}

// 4030: connection id, raw options.
void RelationalSession::disconnect(const uint8_t* p, size_t n, Answer& out) {
  if (n < 4) return (void)refuse(out, status::kBadRequest);
  uint32_t id = loadLe32(p);
  // closeConnection ignores an unknown id, so it is looked up here first to let the client hear of
  // it.
  if (!connection(id, out)) return;
  closeConnection(id);
}

// 4100: connection id, raw options (IABASEID: the base cursor).
void RelationalSession::openCursor(const uint8_t* p, size_t n, Answer& out) {
  if (n < 4) return (void)refuse(out, status::kBadRequest);
  RelConnection* c = connection(loadLe32(p), out);
  if (!c) return;
  std::vector<std::string> words = optionWords(rawOptions(p, n, 4));
  bool base = false;
  for (const std::string& w : words) {
    if (upperText(w) == "IABASEID") {
      base = true;
    } else {
      return (void)refuse(out, status::kBadOption);
    }
  }
  if (cursors_.size() >= static_cast<size_t>(service_.config().maxCursors))
    return (void)refuse(out, status::kTooManyCursors);
  // When the counter wraps, 0 is passed over along with ids in use, so a client never receives
  // cursor id 0.
  uint32_t id = nextCursor_++;
  if (nextCursor_ == 0) nextCursor_ = 1;
  while (cursors_.count(id) || id == 0) id = nextCursor_++;
  Cursor cur;
  cur.id = id;
  cur.connection = c->id;
  cursors_.emplace(id, std::move(cur));
  // The low 16 bits of the connection id, which the catalogue requests must send back and
  // baseMatches compares.
  if (base) out.baseId = c->id & 0xffff;
  out.le32(id);
}

// 4000: cursor id, raw options.
void RelationalSession::closeCursor(const uint8_t* p, size_t n, Answer& out) {
  if (n < 4) return (void)refuse(out, status::kBadRequest);
  uint32_t id = loadLe32(p);
  if (!cursor(id, out)) return;
  cursors_.erase(id);
}

// 4120: cursor id; options, tables, columns, condition.
void RelationalSession::select(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, 4, &f, out)) return;
  auto [cur, c] = onCursor(p, out);
  if (!c) return;
  ParseError error;
  auto tables = parseTableList(f.text(1), &error);
  if (!tables) return (void)refuse(out, error, 1);
  bool all = false;
  auto columns = parseColumnList(f.text(2), &all, &error);
  if (!columns) return (void)refuse(out, error, 2);
  auto where = parseCondition(f.text(3), &error);
  if (!where) return (void)refuse(out, error, 3);
  Compiler compiler(*c->schema, c->dialect);
  auto q = compiler.select(*tables, *columns, all, where->get(), &error);
  // The compiler may name the part at fault; when it names none, the error is put down to the
  // tables.
  if (!q) return (void)refuse(out, error, error.part ? static_cast<uint32_t>(error.part) : 1);
  ResultSet r;
  if (!run(*c, *q, &r, out, cur)) {
    dropResult(*cur);
    return;
  }
  out.count = static_cast<uint32_t>(r.rowCount());
  out.rowLength = static_cast<uint32_t>(r.rowLength);
  cur->result = std::move(r);
}

// 4060: cursor id, rows wanted, raw options FIRST, NEXT (default) or ABSOLUTE=n.
void RelationalSession::fetch(const uint8_t* p, size_t n, Answer& out) {
  if (n < 8) return (void)refuse(out, status::kBadRequest);
  auto [cur, c, r] = onCursorResult(p, out);
  if (!r) return;
  int64_t wanted = static_cast<int32_t>(loadLe32(p + 4));
  for (const std::string& word : optionWords(rawOptions(p, n, 8))) {
    std::string w = upperText(word);
    if (w == "FIRST") {
      r->position = 0;
    } else if (w == "NEXT") {
    } else if (w.rfind("ABSOLUTE=", 0) == 0 && w.size() > 9 && w.size() < 19 &&
               w.find_first_not_of("0123456789", 9) == std::string::npos) {
      long long at = std::stoll(w.substr(9));
      // Rows are counted from 1 in the request and from 0 here: ABSOLUTE=10 sets position 9, and 0
      // is taken as the first row. At most nine digits pass the test above, so the number fits. A
      // position past the end yields no rows and ends in kEndOfRows.
      r->position = at < 1 ? 0 : static_cast<size_t>(at - 1);
    } else {
      return (void)refuse(out, status::kBadOption);
    }
  }
  if (wanted < 1) wanted = 1;
  out.rowLength = static_cast<uint32_t>(r->rowLength);
  size_t room = r->rowLength > 0 ? kReplyRoom / static_cast<size_t>(r->rowLength) : kReplyRoom;
  uint32_t count = 0;
  Prefetched ahead;
  // A batch may yield fewer rows than planned because deleted records are skipped. The outer loop
  // then tries again: if 10 rows are wanted and 2 of them are gone, the next round asks for 2
  // more. Position moves past deleted rows too, so the loop always ends.
  while (count < wanted && count < room && r->position < r->rowCount()) {
    // The rows still wanted, read ahead together when they are of one table.
    size_t batch = std::min(std::min(static_cast<size_t>(wanted), room) - count,
                            r->rowCount() - r->position);
    bool read = r->tables.size() == 1 &&
                prefetch(*c, *r->tables[0], r->rows.data() + r->position, batch, &ahead);
    for (size_t end = r->position + batch; r->position < end;) {
      size_t row = r->position++;
      if (!rowImage(*c, *r, row, &out.data, read ? &ahead : nullptr)) continue;  // deleted since
      // The current row is the last one actually delivered; a row found deleted does not become
      // current.
      r->hasCurrent = true;
      r->current = row;
      ++count;
    }
  }
  out.count = count;
  // Set directly and not through refuse, so the row length stays in the answer.
  if (count == 0) out.status = status::kEndOfRows;
}

// 4070: cursor id, number, raw options R (rewind), SKIPNEXT (skip number), N (next number).
void RelationalSession::fetchKeys(const uint8_t* p, size_t n, Answer& out) {
  if (n < 8) return (void)refuse(out, status::kBadRequest);
  Cursor* cur = cursor(loadLe32(p), out);
  if (!cur) return;
  int64_t number = static_cast<int32_t>(loadLe32(p + 4));
  ResultSet* r = result(*cur, out);
  if (!r) return;
  std::vector<std::string> words = optionWords(rawOptions(p, n, 8));
  std::string w = words.empty() ? "N" : upperText(words[0]);
  if (words.size() > 1) return (void)refuse(out, status::kBadOption);
  size_t total = r->rowCount();
  // Of a join's row just the first table's record number is sent, so the index steps over the
  // others. keyPosition is separate from the position fetch uses, and neither request moves the
  // other.
  size_t stride = r->tables.size();
  if (w == "R") {
    r->keyPosition = 0;
  } else if (w == "SKIPNEXT") {
    size_t skip = number < 0 ? 0 : static_cast<size_t>(number);
    // The skip is cut to total before the addition, so the sum cannot overflow, and the result is
    // cut again: at 90 of 100 rows a skip of 50 ends at 100.
    r->keyPosition = std::min(total, r->keyPosition + std::min(skip, total));
  } else if (w == "N") {
    size_t wanted = number < 0 ? 0 : static_cast<size_t>(number);
    wanted = std::min(wanted, kReplyRoom / 4);
    uint32_t count = 0;
    while (count < wanted && r->keyPosition < total) {
      out.le32(r->rows[r->keyPosition++ * stride]);
      ++count;
    }
    out.count = count;
  } else {
    return (void)refuse(out, status::kBadOption);
  }
}

// 4110: cursor id; options (DOMAIN), text1, table, item, value: a keyword index find whose
// entries become the cursor's result set.
void RelationalSession::qualify(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, 5, &f, out)) return;
  auto [cur, c] = onCursor(p, out);
  if (!c) return;
  std::vector<std::string> words = optionWords(f.text(0));
  if (!hasWord(words, "DOMAIN") || words.size() != 1) return (void)refuse(out, status::kBadOption);
  const store::Schema& schema = *c->schema;
  const DataSet* set = schema.set(nameOf(f.text(2)));
  if (!set) return (void)refuse(out, status::kNoTable);
  std::string itemName = nameOf(f.text(3));
  std::vector<const store::KeywordIndex*> indexes;
  // No item, or "@", searches all keyword indexes of the table, and a term then matches when any
  // of them holds it. A named item is searched in its own index alone.
  if (itemName.empty() || itemName == "@") {
    indexes = schema.indexesOf(set->number);
  } else {
    const Item* item = schema.item(itemName);
    if (!item || !set->field(item->number)) return (void)refuse(out, status::kNoColumn);
    if (const store::KeywordIndex* k = schema.index(set->number, item->number)) indexes.push_back(k);
  }
  if (indexes.empty()) return (void)refuse(out, status::kNotIndexed);
  store::KeywordQuery query;
  std::string_view value = f.text(4);
  if (!query.parse(value, nullptr)) return (void)refuse(out, status::kBadWords);
  store::Database& db = *c->db;
  store::Entries found = query.evaluate(
      [&](const store::KeywordTerm& t) {
        store::Entries all;
        for (const store::KeywordIndex* k : indexes)
          all = store::unite(all, db.postings(*k, t.word, t.prefix));
        return all;
      },
      [&]() { return db.allEntries(*set); });
  // The index search is complete before the limit applies. The cursor's old rows are left out of
  // the sum, as in run, since the new ones replace them.
  size_t held = heldRows() - (cur->result ? cur->result->rowCount() : 0);
  if (held + found.size() > static_cast<size_t>(service_.config().maxResultRows)) {
    dropResult(*cur);
    return (void)refuse(out, status::kTooManyRows);
  }
  Compiler compiler(schema, c->dialect);
  ParseError error;
  auto columns = compiler.setColumns(*set, {}, true, &error);
  ResultSet r;
  r.tables = {set};
  r.columns = *columns;
  for (const ResultColumn& col : r.columns) r.rowLength += col.length;
  // With a single table a row is one record number, so the entries found can serve as the row list
  // as they are.
  r.rows = std::move(found);
  out.count = static_cast<uint32_t>(r.rowCount());
  out.rowLength = static_cast<uint32_t>(r.rowLength);
  cur->result = std::move(r);
}

// 4090: cursor id; options, first table, its item, second table, its item, condition.
void RelationalSession::join(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, 6, &f, out)) return;
  auto [cur, c] = onCursor(p, out);
  if (!c) return;
  ParseError error;
  auto where = parseCondition(f.text(5), &error);
  if (!where) return (void)refuse(out, error, 3);
  JoinSpec spec{nameOf(f.text(1)), nameOf(f.text(2)), nameOf(f.text(3)), nameOf(f.text(4))};
  Compiler compiler(*c->schema, c->dialect);
  auto q = compiler.join(spec, where->get(), &error);
  // An error with a position can come from the condition's text, if one was given, and is reported
  // as field 3. Otherwise the fault lies in the tables or items to be joined, field 5.
  if (!q) return (void)refuse(out, error, where->get() && error.position ? 3 : 5);
  ResultSet r;
  if (!run(*c, *q, &r, out, cur)) {
    dropResult(*cur);
    return;
  }
  out.count = static_cast<uint32_t>(r.rowCount());
  out.rowLength = static_cast<uint32_t>(r.rowLength);
  cur->result = std::move(r);
}

// 4040: a relational status block, then one field (options): its text.
void RelationalSession::errorText(const uint8_t* p, size_t n, Answer& out) {
  if (n < kStatusBlock) return (void)refuse(out, status::kBadRequest);
  int32_t code = static_cast<int32_t>(loadLe32(p));
  uint32_t detail = loadLe32(p + 4);
  uint32_t position = loadLe32(p + wire::kQeStatusFaultPosition);
  std::string text;
  // The remembered sentence is used when code and position both match the block sent back, since
  // the client may ask about an older error. Otherwise a general text is made from the numbers.
  if (code == lastErrorCode_ && position == lastErrorPosition_ && position != 0 &&
      !lastErrorText_.empty()) {
    text = lastErrorText_;
  } else {
    text = status::text(code, detail, position);
  }
  // With the closing NUL the reply is at most 256 bytes.
  if (text.size() > 255) text.resize(255);
  out.bytes(text.data(), text.size());
  out.data.push_back(0);
}

// 4005: connection id; options, an empty text, the statement (counted).
void RelationalSession::command(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, 3, &f, out)) return;
  RelConnection* c = connection(loadLe32(p), out);
  if (!c) return;
  // The counted bytes are taken, because text would end the statement at its first NUL. One
  // trailing NUL is removed below, and any other reaches the parser.
  std::string_view text = f.bytes(2);
  // A command sent as a text field ends with its NUL.
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  ParseError error;
  auto s = parseStatement(text, &error);
  if (!s) return (void)refuse(out, error, 4);
  if (s->kind == Statement::kSelect) return commandSelect(*c, *s, out);
  commandChange(*c, *s, out);
}

// Answers with text: a line of column names, then one line for each row, with tabs between the
// columns. The result belongs to no cursor and is gone when the request ends, so rows that do not
// fit cannot be fetched later.
void RelationalSession::commandSelect(RelConnection& c, const Statement& s, Answer& out) {
  Compiler compiler(*c.schema, c.dialect);
  ParseError error;
  auto q = compiler.select(s.tables, s.columns, s.allColumns, s.where.get(), &error);
  if (!q) return (void)refuse(out, error, 4);
  ResultSet r;
  if (!run(c, *q, &r, out, nullptr)) return;
  // A tab or line end inside a value would look like a new column or row, so each becomes a blank.
  auto clean = [](std::string t) {
    for (char& ch : t)
      if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
    return t;
  };
  std::string text;
  for (size_t i = 0; i < r.columns.size(); ++i) {
    if (i) text += '\t';
    text += r.columns[i].name;
  }
  text += '\n';
  uint32_t count = 0;
  std::vector<uint8_t> image;
  for (size_t row = 0; row < r.rowCount(); ++row) {
    image.clear();
    if (!rowImage(c, r, row, &image)) continue;
    std::string line;
    for (size_t i = 0; i < r.columns.size(); ++i) {
      const ResultColumn& col = r.columns[i];
      if (i) line += '\t';
      // The offset is the column's place in the row image that rowImage has just built, not in the
      // stored record.
      const uint8_t* at = image.data() + col.offset;
      if (col.item == 0) {
        line += std::to_string(loadLe32(at));
      } else {
        line += clean(store::itemText(c.schema->item(col.item), at, false));
      }
    }
    line += '\n';
    // A line that does not fit is left out whole, so the text never ends in the middle of a row.
    if (text.size() + line.size() > kReplyRoom) break;
    text += line;
    ++count;
  }
  out.count = count;
  out.position = static_cast<uint32_t>(r.rowCount());  // rows found, when fewer fit
  out.rowLength = static_cast<uint32_t>(r.rowLength);
  out.bytes(text.data(), text.size());
}

}  // namespace razud::host::relational
