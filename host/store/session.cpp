/*
 * Answers the requests of one client: each is a wire code with parameters at fixed offsets, and
 * each reply is a status area followed by data. handle() first ends a session whose transaction
 * has blocked others too long, gives relational codes to their own handler and sends the rest to
 * dispatch(), which checks length, database, set and write access from a table before it calls the
 * handler. Handlers fill a Reply, and handle() writes the status area last. Open databases are
 * kept in bases_ by number; giving one up means rolling back first, then releasing locks, then
 * unregistering the open.
 */
#include "host/store/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "wire/byte_codec.h"
#include "wire/codes.h"
#include "host/store/conditions.h"
#include "host/store/item_format.h"
#include "wire/status_area.h"
#include "wire/conditions.h"
#include "wire/protocol.h"

namespace razud::host::store {

// Reads a name up to a semicolon, blank, NUL or the end of the request, so "orders;" gives
// "ORDERS". Only ASCII letters are raised, independent of the locale. open() reads the password
// this way too, so it reaches the hash check in upper case.
std::string Request::name(size_t offset, size_t width) const {
  std::string out;
  const uint8_t* data = reader_.data();
  for (size_t i = 0; i < width && offset + i < reader_.size(); ++i) {
    char c = static_cast<char>(data[offset + i]);
    if (c == ';' || c == ' ' || c == '\0') break;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// Clips to the request instead of failing, so the result may be shorter than n or empty. The
// comparison subtracts because offset + n could wrap. The view points into the request's buffer
// and must not outlive it.
std::string_view Request::bytes(size_t offset, size_t n) const {
  size_t size = reader_.size();
  if (offset >= size) return {};
  if (n > size - offset) n = size - offset;
  return std::string_view(reinterpret_cast<const char*>(reader_.data() + offset), n);
}

void Reply::text(std::string_view s, size_t width) {
  // n never exceeds width, so the blank count below cannot wrap: "ITEM" in 16 bytes is followed by
  // 12 blanks, and a longer text is cut.
  size_t n = s.size() < width ? s.size() : width;
  data_.appendBytes(s.data(), n);
  data_.fill(data_.size(), width - n, ' ');
}

Session::Session(Service& service, SessionInfo& info)
    : service_(service), info_(info), owner_(service.newOwner()) {}

Session::~Session() {
  // The rollback comes before the locks go, so no other session gets a lock on data that are about
  // to be undone. An exception leaving a destructor would end the process, hence the empty catch.
  try {
    rollbackTransaction();
  } catch (...) {
  }
  // open() numbers databases from 1, so the 0 here cannot be mistaken for a single open.
  service_.locks().release(owner_, 0);
  releaseShared(0);
  for (auto& [id, b] : bases_) service_.unregisterOpen(b.name, owner_, id);
}

// Ends the session's locks in a shared store. A removal that fails (the store unreachable)
// leaves rows that count only as long as the host's lock connection lives.
void Session::releaseShared(int base) noexcept {
  SharedLocks* shared = service_.sharedLocks();
  if (!shared) return;
  // Callers are in the middle of a cleanup: a throw here would skip the unregistering that
  // follows, so a failure is only logged.
  try {
    shared->release(owner_, base);
  } catch (const std::exception& e) {
    service_.logger().logf("session %d: its locks in the store were not removed: %s",
                           info_.connectionNumber, e.what());
  }
}

// A transaction is overdue when it writes, has lasted the full hold time and somebody waits for
// its lock. While nobody waits it may run on, however old it is. A hold time of 0 turns the check
// off.
bool Session::holdOverdue() const {
  uint32_t hold = service_.config().transactionHoldMs;
  if (!writing_ || hold == 0) return false;
  int64_t now = steadyMilliseconds();
  if (now - transactionSince_ < static_cast<int64_t>(hold)) return false;
  for (int id : transactionBases_) {
    // A number whose database is no longer in bases_ is passed over.
    auto it = bases_.find(id);
    if (it != bases_.end() && writerWaits(it->second.db->connection(), it->second.waits, now))
      return true;
  }
  return false;
}

// Gives the milliseconds until idleCheck() should run again, or -1 when nothing needs watching.
int Session::idleCheckMs() {
  uint32_t hold = service_.config().transactionHoldMs;
  if (hold == 0) return -1;
  // The relational connections' transactions are watched alike.
  int relational = relational_ ? relational_->holdCheckMs(hold) : -1;
  if (!writing_) return relational;
  int own = holdCheckDelayMs(transactionSince_, hold);
  // The nearer deadline wins: relational 300 and own 1200 give 300. A relational -1 means nothing
  // to watch there and must not win as the smaller number.
  return relational >= 0 && relational < own ? relational : own;
}

// False means that the session must end, and handle() passes it on. A failed rollback is swallowed
// since the session ends anyway; transactionId_ is then still set, so the destructor tries again.
bool Session::idleCheck() {
  if (relational_ && !relational_->holdCheck(service_.config().transactionHoldMs)) {
    // The database calls' transaction ends with the session too.
    try {
      rollbackTransaction();
    } catch (...) {
    }
    return false;
  }
  if (!holdOverdue()) return true;
  // Logged before the rollback, which sets transactionId_ back to 0.
  service_.logger().logf(
      "session %d: transaction %u held the write lock over %u ms while others waited: rolled "
      "back, connection closed",
      info_.connectionNumber, transactionId_, service_.config().transactionHoldMs);
  try {
    rollbackTransaction();
  } catch (...) {
  }
  return false;
}

// The dispatch table: every request the service answers, with the checks that run before its
// handler.
const Session::Operation Session::kOperations[] = {
    // wire code                   minimum  needs                     set field  handler  reads
    {wire::kWireOpenDB,            138, Needs::kNothing,     0, 0,    &Session::open, false},
    {wire::kWireCloseDB,           162, Needs::kBase,        0, 0,    &Session::close, false},
    {wire::kWireFindDBSet,         198, Needs::kSet,         128, 32, &Session::find, true},
    {wire::kWireGetDBRec,          202, Needs::kSet,         128, 64, &Session::get, true},
    {wire::kWireGetDBSet,          204, Needs::kSet,         128, 64, &Session::getSet, true},
    {wire::kWireGetDBInfo,         130, Needs::kBase,        0, 0,    &Session::info, true},
    {wire::kWireGetDBMsg,          wire::kStatusAreaSize, Needs::kNothing, 0, 0, &Session::message, false},
    {wire::kWireExecDBCmd,         164, Needs::kBase,        0, 0,    &Session::command, true},
    {wire::kWireGetTables,         132, Needs::kBase,        0, 0,    &Session::tables, true},
    {wire::kWireGetTableColumns,   164, Needs::kBase,        0, 0,    &Session::columns, true},
    {wire::kWireGetDomainKeys,     162, Needs::kBase,        0, 0,    &Session::domainKeys, true},
    {wire::kWirePutDBRec,          166, Needs::kWritableSet, 128, 32, &Session::put, false},
    {wire::kWireUpdateDBRec,       166, Needs::kWritableSet, 128, 32, &Session::update, false},
    {wire::kWireDeleteDBRec,       162, Needs::kWritableSet, 128, 32, &Session::remove, false},
    {wire::kWireLockDB,            130, Needs::kBase,        0, 0,    &Session::lock, false},
    {wire::kWireUnlockDB,          162, Needs::kBase,        0, 0,    &Session::unlock, false},
    {wire::kWireBeginDBTrans,      134, Needs::kNothing,     0, 0,    &Session::beginTransaction, false},
    {wire::kWireEndDBTrans,        134, Needs::kNothing,     0, 0,    &Session::endTransaction, false},
    {wire::kWireLogControl,        130, Needs::kBase,        0, 0,    &Session::logControl, false},
    {wire::kWireLogIndexChanges,   128, Needs::kBase,        0, 0,    &Session::logIndexChanges, false},
    {wire::kWireLogTransEvent,     168, Needs::kBase,        0, 0,    &Session::logTransEvent, false},
    {wire::kWireOpenTransLog,      130, Needs::kBase,        0, 0,    &Session::openTransLog, false},
    {wire::kWireFindTVNSet,        194, Needs::kSet,         128, 32, &Session::indexFind, true},
    {wire::kWireGetDBSetTVN,       298, Needs::kBase,        0, 0,    &Session::indexFetch, true},
    {wire::kWireGetTVNDBKey,       132, Needs::kBase,        0, 0,    &Session::indexKeys, true},
    {wire::kWireGetTVNWord,        130, Needs::kBase,        0, 0,    &Session::indexWords, true},
    {wire::kWireOutputTVNKey,      290, Needs::kBase,        0, 0,    &Session::indexOutput, true},
    {wire::kWireCalcTVNSet,        162, Needs::kSet,         128, 32, &Session::indexCalc, true},
    {wire::kWireGetTVNInfo,        130, Needs::kBase,        0, 0,    &Session::indexInfo, true},
};

// A plain scan of the table. Null for an unknown code, which dispatch() answers as a bad request.
const Session::Operation* Session::findOperation(uint16_t wireCode) {
  for (const Operation& op : kOperations)
    if (op.wireCode == wireCode) return &op;
  return nullptr;
}

// Returns false when the session is overdue, when the buffer cannot hold a status area, or when
// the writer failed. Failures of a request itself travel as a condition in the reply, and the
// session stays usable.
bool Session::handle(uint16_t wireCode, const uint8_t* request, size_t length, ByteWriter& writer) {
  // Half of a transaction must never commit without the rest: a session whose transaction was
  // overdue ends here, before its request runs.
  if (!idleCheck()) return false;
  size_t capacity = std::min(writer.capacity(), wire::kMaxReplyLength);
  // The handler is made at the first relational request. If the service has no relational layer it
  // stays null, and the code falls through to dispatch(), which does not find it in the table.
  if (wire::isRelationalWire(wireCode) && !relational_)
    relational_ = service_.newRelationalHandler(info_);
  if (wire::isRelationalWire(wireCode) && relational_) {
    // The relational layer answers with a relational status block (92 bytes) first.
    std::vector<uint8_t> reply;
    relational_->handle(wireCode, request, length, &reply);
    writer.putBytes(0, reply.data(), reply.size());
    return writer.ok();
  }
  if (capacity < wire::kStatusAreaSize) return false;
  // Handlers write straight to the final place in the reply, behind the room left for the status
  // area, so nothing is copied afterwards.
  Reply out(writer.data() + wire::kReplyData, capacity - wire::kReplyData);
  // The detail of a bad request must survive until the client asks for its text, so GetDBMsg is
  // the one code that does not clear it.
  if (wireCode != wire::kWireGetDBMsg) badRequestDetail_.clear();
  // C++ takes the first handler that matches, so the narrow types must stay in front of
  // std::exception. Each handler resets the reply before setting its condition, so that no
  // half-built data go out with an error.
  try {
    dispatch(wireCode, Request(request, length), out);
  } catch (const SchemaDamaged& e) {
    out.reset();
    out.condition = wire::cond::kHostError;
    out.secondary = wire::cond::kHostSchemaError;
    service_.logger().logf("session %d: %s", info_.connectionNumber, e.what());
  } catch (const StoreUnavailable& e) {
    out.reset();
    out.condition = wire::cond::kHostError;
    out.secondary = wire::cond::kHostStoreUnavailable;
    service_.logger().logf("session %d: request %u failed: the store is unavailable: %s",
                           info_.connectionNumber, wireCode, e.what());
  } catch (const StorageError& e) {
    out.reset();
    out.condition = wire::cond::kStorageError;
    out.secondary = static_cast<uint16_t>(e.primary());
    service_.logger().logf("session %d: request %u failed: storage error %d: %s",
                           info_.connectionNumber, wireCode, e.code(), e.what());
  } catch (const std::exception& e) {
    // Out of memory or a fault of the service itself: the session goes on.
    out.reset();
    out.condition = wire::cond::kHostError;
    out.secondary = wire::cond::kHostInternal;
    service_.logger().logf("session %d: request %u failed: %s", info_.connectionNumber, wireCode,
                           e.what());
  }
  // A reply that outgrew its buffer is replaced as a whole by an error; the client never gets
  // cut-off data under a success condition.
  if (!out.fits()) {
    out.reset();
    out.condition = wire::cond::kHostError;
    out.secondary = wire::cond::kHostReplyTooLong;
  }
  // The data are in place already; the status area goes in front of them.
  if (out.echo) {
    // GetDBMsg hands the client's own status area back, so asking for a text does not overwrite
    // the status it asks about.
    writer.putBytes(0, out.echoStatus, wire::kStatusAreaSize);
  } else {
    writer.fill(0, wire::kStatusAreaSize, 0);
    writer.putLe16(wire::kStatusCondition, static_cast<uint16_t>(out.condition));
    // A handler may set lengthWord itself, as tables() does with the 36 bytes of one row; while it
    // is negative, the number of data bytes is sent.
    writer.putLe16(wire::kStatusLengthWord,
                   static_cast<uint16_t>(out.lengthWord >= 0 ? out.lengthWord
                                                             : static_cast<int>(out.size())));
    writer.putLe32(wire::kStatusRecordNumber, out.recno);
    writer.putLe32(wire::kStatusEntryCount, static_cast<uint32_t>(out.count));
    writer.putLe32(wire::kStatusPrevious, out.previous);
    writer.putLe32(wire::kStatusNext, out.next);
    writer.putLe16(wire::kStatusSecondary, out.secondary);
    writer.putLe32(wire::kStatusIndexCount, static_cast<uint32_t>(out.hits));
  }
  writer.claim(wire::kReplyData, out.size());  // the data are in its buffer already
  return writer.ok();
}

void Session::dispatch(uint16_t wireCode, const Request& r, Reply& out) {
  const Operation* op = findOperation(wireCode);
  // This length check is what lets handlers read their fixed offsets without checking again:
  // GetDBRec needs 202 bytes, so its mode at offset 192 is surely there. Parts of variable length
  // remain the handler's own task.
  if (op == nullptr || !r.has(op->minimumLength)) return out.fail(wire::cond::kBadRequest);
  Target target;
  if (op->needs != Needs::kNothing) {
    target.base = base(r, out);
    // A null from base() or set() means that the reply already carries the condition.
    if (target.base == nullptr) return;
    if (locksLost(*target.base, out)) return;
  }
  if (op->needs == Needs::kSet || op->needs == Needs::kWritableSet) {
    target.set = set(*target.base, r.name(op->setOffset, op->setWidth), out);
    if (target.set == nullptr) return;
  }
  if (op->needs == Needs::kWritableSet) {
    // writeAllowed() gives 0 when the write may go on, otherwise the condition to answer.
    if (int16_t c = writeAllowed(*target.base, *target.set)) return out.fail(c);
  }
  // A request that only reads sees one snapshot and takes the database's read lock once. A
  // calculated read (GetDBRec modes 7 and 8) runs a single statement, which is a snapshot of
  // its own: it needs no transaction around it (on PostgreSQL that saves a BEGIN and a COMMIT).
  bool oneStatement = wireCode == wire::kWireGetDBRec && (r.i16(192) == 7 || r.i16(192) == 8);
  // The object has a name so that it lives until the handler below has returned; a temporary would
  // end before the handler read anything.
  ReadTransaction snapshot(op->reads && !oneStatement && target.base
                               ? &target.base->db->connection()
                               : nullptr);
  (this->*op->handler)(r, out, target);
}

// A shared store that lost some of the session's locks of the database for good (see
// SharedLocks::takeLost) tells the session at its next request there: the request gets the
// store's unavailable condition, as one inside a lost transaction does, and the session holds no
// locks of the database any more, so that nothing it writes next counts on them.
bool Session::locksLost(OpenBase& b, Reply& out) {
  SharedLocks* shared = service_.sharedLocks();
  if (!shared || !shared->takeLost(owner_, b.id)) return false;
  // The host's own lock manager still lists these locks although the store has lost them, so both
  // sides are released to agree again.
  service_.locks().release(owner_, b.id);
  releaseShared(b.id);
  service_.logger().logf("session %d: its locks of %s were lost with the store's lock connection",
                         info_.connectionNumber, b.name.c_str());
  out.reset();
  out.condition = wire::cond::kHostError;
  out.secondary = wire::cond::kHostStoreUnavailable;
  return true;
}

OpenBase* Session::base(const Request& r, Reply& out) {
  if (!r.has(128)) {
    out.fail(wire::cond::kBadRequest);
    return nullptr;
  }
  // The first two bytes of the client's base parameter hold the number that open() answered. It is
  // looked up in this session's own map, so it cannot reach another session's open.
  int id = static_cast<int>(loadLe16(r.at(0)));
  auto it = bases_.find(id);
  if (it == bases_.end()) {
    out.fail(wire::cond::kNoDatabase);
    return nullptr;
  }
  return &it->second;
}

const DataSet* Session::set(OpenBase& b, const std::string& name, Reply& out) {
  const Schema& schema = b.db->schema();
  const DataSet* s = schema.set(name);
  // A name is tried first, then a number. At most five digits are accepted, so stoi cannot
  // overflow. "3" is the third set, while "0" or a number past the last set ends as a bad set.
  if (!s && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
      name.size() < 6) {
    int n = std::stoi(name);
    if (n >= 1 && n <= static_cast<int>(schema.sets.size())) s = &schema.set(n);
  }
  if (!s) out.fail(wire::cond::kBadSet);
  return s;
}

// Turns an item list into item numbers: "@" or nothing means all fields of the set, "*" the list
// used last (all fields if there was none), "0" no items, and anything else names separated by
// commas. On failure the remembered list stays as it was, though items may be partly filled.
bool Session::parseList(OpenBase& b, const DataSet& s, std::string_view text,
                        std::vector<int>* items, Reply& out) {
  size_t semi = text.find(';');
  if (semi != std::string_view::npos) text = text.substr(0, semi);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Sets are numbered from 1, their states from 0.
  SetState& st = b.sets[static_cast<size_t>(s.number - 1)];
  items->clear();
  if (text == "@" || text.empty()) {
    for (const SetField& f : s.fields) items->push_back(f.item);
  } else if (text == "*") {
    if (st.hasList) {
      *items = st.list;
    } else {
      for (const SetField& f : s.fields) items->push_back(f.item);
    }
  } else if (text == "0") {
  } else {
    const Schema& schema = b.db->schema();
    while (!text.empty()) {
      size_t comma = text.find(',');
      std::string_view part = text.substr(0, comma);
      while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      std::string upper;
      for (char c : part)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      const Item* item = schema.item(upper);
      // The item must exist in the schema and also be a field of this set.
      if (!item || !s.field(item->number)) {
        out.fail(wire::cond::kBadItem);
        return false;
      }
      items->push_back(item->number);
      if (comma == std::string_view::npos) break;
      // After a trailing comma the text is empty and the loop ends, so "A,B," reads like "A,B".
      text.remove_prefix(comma + 1);
    }
  }
  // hasList is kept apart from the list because an empty list is a valid one: after "0", a
  // following "*" means no items again, not all of them.
  st.hasList = true;
  st.list = *items;
  return true;
}

// Gives the most bytes render() can need for one row, which renderRow() takes as its buffer size;
// a change to the output there must be matched here.
size_t Session::rowLimit(const OpenBase& b, const std::vector<int>& items, int conversion) const {
  const Schema& schema = b.db->schema();
  size_t n = 4;
  for (int number : items) {
    const Item& item = schema.item(number);
    if (conversion == 1) {
      n += static_cast<size_t>(item.byteLength());
    } else {
      // Trimmed texts are never longer than the fixed ones; commas between items and sub-items.
      n += static_cast<size_t>(displayWidth(item) * item.subCount + item.subCount);
    }
  }
  return n;
}

void Session::render(const OpenBase& b, const DataSet& s, const std::vector<int>& items,
                     const Record& record, int conversion, ByteWriter& out) const {
  const Schema& schema = b.db->schema();
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = schema.item(items[i]);
    const SetField* f = s.field(items[i]);
    // Guards the read below: a field at offset 20 with 4 bytes needs a record of at least 24. An
    // item that is not in the set or lies past the record's end is left out.
    if (!f || static_cast<size_t>(f->offset + item.byteLength()) > record.size()) continue;
    const uint8_t* p = record.data() + f->offset;
    // Conversion 2 writes texts one after the other, 3 separates them by commas, and the remaining
    // case copies the stored bytes as they are.
    if (conversion == 2) {
      text += itemText(item, p, true);
    } else if (conversion == 3) {
      if (i > 0) text += ',';
      text += itemText(item, p, false);
    } else {
      out.appendBytes(p, static_cast<size_t>(item.byteLength()));
    }
  }
  out.appendBytes(text.data(), text.size());
}

std::vector<uint8_t> Session::renderRow(const OpenBase& b, const DataSet& s,
                                        const std::vector<int>& items, const Record& record,
                                        int conversion) const {
  std::vector<uint8_t> row(rowLimit(b, items, conversion));
  ByteWriter writer(row.data(), row.size());
  render(b, s, items, record, conversion, writer);
  // The buffer was sized for the longest possible row and is cut to what was written, so rows with
  // commas can differ in length.
  row.resize(writer.size());
  return row;
}

// Brings a key value from the request into the item's stored form, always byteLength() bytes long.
// On false the reply already has its condition.
bool Session::keyArgument(const Item& item, const Request& r, size_t offset, size_t n, bool ascii,
                          Record* stored, Reply& out) {
  // Comparing n with the rest of the request, instead of adding it to offset, keeps a huge n from
  // wrapping past the check.
  if (!r.has(offset) || n > r.size() - offset) {
    out.fail(wire::cond::kBadRequest);
    return false;
  }
  std::string_view arg = r.bytes(offset, n);
  stored->assign(static_cast<size_t>(item.byteLength()), 0);
  if (ascii) {
    size_t nul = arg.find('\0');
    if (nul != std::string_view::npos) arg = arg.substr(0, nul);
    // A text that the item cannot hold cannot be stored under that key either, so the answer is
    // "no entry" and not a bad request.
    if (!textToStored(item, arg, stored->data())) {
      out.fail(wire::cond::kNoEntry);
      return false;
    }
    return true;
  }
  // A binary value may be longer than the item; the surplus is ignored. A shorter one is accepted
  // for types X and U alone and padded with blanks: "AB" for an 8-byte X item gets 6 blanks. Other
  // types have no meaningful padding and are refused.
  if (arg.size() >= static_cast<size_t>(item.byteLength())) {
    std::memcpy(stored->data(), arg.data(), stored->size());
  } else if (item.type == 'X' || item.type == 'U') {
    std::memset(stored->data(), ' ', stored->size());
    std::memcpy(stored->data(), arg.data(), arg.size());
  } else {
    out.fail(wire::cond::kBadRequest);
    return false;
  }
  normalise(item, stored->data());
  return true;
}

void Session::closeBase(int id) {
  auto it = bases_.find(id);
  if (it == bases_.end()) return;
  // A transaction over several databases is rolled back in all of them, even when just one is
  // closed. This has to come before the erase below, as the rollback finds its connections through
  // bases_.
  for (int t : transactionBases_) {
    if (t == id) {
      rollbackTransaction();
      // The break is needed: rollbackTransaction() has emptied the vector this loop walks over.
      break;
    }
  }
  service_.locks().release(owner_, id);
  releaseShared(id);
  // The name is read through the iterator, so unregistering must come before the erase.
  service_.unregisterOpen(it->second.name, owner_, id);
  bases_.erase(it);
  info_.openDatabases = static_cast<int>(bases_.size());
}

void Session::rollbackTransaction() {
  if (transactionId_ == 0) return;
  for (int id : transactionBases_) {
    auto it = bases_.find(id);
    // Two opens of one database share a connection. The first ROLLBACK ends the transaction for
    // both, and the test keeps the second from issuing one with no transaction open.
    if (it != bases_.end() && it->second.db->connection().inTransaction()) {
      it->second.db->connection().exec("ROLLBACK");
      service_.log(it->second.name, info_.connectionNumber,
                   "ROLLBACK transaction " + std::to_string(transactionId_));
    }
  }
  // Reached only when no rollback threw. After a failure the id and the list remain, so a later
  // call can try again and skips the connections that are already done.
  transactionId_ = 0;
  transactionBases_.clear();
  writing_ = false;
}

// OpenDB: base(128) password(8) mode(2).
void Session::open(const Request& r, Reply& out, const Target&) {
  // The name starts at 2 because the first two bytes of the parameter are the place of the base
  // number.
  std::string name = r.name(2, 126);
  std::string password = r.name(128, 8);
  int mode = r.i16(136);
  // Base number 0, which is never given to an open, stands in the reply until clear() below makes
  // room for the real one.
  out.le16(0);
  if (mode < 1 || mode > 8) return out.fail(wire::cond::kBadMode);
  // On SQLite the name becomes part of a file path, so it is checked before the service looks for
  // the database.
  if (!validDatabaseName(name)) return out.fail(wire::cond::kNoDatabase);
  std::shared_ptr<const Schema> schema = service_.schema(name);
  if (!schema) return out.fail(wire::cond::kNoDatabase);
  bool throttled = false, first = false;
  int accessClass =
      service_.passwordClass(name, *schema, password, info_.peerAddress, &throttled, &first);
  // Set when this refusal begins a period of unchecked refusals, so the log gets a line for it and
  // not for each further attempt.
  if (first) {
    service_.logger().logf(
        "session %d: opens of %s refused unchecked for a while: too many failed passwords from "
        "%s or for the database",
        info_.connectionNumber, name.c_str(), info_.peerAddress.c_str());
  }
  if (accessClass < 0) return out.fail(wire::cond::kPassword);
  // The lowest free number is taken: with 1 and 3 open, the next open gets 2. Numbers of closed
  // databases are used again.
  int id = 1;
  while (bases_.count(id)) ++id;
  bool exclusive = mode == 3 || mode == 7;
  // The claim is made before the database is opened, so that two sessions cannot both get past the
  // exclusive check while one is still connecting.
  if (!service_.registerOpen(name, owner_, id, exclusive)) return out.fail(wire::cond::kInUse);
  OpenBase b;
  b.id = id;
  b.name = name;
  b.mode = mode;
  b.accessClass = accessClass;
  // A second open of the same database in this session shares the Database, and with it the
  // connection and its transaction.
  for (const auto& [other, open] : bases_)
    if (open.name == name) b.db = open.db;
  try {
    if (!b.db) {
      b.db = std::make_shared<Database>(service_.location(name), schema, 10000);
      b.db->connection().markWaitsIn(service_.waitStamp(name));
    }
    b.waits = service_.waitStamp(name);
  } catch (...) {
    // The destructor unregisters what is in bases_, and this open never got there. Left in place,
    // the entry would outlive the session and go on clashing with exclusive opens.
    service_.unregisterOpen(name, owner_, id);
    throw;
  }
  // One state per set, found by set number minus one.
  b.sets.resize(schema->sets.size());
  bases_.emplace(id, std::move(b));
  info_.openDatabases = static_cast<int>(bases_.size());
  out.clear();
  out.le16(static_cast<uint16_t>(id));
}

// CloseDB: base(128) set(32) mode(2).
void Session::close(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  int mode = r.i16(160);
  std::string setName = r.name(128, 32);
  // closeBase() erases the entry b points to, so b must not be used after it.
  if (mode == 1) return closeBase(b->id);
  if (mode != 2 && mode != 3) return out.fail(wire::cond::kBadMode);
  if (setName.empty() || setName == "@") {
    for (SetState& st : b->sets) st = SetState();
    return;
  }
  const DataSet* s = set(*b, setName, out);
  if (!s) return;
  SetState& st = b->sets[static_cast<size_t>(s->number - 1)];
  if (mode == 2) {
    st = SetState();
  } else {
    // Mode 3 goes back to the start of the set and its chain but keeps the rest of the state, such
    // as the item list that "*" refers to.
    st.current = 0;
    st.chainCurrent = 0;
  }
}

// Keeps a detail with the condition; a GetDBMsg that follows directly adds it to the general text.
void Session::failBadRequest(Reply& out, std::string detail) {
  badRequestDetail_ = std::move(detail);
  out.fail(wire::cond::kBadRequest);
}

// GetDBMsg: the status area of an earlier reply; answers its text.
void Session::message(const Request& r, Reply& out, const Target&) {
  // The text is made from the status area the client sends, not from one kept here, so an older
  // status can be asked about as well. Only the added detail belongs to the latest request.
  int16_t condition = static_cast<int16_t>(loadLe16(r.at(wire::kStatusCondition)));
  uint16_t secondary = loadLe16(r.at(wire::kStatusSecondary));
  std::string text = conditionText(condition, secondary);
  if (condition == wire::cond::kBadRequest && !badRequestDetail_.empty()) {
    text += ": " + badRequestDetail_;
  }
  out.echo = true;
  std::memcpy(out.echoStatus, r.at(0), wire::kStatusAreaSize);
  out.le16(static_cast<uint16_t>(text.size()));
  out.bytes(text.data(), text.size());
}

// GetDBInfo: base(128) mode(2) qualifier.
void Session::info(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const Schema& schema = b->db->schema();
  int mode = r.i16(128);
  std::string_view raw = r.bytes(130, r.size() - 130);
  std::string qualifier = r.name(130, r.size() - 130);
  int number = 0;
  // The qualifier may be a binary number, digits or a name. Bytes 05 00 are not both printable and
  // give number 5; "12" gives 12 through the digits below; "AB" stays a name.
  if (raw.size() == 2 && !(std::isprint(static_cast<unsigned char>(raw[0])) &&
                           std::isprint(static_cast<unsigned char>(raw[1])))) {
    number = loadLe16(r.at(130));
  } else if (!qualifier.empty() && qualifier.size() < 6 &&
             qualifier.find_first_not_of("0123456789") == std::string::npos) {
    number = std::stoi(qualifier);
  }
  auto findItem = [&]() -> const Item* {
    // A number outside the schema's range falls back to a lookup by name.
    if (number >= 1 && number <= static_cast<int>(schema.items.size())) return &schema.item(number);
    return schema.item(qualifier);
  };
  auto findSet = [&]() -> const DataSet* {
    if (number >= 1 && number <= static_cast<int>(schema.sets.size())) return &schema.set(number);
    return schema.set(qualifier);
  };
  auto writable = [&](const DataSet& s) {
    // An open is writable in modes 1 to 4 only, and its class must be at least 1 and reach the
    // class of the set.
    return b->mode <= 4 && b->accessClass >= 1 && b->accessClass >= s.accessClass;
  };
  // The sign carries the access: item 7 is sent as 7 if at least one set containing it is
  // writable, otherwise as -7.
  auto itemSign = [&](const Item& item) -> int16_t {
    for (const DataSet& s : schema.sets)
      if (s.field(item.number) && writable(s)) return static_cast<int16_t>(item.number);
    return static_cast<int16_t>(-item.number);
  };
  switch (mode) {
    case 101: {
      const Item* item = findItem();
      if (!item) return out.fail(wire::cond::kBadItem);
      out.le16(static_cast<uint16_t>(itemSign(*item)));
      return;
    }
    case 102: {
      const Item* item = findItem();
      if (!item) return out.fail(wire::cond::kBadItem);
      out.text(item->name, 16);
      out.u8(static_cast<uint8_t>(item->type));
      out.u8(' ');
      out.le16(static_cast<uint16_t>(item->size));
      out.le16(static_cast<uint16_t>(item->subCount));
      out.le16(0);
      out.le16(0);
      return;
    }
    case 103:
      out.le16(static_cast<uint16_t>(schema.items.size()));
      for (const Item& item : schema.items) out.le16(static_cast<uint16_t>(itemSign(item)));
      return;
    case 104: {
      const DataSet* s = findSet();
      if (!s) return out.fail(wire::cond::kBadSet);
      out.le16(static_cast<uint16_t>(s->fields.size()));
      for (const SetField& f : s->fields)
        out.le16(static_cast<uint16_t>(writable(*s) ? f.item : -f.item));
      return;
    }
    case 201: {
      const DataSet* s = findSet();
      if (!s) return out.fail(wire::cond::kBadSet);
      out.le16(static_cast<uint16_t>(writable(*s) ? s->number : -s->number));
      return;
    }
    case 202: {
      const DataSet* s = findSet();
      if (!s) return out.fail(wire::cond::kBadSet);
      out.text(s->name, 16);
      out.u8(static_cast<uint8_t>(s->type));
      out.u8(' ');
      // The record length goes out in 16-bit words, rounded up: 13 bytes are 7 words.
      out.le16(static_cast<uint16_t>((s->recordLength + 1) / 2));
      out.le16(1);
      out.le16(0);
      out.le16(0);
      out.le32(static_cast<uint32_t>(b->db->entryCount(*s)));
      out.le32(static_cast<uint32_t>(s->capacity));
      return;
    }
    case 203:
      out.le16(static_cast<uint16_t>(schema.sets.size()));
      for (const DataSet& s : schema.sets)
        out.le16(static_cast<uint16_t>(writable(s) ? s.number : -s.number));
      return;
    case 204: {
      const Item* item = findItem();
      if (!item) return out.fail(wire::cond::kBadItem);
      std::vector<int> sets;
      for (const DataSet& s : schema.sets)
        if (s.field(item->number)) sets.push_back(writable(s) ? s.number : -s.number);
      out.le16(static_cast<uint16_t>(sets.size()));
      for (int n : sets) out.le16(static_cast<uint16_t>(n));
      return;
    }
    case 301: {
      const DataSet* s = findSet();
      if (!s) return out.fail(wire::cond::kBadSet);
      std::vector<std::pair<int, int>> paths;
      // Paths are stored at the detail's fields. For a master all sets are searched for fields
      // that point to it; a detail lists its own. Either way the pair is the set at the other end
      // and the detail's item.
      if (s->isMaster()) {
        for (const DataSet& d : schema.sets)
          for (const SetField& f : d.fields)
            if (f.pathSet == s->number) paths.emplace_back(d.number, f.item);
      } else {
        for (const SetField& f : s->fields)
          if (f.pathSet) paths.emplace_back(f.pathSet, f.item);
      }
      out.le16(static_cast<uint16_t>(paths.size()));
      for (auto [setNumber, item] : paths) {
        out.le16(static_cast<uint16_t>(setNumber));
        out.le16(static_cast<uint16_t>(item));
        out.le16(0);
      }
      return;
    }
    default:
      return out.fail(wire::cond::kBadMode);
  }
}

// ExecDBCmd: base(128) mode(2) count(2) set(32) command up to ";" or NUL.
void Session::command(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  std::string_view raw = r.bytes(164, r.size() - 164);
  // The length 2 is given because a plain C string would end at the NUL, which is one of the two
  // characters searched for.
  size_t end = raw.find_first_of(std::string_view(";\0", 2));
  if (end != std::string_view::npos) raw = raw.substr(0, end);
  std::vector<std::string> words;
  std::string word;
  // Splits at blanks, commas and tabs and raises the letters, so "count orders;" becomes COUNT and
  // ORDERS. Runs of separators give no empty words.
  for (char c : raw) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<std::string> lines;
  const Schema& schema = b->db->schema();
  if (words.empty()) return out.fail(wire::cond::kUnknownCommand);
  if (words[0] == "COUNT") {
    // The set may be named in the command itself or, failing that, in the request's set parameter.
    std::string setName = words.size() > 1 ? words[1] : r.name(132, 32);
    const DataSet* s = set(*b, setName, out);
    if (!s) return;
    lines.push_back(std::to_string(b->db->entryCount(*s)));
  } else if (words[0] == "SETS") {
    for (const DataSet& s : schema.sets) {
      char line[96];
      std::snprintf(line, sizeof line, "%-16s %c %6d %10lld", s.name.c_str(),
                    static_cast<char>(s.type), s.recordLength,
                    static_cast<long long>(b->db->entryCount(s)));
      lines.push_back(line);
    }
  } else if (words[0] == "LOCKS") {
    // Shows the locks this host's own lock manager holds on the database, whichever session has
    // them.
    for (const HeldLock& h : service_.locks().held(b->name)) {
      std::string line = (h.owner == owner_ ? "THIS SESSION " : "OTHER SESSION ");
      switch (h.lock.kind) {
        case LockRequest::kDatabase:
          line += "DATABASE";
          break;
        case LockRequest::kSet:
          line += "SET " + schema.set(h.lock.set).name;
          break;
        case LockRequest::kPredicate:
          line += "PREDICATE " + schema.set(h.lock.set).name + " " + schema.item(h.lock.item).name;
          break;
        case LockRequest::kRecord:
          line += "RECORD " + schema.set(h.lock.set).name + " " + std::to_string(h.lock.recno);
          break;
      }
      lines.push_back(line);
    }
  } else if (words[0] == "VERSION") {
    lines.push_back("razud-host database service 1.00.00");
    lines.push_back(service_.remoteStore() ? std::string("PostgreSQL store")
                                           : std::string("SQLite ") + sqlite3_libversion());
  } else {
    return out.fail(wire::cond::kUnknownCommand);
  }
  // The texts follow each other without separators, and the lengths behind them tell where to
  // split: lines of 5 and 8 bytes give lengthWord 13, then 2, the 13 bytes, 2 again, 5 and 8.
  std::string text;
  for (const std::string& l : lines) text += l;
  out.lengthWord = static_cast<int>(text.size());
  out.le16(static_cast<uint16_t>(lines.size()));
  out.bytes(text.data(), text.size());
  out.le16(static_cast<uint16_t>(lines.size()));
  for (const std::string& l : lines) out.le16(static_cast<uint16_t>(l.size()));
}

// GetTables: base(128) mode(2) count(2).
void Session::tables(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const Schema& schema = b->db->schema();
  size_t wanted = r.u16(130);
  // The client says how many rows it has room for; it gets no more than that, and the count in
  // front says how many came.
  size_t n = std::min(wanted, schema.sets.size());
  // One row: name 32, type 1, index flag 1 and number 2 make 36 bytes. It must change together
  // with the loop below.
  out.lengthWord = 36;
  out.le16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const DataSet& s = schema.sets[i];
    out.text(s.name, 32);
    out.u8(static_cast<uint8_t>(s.type));
    out.u8(schema.indexesOf(s.number).empty() ? 'N' : 'Y');
    out.le16(static_cast<uint16_t>(s.number));
  }
}

// GetTableColumns: base(128) table(32) mode(2) count(2).
void Session::columns(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  // One row: 32 for the name, 1 type, 3 blanks, 1 sub-item count, 1 zero, 2 length, 2 number and 2
  // flags make 44 bytes.
  out.lengthWord = 44;
  const DataSet* s = set(*b, r.name(128, 32), out);
  if (!s) {
    // Even with the bad set condition the reply carries a row count, here 0.
    out.le16(0);
    return;
  }
  const Schema& schema = b->db->schema();
  size_t n = std::min<size_t>(r.u16(162), s->fields.size());
  out.le16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const SetField& f = s->fields[i];
    const Item& item = schema.item(f.item);
    out.text(item.name, 32);
    out.u8(static_cast<uint8_t>(item.type));
    out.text("", 3);
    out.u8(static_cast<uint8_t>(item.subCount));
    out.u8(0);
    out.le16(static_cast<uint16_t>(item.byteLength()));
    out.le16(static_cast<uint16_t>(item.number));
    // A key field is marked K even if it also has a path.
    out.u8(f.key ? 'K' : f.pathSet ? 'P' : ' ');
    out.u8(schema.index(s->number, f.item) ? 'Y' : 'N');
  }
}

// GetDomainKeys: base(128) table(32) count(2).
void Session::domainKeys(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  // One row: the name twice makes 64, then 7 flags, 1 blank, 1 type, 5 blanks and 2 for the index
  // number make 80 bytes.
  out.lengthWord = 80;
  const DataSet* s = set(*b, r.name(128, 32), out);
  if (!s) {
    out.le16(0);
    return;
  }
  const Schema& schema = b->db->schema();
  std::vector<const KeywordIndex*> list = schema.indexesOf(s->number);
  size_t n = std::min<size_t>(r.u16(160), list.size());
  out.le16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const Item& item = schema.item(list[i]->item);
    out.text(item.name, 32);
    out.text(item.name, 32);
    out.text("NNNNNNN", 7);
    out.u8(' ');
    out.u8(static_cast<uint8_t>(item.type));
    out.text("", 5);
    out.le16(static_cast<uint16_t>(list[i]->number));
  }
}

// LogControl: base(128) mode(2): 1 starts logging, 2 stops it.
void Session::logControl(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  int mode = r.i16(128);
  if (mode != 1 && mode != 2) return out.fail(wire::cond::kBadMode);
  // Forced, because the flag is still off when logging starts; both switches thus leave a line in
  // the log whatever the flag was.
  service_.log(b->name, info_.connectionNumber, mode == 1 ? "LOG ON" : "LOG OFF", true);
  service_.setLogging(b->name, mode == 1);
}

// LogIndexChanges: base(128) text(128).
void Session::logIndexChanges(const Request& r, Reply&, const Target& t) {
  OpenBase* b = t.base;
  std::string_view text = r.bytes(128, 128);
  size_t end = text.find_first_of(std::string_view(";\0", 2));
  if (end != std::string_view::npos) text = text.substr(0, end);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string clean;
  // The client's text goes into a log line, so bytes that cannot be printed become question marks.
  for (char c : text) clean.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
  service_.log(b->name, info_.connectionNumber, "INDEX " + clean, true);
}

// LogTransEvent: base(128) set(32) mode(2) listEven(2) len1Even(2) len2Even(2) list buffer1 buffer2.
void Session::logTransEvent(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  size_t list = r.u16(162), one = r.u16(164), two = r.u16(166);
  // The three lengths come from the client, so their sum is checked against the real size: 10, 20
  // and 20 need 218 bytes. Each is at most 65535 and is added as size_t, so the sum cannot wrap.
  if (168 + list + one + two > r.size()) return out.fail(wire::cond::kBadRequest);
  std::string setName = r.name(128, 32);
  std::string items = r.name(168, list);
  // The log gets the lengths of the two buffers, not their contents.
  service_.log(b->name, info_.connectionNumber,
               "EVENT mode " + std::to_string(r.i16(160)) + " set " + setName + " list " + items +
                   " lengths " + std::to_string(one) + " " + std::to_string(two),
               true);
}

// OpenTransLog: base(128) mode(2); answers the log's name.
void Session::openTransLog(const Request&, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  std::string name = service_.logName(b->name);
  // Answers the bare file name without its directory, closed by a NUL. No file is opened here;
  // log() opens it for each line.
  out.bytes(name.data(), name.size());
  out.u8(0);
}

}  // namespace razud::host::store
