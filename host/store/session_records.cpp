// Record calls of a session: find, get, get set, put, update, delete, locks and transactions.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "wire/byte_codec.h"
#include "host/store/conditions.h"
#include "host/store/item_format.h"
#include "host/store/session.h"
#include "wire/conditions.h"

namespace razud::host::store {

// The mode and class tests come before the set's own class. With access class 3, a set of class 5
// gives kPassword, while class 0 gives kReadOnly for any set.
int16_t Session::writeAllowed(OpenBase& b, const DataSet& s) {
  if (b.mode > 4 || b.accessClass == 0) return wire::cond::kReadOnly;
  if (b.accessClass < s.accessClass) return wire::cond::kPassword;
  return wire::cond::kOk;
}

// Tells whether the session's locks permit a change to this record. Only open modes 1 and 3 demand
// a covering lock; in other modes the answer is true without asking the lock manager.
bool Session::covered(OpenBase& b, const DataSet& s, const Record& record, uint32_t recno) {
  if (b.mode != 1 && b.mode != 3) return true;
  const Schema& schema = b.db->schema();
  // Each field of the set goes in as its order key, the same form lock() stores in a predicate's
  // value, so the two can be compared directly. A lock value built in another way would not match
  // here.
  std::vector<std::pair<int, std::vector<uint8_t>>> values;
  for (const SetField& f : s.fields) {
    Record v = Database::itemValue(schema, s, f.item, record);
    values.emplace_back(f.item, orderKey(schema.item(f.item), v.data()));
  }
  return service_.locks().covers(owner_, b.id, s.number, values, recno);
}

// FindDBSet: base(128) set(32) mode(2) asciikey(2) argLength(2) item(32) argument.
void Session::find(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const DataSet* s = t.set;
  int mode = r.i16(160);
  bool ascii = r.i16(162) == 1;
  size_t n = r.u16(164);
  const Schema& schema = b->db->schema();
  const Item* item = schema.item(r.name(166, 32));
  const SetField* f = item ? s->field(item->number) : nullptr;
  // A chain can be found only through an item that is a key of the set or has a path set; an item
  // that belongs to the set but is neither is refused like an unknown one.
  if (!f || (!f->key && !f->pathSet)) return out.fail(wire::cond::kBadItem);
  if (mode != 1 && mode != 1001) return out.fail(wire::cond::kBadMode);
  Record value;
  if (!keyArgument(*item, r, 198, n, ascii, &value, out)) return;
  Record key = orderKey(*item, value.data());
  // Mode 1001 treats the argument as a lower bound. The key is replaced by that of the value
  // found, and the value itself goes into the reply, so the caller learns which chain was chosen.
  // This must precede the chain count, which has to be taken for the final key.
  if (mode == 1001) {
    Record found;
    if (!b->db->firstKeyFrom(*s, item->number, key, &found)) return out.fail(wire::cond::kNoEntry);
    key = orderKey(*item, found.data());
    out.bytes(found.data(), found.size());
  }
  SetState& st = b->sets[static_cast<size_t>(s->number - 1)];
  int64_t count = b->db->chainCount(*s, item->number, key);
  // Nothing in the set's state has changed yet, so a find that meets no entries leaves an earlier
  // chain usable.
  if (count == 0) return out.fail(wire::cond::kNoEntry);
  st.hasChain = true;
  st.chainItem = item->number;
  st.chainKey = key;
  // Zero means that no entry of the chain has been read yet, so the next chained read starts at an
  // end of the chain. Clearing the current record as well makes a mode 1 read fail with kNoEntry
  // until another read has set a position.
  st.chainCurrent = 0;
  st.current = 0;
  out.count = static_cast<int32_t>(count);
  out.previous = b->db->chainPrevious(*s, item->number, key, 0);
  out.next = b->db->chainNext(*s, item->number, key, 0);
}

// Picks the record for get() by mode, reads it into record and moves the set's position. Failures
// return from inside the switch, before st is touched, so a read that fails leaves both the serial
// and the chain position where they were.
int16_t Session::position(OpenBase& b, const DataSet& s, SetState& st, int mode, const Request& r,
                          size_t argOffset, size_t argLength, bool ascii, Record* record,
                          Reply& out) {
  Database& db = *b.db;
  uint32_t recno = 0;
  switch (mode) {
    case 1:
      // Reads the current record again. Record number 0 stands for no position, and a current
      // record that can no longer be read gets the same condition.
      recno = st.current;
      if (recno == 0 || !db.read(s, recno, record)) return wire::cond::kNoEntry;
      break;
    case 2:
    case 3: {
      Database::Scan scan;
      // Serial reading goes on from the current record, in either direction. Since the end leaves
      // st.current unchanged, a caller who meets the end of file going forward can turn round with
      // mode 3 from the last record read.
      scan.from = st.current;
      scan.backward = mode == 3;
      recno = db.nextRecord(s, scan, record);
      if (recno == 0) return mode == 2 ? wire::cond::kEndOfFile : wire::cond::kBeginOfFile;
      break;
    }
    case 4: {
      // The test on argOffset comes first because r.size() - argOffset is unsigned and would wrap
      // to a huge number for an offset past the end.
      if (argLength < 2 || !r.has(argOffset) || argLength > r.size() - argOffset)
        return wire::cond::kBadRequest;
      // The argument's length decides its width: 4 bytes or more are read as a 32-bit number, 2 or
      // 3 bytes as a 16-bit one.
      recno = argLength >= 4 ? loadLe32(r.at(argOffset)) : loadLe16(r.at(argOffset));
      // A number outside 1 to the highest record number is beyond the set. One inside that range
      // that holds no record gives kEmptyEntry instead, so callers can tell a gap from the limit.
      if (recno == 0 || recno > db.highestRecordNumber(s)) return wire::cond::kBeyondSet;
      if (!db.read(s, recno, record)) return wire::cond::kEmptyEntry;
      break;
    }
    case 5:
    case 6: {
      // Without an earlier find or mode 7 read there is no chain, and this is reported just as an
      // exhausted chain is.
      if (!st.hasChain) return mode == 5 ? wire::cond::kEndOfChain : wire::cond::kBeginOfChain;
      Database::Scan scan;
      scan.from = st.chainCurrent;
      scan.backward = mode == 6;
      scan.chainItem = st.chainItem;
      scan.chainKey = &st.chainKey;
      recno = db.nextRecord(s, scan, record);
      if (recno == 0) return mode == 5 ? wire::cond::kEndOfChain : wire::cond::kBeginOfChain;
      break;
    }
    case 7:
    case 8: {
      // A keyed read needs the single key field of a master set, so other sets refuse the mode
      // before keyField() is used.
      if (!s.isMaster()) return wire::cond::kBadMode;
      const Item& item = db.schema().item(s.keyField()->item);
      Record value;
      // keyArgument() reports its failure in a Reply. A scratch one takes it, and only the
      // condition is passed on, since get() writes the real reply's failure itself.
      Reply scratch;
      if (!keyArgument(item, r, argOffset, argLength, ascii, &value, scratch))
        return scratch.condition;
      Record key = orderKey(item, value.data());
      // The key's entry and its record in one statement.
      Database::Scan scan;
      scan.chainItem = item.number;
      scan.chainKey = &key;
      recno = db.nextRecord(s, scan, record);
      if (recno == 0) return wire::cond::kNoEntry;
      // Mode 7 also makes the entry found the current chain, replacing the one from an earlier
      // find, so that chained reads can follow. Mode 8 reads the same record but leaves the chain
      // state alone.
      if (mode == 7) {
        st.hasChain = true;
        st.chainItem = item.number;
        st.chainKey = key;
        st.chainCurrent = recno;
      }
      break;
    }
    default:
      return wire::cond::kBadMode;
  }
  st.current = recno;
  out.recno = recno;
  // Only chained reads advance chainCurrent after the switch. Serial and direct reads therefore
  // leave the place in the chain intact, and a program can mix them with modes 5 and 6. Modes 7
  // and 8 fill in neither count nor neighbours.
  if (mode == 5 || mode == 6) {
    st.chainCurrent = recno;
    out.count = static_cast<int32_t>(db.chainCount(s, st.chainItem, st.chainKey));
    out.previous = db.chainPrevious(s, st.chainItem, st.chainKey, recno);
    out.next = db.chainNext(s, st.chainItem, st.chainKey, recno);
  } else if (mode <= 4) {
    out.previous = db.previousEntry(s, recno);
    out.next = db.nextEntry(s, recno);
  }
  return wire::cond::kOk;
}

// GetDBRec: base(128) set(64) mode(2) listEven(2) argLength(2) conversion(2) asciikey(2) list arg.
void Session::get(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const DataSet* s = t.set;
  int mode = r.i16(192);
  size_t listLength = r.u16(194);
  size_t argLength = r.u16(196);
  int conversion = r.i16(198);
  bool ascii = r.i16(200) == 1;
  // Only the list is checked against the request here, because some modes take no argument;
  // position() checks the argument where it needs one.
  if (202 + listLength > r.size()) return out.fail(wire::cond::kBadRequest);
  // An unknown conversion is not refused but falls back to 1.
  if (conversion < 1 || conversion > 3) conversion = 1;
  std::vector<int>& items = readItems_;
  if (!parseList(*b, *s, r.bytes(202, listLength), &items, out)) return;
  SetState& st = b->sets[static_cast<size_t>(s->number - 1)];
  Record record;
  int16_t c = position(*b, *s, st, mode, r, 202 + listLength, argLength, ascii, &record, out);
  if (c != wire::cond::kOk) {
    // The record number in the reply is saved around fail() so that it goes out with the failing
    // condition.
    uint32_t keep = out.recno;
    out.fail(c);
    out.recno = keep;
    return;
  }
  render(*b, *s, items, record, conversion, out.data());
}

// GetDBSet: base(128) set(64) mode(2) hostWord(2) count(2) listEven(2) argEven(2) conversion(2)
// list argument argument2.
void Session::getSet(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const DataSet* s = t.set;
  int mode = r.i16(192);
  size_t wanted = r.u16(196);
  size_t listLength = r.u16(198);
  size_t argLength = r.u16(200);
  int conversion = r.i16(202);
  if (conversion < 1 || conversion > 3) conversion = 1;
  auto refuse = [&](int16_t c) {
    out.fail(c);
    out.le32(0);  // the record count is read whatever the condition
  };
  // Both arguments have the same length, hence twice argLength. Their offsets are used below
  // without another check against the request size.
  if (204 + listLength + 2 * argLength > r.size()) return refuse(wire::cond::kBadRequest);
  std::vector<int>& items = readItems_;
  if (!parseList(*b, *s, r.bytes(204, listLength), &items, out)) return refuse(out.condition);
  SetState& st = b->sets[static_cast<size_t>(s->number - 1)];
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint32_t> recnos;
  // The page is read by one statement: as many rows as were asked for and fit in the reply.
  constexpr size_t kBudget = 65535 - 46;
  // The limit is fixed before the scan, from the largest size a row can have. If a row may take
  // 200 bytes, 65489 / 200 gives 327, so a request for 500 rows gets at most 327 and the caller
  // asks again for the rest.
  size_t limit = std::min(wanted, kBudget / rowLimit(*b, items, conversion));
  int16_t last = wire::cond::kOk;
  auto add = [&](uint32_t recno, const Record& record) {
    rows.push_back(renderRow(*b, *s, items, record, conversion));
    recnos.push_back(recno);
  };
  Database::Scan scan;
  if (mode == 4) {
    if (argLength < 4) return refuse(wire::cond::kBadRequest);
    scan.range = true;
    // Record numbers start at 1, so a lower bound of 0 is raised to 1. The upper bound stands in
    // the second argument, argLength bytes further on.
    scan.from = std::max<uint32_t>(loadLe32(r.at(204 + listLength)), 1);
    scan.to = loadLe32(r.at(204 + listLength + argLength));
    b->db->scan(*s, scan, limit, [&](uint32_t recno, const Record& record) {
      add(recno, record);
      // The position follows each row as it is added, so after the page it stands on the last row
      // delivered and the next call in mode 2 or 3 continues from there.
      st.current = recno;
    });
    if (rows.empty()) last = wire::cond::kNoEntry;
  } else if (mode == 2 || mode == 3) {
    scan.from = st.current;
    scan.backward = mode == 3;
    b->db->scan(*s, scan, limit, [&](uint32_t recno, const Record& record) {
      add(recno, record);
      st.current = recno;
    });
    // A short page means the scan ran out, but this condition is sent only if no row was found. If
    // 10 rows are wanted and 4 remain, the caller gets 4 rows with kOk, and the next call gets the
    // end condition with none.
    if (rows.size() < limit) last = mode == 2 ? wire::cond::kEndOfFile : wire::cond::kBeginOfFile;
  } else if (mode == 5 || mode == 6) {
    if (st.hasChain) {
      scan.from = st.chainCurrent;
      scan.backward = mode == 6;
      scan.chainItem = st.chainItem;
      // The scan keeps a pointer to the chain key in the set's state, so the callback must change
      // only the positions and never chainKey while the scan runs.
      scan.chainKey = &st.chainKey;
      b->db->scan(*s, scan, limit, [&](uint32_t recno, const Record& record) {
        add(recno, record);
        st.current = recno;
        // Both positions move together, as in position(), so a serial read afterwards continues
        // from the last chained record.
        st.chainCurrent = recno;
      });
    }
    if (rows.size() < limit) last = mode == 5 ? wire::cond::kEndOfChain : wire::cond::kBeginOfChain;
  } else {
    return refuse(wire::cond::kBadMode);
  }
  // Rows can differ in length, but the reply has one width for them. Each is padded with blanks to
  // the longest: rows of 10 and 14 bytes both go out as 14, and lengthWord is 14.
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  out.condition = rows.empty() ? last : wire::cond::kOk;
  out.lengthWord = static_cast<int>(width);
  out.le32(static_cast<uint32_t>(rows.size()));
  for (auto& row : rows) {
    row.resize(width, ' ');
    out.bytes(row.data(), row.size());
  }
  // The record numbers follow the last row, in row order. A reader finds them by skipping count
  // times width bytes after the count, 28 bytes for two rows of 14.
  for (uint32_t n : recnos) out.le32(n);
  if (!recnos.empty()) out.recno = recnos.back();
}

// PutDBRec: base(128) set(32) mode(2) listEven(2) bufferLength(2) list buffer.
void Session::put(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const DataSet* s = t.set;
  if (r.i16(160) != 1) return out.fail(wire::cond::kBadMode);
  size_t listLength = r.u16(162), bufferLength = r.u16(164);
  if (166 + listLength + bufferLength > r.size()) return out.fail(wire::cond::kBadRequest);
  std::vector<int> items;
  if (!parseList(*b, *s, r.bytes(166, listLength), &items, out)) return;
  const Schema& schema = b->db->schema();
  Record record(static_cast<size_t>(s->recordLength));
  // Each field first gets its item's empty value, so fields the list leaves out are stored as
  // proper empty values and not as whatever zero bytes would mean for their type.
  for (const SetField& f : s->fields) emptyValue(schema.item(f.item), record.data() + f.offset);
  size_t offset = 166 + listLength, consumed = 0;
  // The buffer holds the values back to back in list order, while the record places them at the
  // set's field offsets. With items of 8 and 4 bytes the second is read at byte 8, and a buffer
  // length of 10 is refused because 12 are needed.
  for (int item : items) {
    size_t n = static_cast<size_t>(schema.item(item).byteLength());
    if (consumed + n > bufferLength) return out.fail(wire::cond::kBadRequest);
    std::memcpy(record.data() + s->field(item)->offset, r.at(offset + consumed), n);
    consumed += n;
  }
  // Record number 0 is passed because the new record has none yet; only its values can be matched
  // to a lock.
  if (!covered(*b, *s, record, 0)) return out.fail(wire::cond::kNoCoveringLock);
  uint32_t recno = 0;
  int16_t c = b->db->put(*s, record, &recno);
  if (c != wire::cond::kOk) return out.fail(c);
  // The record is read back so that the reply shows what the store holds after the put, not the
  // bytes that were sent.
  b->db->read(*s, recno, &record);
  SetState& st = b->sets[static_cast<size_t>(s->number - 1)];
  st.current = recno;
  out.recno = recno;
  render(*b, *s, items, record, 1, out.data());
  service_.log(b->name, info_.connectionNumber, "PUT " + s->name + " " + std::to_string(recno));
}

// UpdateDBRec: as put; changes the current entry.
void Session::update(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const DataSet* s = t.set;
  int mode = r.i16(160);
  if (mode != 1 && mode != 2) return out.fail(wire::cond::kBadMode);
  size_t listLength = r.u16(162), bufferLength = r.u16(164);
  if (166 + listLength + bufferLength > r.size()) return out.fail(wire::cond::kBadRequest);
  std::vector<int> items;
  if (!parseList(*b, *s, r.bytes(166, listLength), &items, out)) return;
  SetState& st = b->sets[static_cast<size_t>(s->number - 1)];
  Record record;
  // An update needs a position from an earlier read or put, and the record is read afresh so that
  // fields outside the list keep their stored values.
  if (st.current == 0 || !b->db->read(*s, st.current, &record)) return out.fail(wire::cond::kNoEntry);
  // The copy is taken before the new values are laid over the record, because the lock test below
  // is made on the values the entry has now, not on those it is about to get.
  Record old = record;
  const Schema& schema = b->db->schema();
  size_t offset = 166 + listLength, consumed = 0;
  for (int item : items) {
    size_t n = static_cast<size_t>(schema.item(item).byteLength());
    if (consumed + n > bufferLength) return out.fail(wire::cond::kBadRequest);
    std::memcpy(record.data() + s->field(item)->offset, r.at(offset + consumed), n);
    consumed += n;
  }
  if (!covered(*b, *s, old, st.current)) return out.fail(wire::cond::kNoCoveringLock);
  int16_t c = b->db->update(*s, st.current, record);
  out.recno = st.current;
  if (c != wire::cond::kOk) return out.fail(c);
  service_.log(b->name, info_.connectionNumber,
               "UPDATE " + s->name + " " + std::to_string(st.current));
}

// DeleteDBRec: base(128) set(32) mode(2); deletes the current entry.
void Session::remove(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const DataSet* s = t.set;
  if (r.i16(160) != 1) return out.fail(wire::cond::kBadMode);
  SetState& st = b->sets[static_cast<size_t>(s->number - 1)];
  Record record;
  // The current entry is looked up before the set's type is tested, so an automatic master without
  // a current entry answers kNoEntry, not kAutomaticMaster.
  if (st.current == 0 || !b->db->read(*s, st.current, &record)) return out.fail(wire::cond::kNoEntry);
  if (s->type == SetType::kAutomatic) return out.fail(wire::cond::kAutomaticMaster);
  if (!covered(*b, *s, record, st.current)) return out.fail(wire::cond::kNoCoveringLock);
  // The set's position is not cleared by a delete, so a serial read in mode 2 or 3 continues from
  // the place of the deleted entry.
  int16_t c = b->db->remove(*s, st.current);
  out.recno = st.current;
  if (c != wire::cond::kOk) return out.fail(c);
  service_.log(b->name, info_.connectionNumber,
               "DELETE " + s->name + " " + std::to_string(st.current));
}

// LockDB: base(128) mode(2) qualifier; in the record-number form the set name (16), a count and
// the record numbers.
void Session::lock(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const Schema& schema = b->db->schema();
  // The thousands are dropped, and a remainder of 100 or more selects the record-number form. Mode
  // 3102 becomes 102, which takes record numbers, and then 2, which does not wait. The unsigned
  // cast keeps the remainder from being negative.
  int mode = static_cast<uint16_t>(r.i16(128)) % 1000;
  std::vector<LockRequest> requests;
  if (mode >= 100) {
    if (!r.has(150)) return out.fail(wire::cond::kBadRequest);
    const DataSet* s = set(*b, r.name(130, 16), out);
    if (!s) return;
    uint32_t n = r.u32(146);
    // Dividing the bytes that are left, instead of multiplying n by 4, keeps a huge count from
    // wrapping in 32 bits. A request of 170 bytes can carry at most 5 numbers.
    if (n > (r.size() - 150) / 4) return out.fail(wire::cond::kBadRequest);
    for (uint32_t i = 0; i < n; ++i) {
      LockRequest q;
      q.kind = LockRequest::kRecord;
      q.set = s->number;
      q.recno = loadLe32(r.at(150 + 4 * i));
      requests.push_back(q);
    }
    mode %= 100;
  } else if (mode == 1 || mode == 2) {
    // One default request that names no set, item or record.
    requests.push_back(LockRequest{});
  } else if (mode == 3 || mode == 4) {
    std::string_view q = r.bytes(130, r.size() - 130);
    size_t semi = q.find(';');
    if (semi != std::string_view::npos) q = q.substr(0, semi);
    std::string word;
    // Turns the collected word into a set lock. Empty words are passed over, so runs of commas and
    // blanks do no harm; false means set() found no such set and has already filled in the reply.
    auto flush = [&]() -> bool {
      if (word.empty()) return true;
      const DataSet* s = set(*b, word, out);
      word.clear();
      if (!s) return false;
      LockRequest l;
      l.kind = LockRequest::kSet;
      l.set = s->number;
      requests.push_back(l);
      return true;
    };
    for (char c : q) {
      if (c == ',' || c == ' ' || c == '\0') {
        if (!flush()) return;
      } else {
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      }
    }
    // The last name has no separator after it and is still waiting in word. For "orders, lines;"
    // the loop adds ORDERS and this call adds LINES.
    if (!flush()) return;
    if (requests.empty()) return out.fail(wire::cond::kBadSet);
  } else if (mode == 5 || mode == 6) {
    std::string_view q = r.bytes(130, r.size() - 130);
    if (q.size() >= 2 && static_cast<unsigned char>(q[0]) < 0x20) {
      // Binary descriptors: a 16-bit count, then per descriptor its length in words, the set
      // (16 bytes), the item (16), the relational operator (2) and the value in stored form.
      // Only "= " locks a value; any other operator locks the whole set.
      size_t n = loadLe16(r.at(130)), at = 132;
      if (n == 0) return out.fail(wire::cond::kBadRequest);
      for (size_t i = 0; i < n; ++i) {
        if (!r.has(at + 36)) return out.fail(wire::cond::kBadRequest);
        // The length counts the whole descriptor, itself included: 2 + 16 + 16 + 2 is 36 bytes
        // before the value. With a 4-byte value that makes 40 bytes, sent as 20 words; fewer than
        // 18 words cannot be valid.
        size_t length = 2 * static_cast<size_t>(loadLe16(r.at(at)));
        if (length < 36 || !r.has(at + length)) return out.fail(wire::cond::kBadRequest);
        const DataSet* s = set(*b, r.name(at + 2, 16), out);
        if (!s) return;
        const Item* item = schema.item(r.name(at + 18, 16));
        if (!item || !s->field(item->number)) return out.fail(wire::cond::kBadItem);
        LockRequest l;
        l.set = s->number;
        std::string_view op = r.bytes(at + 34, 2);
        size_t valueLength = length - 36;
        if (op == "= " || op == "=\0" || op == "==") {
          if (valueLength < static_cast<size_t>(item->byteLength()))
            return out.fail(wire::cond::kBadRequest);
          Record value(r.at(at + 36), r.at(at + 36) + item->byteLength());
          normalise(*item, value.data());
          l.kind = LockRequest::kPredicate;
          l.item = item->number;
          l.value = orderKey(*item, value.data());
        } else {
          l.kind = LockRequest::kSet;
        }
        requests.push_back(l);
        // Moving on by the stated length also skips value bytes beyond the item's own size.
        at += length;
      }
      // Emptying q keeps the text loop below from parsing the binary descriptors a second time.
      q = {};
    }
    // Text descriptors "SET,ITEM,VALUE" separated by ";".
    while (!q.empty()) {
      size_t semi = q.find(';');
      std::string_view d = q.substr(0, semi);
      q = semi == std::string_view::npos ? std::string_view() : q.substr(semi + 1);
      // Only the first two commas divide a descriptor, so a value may contain commas:
      // "ORDERS,CITY,A,B" locks the value "A,B". A semicolon always ends the descriptor.
      size_t c1 = d.find(','), c2 = c1 == std::string_view::npos ? c1 : d.find(',', c1 + 1);
      if (c2 == std::string_view::npos) {
        // Pieces of blanks and zero bytes, such as padding after the last semicolon, are skipped;
        // anything else without two commas is refused.
        bool blank = d.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos;
        if (blank) continue;
        return out.fail(wire::cond::kBadRequest);
      }
      // Set and item names lose their blanks and are folded to upper case. The value is not passed
      // through this, since its case and blanks may matter.
      auto upper = [](std::string_view t) {
        std::string u;
        for (char c : t)
          if (c != ' ') u.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        return u;
      };
      const DataSet* s = set(*b, upper(d.substr(0, c1)), out);
      if (!s) return;
      const Item* item = schema.item(upper(d.substr(c1 + 1, c2 - c1 - 1)));
      if (!item || !s->field(item->number)) return out.fail(wire::cond::kBadItem);
      Record value(static_cast<size_t>(item->byteLength()));
      if (!textToStored(*item, d.substr(c2 + 1), value.data())) return out.fail(wire::cond::kBadItem);
      LockRequest l;
      l.kind = LockRequest::kPredicate;
      l.set = s->number;
      l.item = item->number;
      l.value = orderKey(*item, value.data());
      requests.push_back(l);
    }
    if (requests.empty()) return out.fail(wire::cond::kBadRequest);
  } else {
    return out.fail(wire::cond::kBadMode);
  }
  // Odd modes wait for the lock up to the timeout, even ones do not.
  bool wait = (mode % 2) == 1;
  auto timeout = std::chrono::milliseconds(service_.config().lockTimeoutMs);
  // Over a store that other hosts serve too, the lock is taken there first (it holds across
  // them), then here, where it bounds what the session and the host hold.
  SharedLocks* shared = service_.sharedLocks();
  // Receives the locks this call adds in the shared store, so that a failure of the second step
  // gives back just those and leaves locks from earlier calls in force.
  std::vector<LockRequest> added;
  if (shared) {
    auto r = shared->acquire(owner_, b->id, b->name, requests, wait, timeout, &added);
    if (r == SharedLocks::Result::kRefused) return out.fail(wire::cond::kLockRefused);
    if (r == SharedLocks::Result::kTimedOut) return out.fail(wire::cond::kLockTimeout);
  }
  auto result = service_.locks().acquire(owner_, b->id, b->name, requests, wait, timeout);
  if (shared && result != LockManager::Result::kGranted)
    shared->release(owner_, b->id, b->name, added);
  if (result == LockManager::Result::kRefused) return out.fail(wire::cond::kLockRefused);
  if (result == LockManager::Result::kTimedOut) return out.fail(wire::cond::kLockTimeout);
  // Reaching a limit is not a conflict with another session, so it is reported as a host error,
  // and the secondary condition says whether the session's or the host's limit was met.
  if (result == LockManager::Result::kSessionFull || result == LockManager::Result::kHostFull) {
    out.fail(wire::cond::kHostError);
    out.secondary = result == LockManager::Result::kSessionFull ? wire::cond::kHostSessionLocksFull
                                                                : wire::cond::kHostLocksFull;
  }
}

// UnlockDB: base(128) set(32) mode(2); releases the session's locks on the database.
void Session::unlock(const Request&, Reply&, const Target& t) {
  OpenBase* b = t.base;
  // All the session's locks on this base go, whatever set the request names, in the reverse order
  // of lock(): first here, then in the shared store.
  service_.locks().release(owner_, b->id);
  if (SharedLocks* shared = service_.sharedLocks()) shared->release(owner_, b->id);
}

namespace {
// The base ids of a base list: bytes 4-5 the word n, ids from byte 6 while they fit in the
// 2n + 4 bytes and the 128-byte field.
std::vector<int> baseList(const Request& r) {
  std::vector<int> ids;
  size_t n = r.u16(4);
  size_t end = std::min<size_t>(2 * n + 4, 128);
  for (size_t off = 6; off + 2 <= end; off += 2) {
    uint16_t id = loadLe16(r.at(off));
    if (id == 0x2020) break;
    ids.push_back(id);
  }
  return ids;
}
}  // namespace

// BeginDBTrans: base field(128) textLength(2) mode(2) dynamic(2) text.
void Session::beginTransaction(const Request& r, Reply& out, const Target&) {
  size_t textLength = r.u16(128);
  if (134 + textLength > r.size()) return out.fail(wire::cond::kBadRequest);
  int mode = r.i16(130);
  std::vector<int> ids;
  if (mode == 1) {
    OpenBase* b = base(r, out);
    if (!b) return;
    ids.push_back(b->id);
  } else if (mode >= 2 && mode <= 4) {
    // Every mode but 1 comes with a base list (the kernel sends one for each of them).
    ids = baseList(r);
    if (ids.empty()) return out.fail(wire::cond::kBadRequest);
  } else {
    return out.fail(wire::cond::kBadMode);
  }
  if (transactionId_ != 0) return out.fail(wire::cond::kTransactionActive);
  // Every id is checked before any transaction starts. Later lookups use bases_[id], which would
  // silently insert an empty entry for an unknown id.
  for (int id : ids)
    if (!bases_.count(id)) return out.fail(wire::cond::kNoDatabase);
  std::vector<int> begun;
  bool writing = false;
  try {
    for (int id : ids) {
      // A base listed twice is taken once, so that the later loops log and end it once.
      if (std::find(begun.begin(), begun.end(), id) != begun.end()) continue;
      Connection& c = bases_[id].db->connection();
      if (!c.inTransaction()) {  // bases may share a connection
        // Opens that cannot change anything get a read transaction: a consistent view that
        // keeps no writer waiting. The write lock is taken only for a base that may write.
        bool write = false;
        // (Every base of the session on this connection counts: they share the transaction.)
        for (const auto& [other, open] : bases_)
          if (open.db == bases_[id].db && canWrite(open)) write = true;
        c.begin(write);
        writing = writing || write;
      }
      // The base is recorded even when its connection was already in a transaction through another
      // base, because endTransaction() accepts only the bases noted here.
      begun.push_back(id);
    }
  } catch (...) {
    // Several bases may share a connection, and the first ROLLBACK ends the transaction for all of
    // them; the test keeps a second one from being sent outside a transaction.
    for (int id : begun)
      if (bases_[id].db->connection().inTransaction()) bases_[id].db->connection().exec("ROLLBACK");
    throw;
  }
  // The session's transaction state is set only once all the bases have begun, so an exception
  // above leaves the session with no transaction active.
  transactionId_ = service_.newTransactionId();
  transactionBases_ = begun;
  writing_ = writing;
  transactionSince_ = steadyMilliseconds();
  for (int id : begun)
    service_.log(bases_[id].name, info_.connectionNumber,
                 "BEGIN transaction " + std::to_string(transactionId_));
  out.le32(transactionId_);
}

// EndDBTrans: as the begin; modes 1/3 commit, 2/4 roll back.
void Session::endTransaction(const Request& r, Reply& out, const Target&) {
  size_t textLength = r.u16(128);
  if (134 + textLength > r.size()) return out.fail(wire::cond::kBadRequest);
  int mode = r.i16(130);
  if (mode < 1 || mode > 4) return out.fail(wire::cond::kBadMode);
  if (transactionId_ == 0) return out.fail(wire::cond::kNoTransaction);
  // What the request names serves only as a check that it belongs to the active transaction. Both
  // commit and rollback then apply to the transaction as a whole, not just to the bases named.
  if (mode <= 2) {
    OpenBase* b = base(r, out);
    if (!b) return;
    if (std::find(transactionBases_.begin(), transactionBases_.end(), b->id) ==
        transactionBases_.end())
      return out.fail(wire::cond::kNoTransaction);
  } else if (r.at(0)[0] != 0) {
    if (r.u32(0) != transactionId_) return out.fail(wire::cond::kNoTransaction);
  } else {
    std::vector<int> ids = baseList(r);
    for (int id : ids)
      if (std::find(transactionBases_.begin(), transactionBases_.end(), id) ==
          transactionBases_.end())
        return out.fail(wire::cond::kNoTransaction);
  }
  if (mode == 2 || mode == 4) return rollbackTransaction();
  uint32_t id = transactionId_;
  try {
    for (int base : transactionBases_) {
      OpenBase& b = bases_[base];
      // For bases on one connection the first COMMIT ends the shared transaction, and the others
      // are only logged.
      if (b.db->connection().inTransaction()) b.db->connection().exec("COMMIT");
      service_.log(b.name, info_.connectionNumber, "COMMIT transaction " + std::to_string(id));
    }
  } catch (...) {
    rollbackTransaction();
    throw;
  }
  // Reached only when each commit succeeded. The id must return to 0 here, or the next
  // beginTransaction() would be refused with kTransactionActive.
  transactionId_ = 0;
  transactionBases_.clear();
}

}  // namespace razud::host::store
