// The relational calls beyond statements and cursors: lists and forms, descriptions and
// bindings, information and version, transactions, record lengths and the record-sending
// changes, exports, external procedures and the changes of the command call.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <sstream>

#include "wire/byte_codec.h"
#include "wire/relational.h"
#include "wire/status_area.h"
#include "host/relational/relational_session.h"
#include "host/relational/request_text.h"
#include "host/relational/status.h"
#include "platform/host/files_dir.h"
#include "wire/codes.h"
#include "host/common/user_exits.h"
#include "wire/conditions.h"
#include "host/store/item_format.h"

namespace razud::host::relational {

using store::DataSet;
using store::Item;
using store::SetField;

namespace {


// Width of a column in character form: the item's fixed text (conversion code 2).
int characterWidth(const Item& item) { return store::displayWidth(item) * item.subCount; }


}  // namespace

// Turns the table and column list of a record-sending call into the one set and the columns to
// write, in the order given. On any fault it answers through out and returns null with *columns
// untouched, so callers need only test the pointer. The last argument of refuse tells the client
// which text was at fault: 1 the table, 2 the columns.
const DataSet* RelationalSession::target(RelConnection& c, std::string_view table,
                                         std::string_view list,
                                         std::vector<ResultColumn>* columns, Answer& out) {
  ParseError error;
  auto tables = parseTableList(table, &error);
  if (!tables) return refuse(out, error, 1), nullptr;
  // refuse is called for its effect on out; the comma expression then yields the null pointer the
  // method returns.
  if (tables->size() != 1) return refuse(out, status::kNoJoin), nullptr;
  const DataSet* set = c.schema->set((*tables)[0].name);
  if (!set) {
    error = ParseError{status::kNoTable, (*tables)[0].position, "no table " + (*tables)[0].name};
    return refuse(out, error, 1), nullptr;
  }
  bool all = false;
  auto refs = parseColumnList(list, &all, &error);
  if (!refs) return refuse(out, error, 2), nullptr;
  Compiler compiler(*c.schema, c.dialect);
  auto cols = compiler.setColumns(*set, *refs, all, &error);
  if (!cols) return refuse(out, error, 2), nullptr;
  // The record number has item number 0 and no field in the set. Refusing it here lets overlay and
  // recordLengths look up the item of each column without a test for 0.
  for (const ResultColumn& col : *cols)
    if (col.item == 0) {
      error = ParseError{status::kNoColumn, 1, "$RECNO cannot be written"};
      return refuse(out, error, 2), nullptr;
    }
  *columns = std::move(*cols);
  // The set is reached through c.schema and not copied, so the pointer is good as long as the
  // connection keeps that schema.
  return set;
}

// Lays the client's record over *into, column by column in the order of the list, the values
// packed without gaps. Items outside the list keep what *into held: the empty value for a new row,
// the stored value for a changed one. A fault in a later column leaves earlier ones already
// overwritten, so callers drop the record when this returns false.
bool RelationalSession::overlay(const store::Schema& schema, const DataSet& set,
                                const std::vector<ResultColumn>& columns, std::string_view record,
                                bool character, store::Record* into, Answer& out) {
  size_t at = 0;
  for (const ResultColumn& col : columns) {
    const Item& item = schema.item(col.item);
    const SetField* f = set.field(col.item);
    // The width a value takes in the client's record depends on the form: its fixed text width in
    // character form, its stored length otherwise. These are the same widths recordLengths adds up
    // for the client.
    size_t width = character ? static_cast<size_t>(characterWidth(item)) : static_cast<size_t>(col.length);
    // Checked before each column is read, so a short record is refused without reading past its
    // end. With columns of 4 and 8 bytes a record of 11 bytes passes the first (0 + 4) and fails
    // at the second (4 + 8 > 11). Bytes beyond the last column are ignored.
    if (at + width > record.size()) return refuse(out, status::kBadRecord);
    uint8_t* dest = into->data() + f->offset;
    if (character) {
      std::string_view text = record.substr(at, width);
      std::vector<uint8_t> stored(static_cast<size_t>(item.byteLength()));
      // Character types are stored as their text, so the bytes are copied as they are; the other
      // types go through a conversion that can fail.
      if (item.type == 'X' || item.type == 'U') {
        std::memcpy(stored.data(), text.data(), stored.size());
      } else if (!store::textToStored(item, text, stored.data())) {
        // The reported position is 1-based and marks the first byte of the bad value within the
        // record, not the bad character: a value starting at offset 4 is reported at 5.
        out.position = static_cast<uint32_t>(at + 1);
        return refuse(out, status::kWrongType);
      }
      std::memcpy(dest, stored.data(), stored.size());
    } else {
      std::memcpy(dest, record.data() + at, width);
    }
    // Runs for both forms, after the bytes are in place, so that binary values sent by a client
    // also reach the store in the item's normal form.
    store::normalise(item, dest);
    at += width;
  }
  return true;
}

namespace {
// A record of a set with every item at its empty value.
store::Record emptyRecord(const store::Schema& schema, const DataSet& set) {
  // The zero fill covers bytes that belong to no field; each field then gets its own type's empty
  // value.
  store::Record r(static_cast<size_t>(set.recordLength), 0);
  for (const SetField& f : set.fields) store::emptyValue(schema.item(f.item), r.data() + f.offset);
  return r;
}

// Folds each non-zero condition of the store into the one status kDatabase. The condition itself
// would be lost here, so callers hand it to refuse as the extra detail.
int32_t changeStatus(int16_t condition) {
  return condition == 0 ? status::kOk : status::kDatabase;
}
}  // namespace

// 4200: cursor id, at most n; options, table, item, prefix: the item's distinct values that
// begin with the prefix (as text), in value order, each in its stored form.
void RelationalSession::list(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 8, 4, &f, out)) return;
  auto [cur, c] = onCursor(p, out);
  if (!c) return;
  // The count is read as signed, so 0 and negative numbers both mean no limit of the client's own.
  int64_t most = static_cast<int32_t>(loadLe32(p + 4));
  const DataSet* set = c->schema->set(nameOf(f.text(1)));
  if (!set) return (void)refuse(out, status::kNoTable);
  const Item* item = c->schema->item(nameOf(f.text(2)));
  // An item may exist in the schema without being part of this table, hence the second test.
  if (!item || !set->field(item->number)) return (void)refuse(out, status::kNoColumn);
  std::string pattern;
  for (char ch : f.text(3)) {
    // The prefix is plain text but is matched as a pattern, so the pattern characters and the
    // backslash itself get a backslash in front. The prefix A_1 becomes A\_1% and matches values
    // that begin with A_1, not those that begin with AB1.
    if (ch == '%' || ch == '_' || ch == '\\') pattern.push_back('\\');
    pattern.push_back(ch);
  }
  pattern += '%';
  // Whole values that fit the reply. Since the limit is bound into the statement, the loop below
  // needs no check of its own on the size of the reply.
  size_t room = kReplyRoom / static_cast<size_t>(item->byteLength());
  size_t limit = most < 1 ? room : std::min(room, static_cast<size_t>(most));
  store::Statement s(c->db->connection(), c->dialect.distinctValues(*c->schema, *set, item->number));
  // The dialect decides whether the pattern is bound as bytes or as text; it has to agree with the
  // statement distinctValues built. The second parameter is the limit in either case.
  if (c->dialect.patternIsBlob()) {
    s.bindBlob(1, pattern.data(), pattern.size());
  } else {
    s.bind(1, std::string_view(pattern));
  }
  s.bind(2, static_cast<int64_t>(limit));
  uint32_t count = 0;
  while (s.step()) {
    std::vector<uint8_t> v = s.blob(0);
    out.bytes(v.data(), v.size());
    ++count;
  }
  out.count = count;
  out.rowLength = static_cast<uint32_t>(item->byteLength());
}

// 4220: cursor id, rows wanted; options, format, line end. The format names columns of the
// result as {NAME} ({$RECNO} the record number, {{ a brace); each row becomes one line.
void RelationalSession::form(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 8, 3, &f, out)) return;
  auto [cur, c, r] = onCursorResult(p, out);
  if (!r) return;
  int64_t wanted = static_cast<int32_t>(loadLe32(p + 4));
  // A request for 0 or fewer rows gives one row.
  if (wanted < 1) wanted = 1;
  std::string_view format = f.text(1);
  std::string lineEnd = f.text(2).empty() ? std::string("\n") : std::string(f.text(2));
  // Checked once: every name in the format must be a column of the result.
  struct Piece {
    std::string literal;
    int column = -1;
  };
  // The format is split into pieces before a row is read, so a bad format is refused without
  // moving the cursor. The format {NAME}: {{x} becomes the column NAME and the literals colon,
  // space, {, x and }; a closing brace on its own is ordinary text.
  std::vector<Piece> pieces;
  for (size_t i = 0; i < format.size();) {
    // Has to come before the test for a single brace, which would otherwise take {{ as the start
    // of a name.
    if (format.substr(i, 2) == "{{") {
      pieces.push_back({"{", -1});
      i += 2;
      continue;
    }
    if (format[i] == '{') {
      size_t close = format.find('}', i);
      if (close == std::string_view::npos) {
        ParseError e{status::kSyntax, i + 1, "{ without its }"};
        return (void)refuse(out, e, 1);
      }
      std::string name = upperText(format.substr(i + 1, close - i - 1));
      // Compares the upper-cased name with the result's columns. There is no early exit, so if two
      // columns share a name the last one is used.
      int found = -1;
      for (size_t k = 0; k < r->columns.size(); ++k)
        if (r->columns[k].name == name) found = static_cast<int>(k);
      if (found < 0) {
        // Position i + 2 is the first character of the name, 1-based; the missing brace above is
        // reported at i + 1, the brace itself.
        ParseError e{status::kNoColumn, i + 2, "no column " + name + " in the result"};
        return (void)refuse(out, e, 1);
      }
      pieces.push_back({"", found});
      i = close + 1;
      continue;
    }
    pieces.push_back({std::string(1, format[i]), -1});
    ++i;
  }
  uint32_t count = 0;
  std::vector<uint8_t> image;
  // Continues from the cursor's position, so repeated calls walk through the result. Rows whose
  // image cannot be built are stepped over and do not count towards the number wanted.
  while (count < wanted && r->position < r->rowCount()) {
    image.clear();
    size_t row = r->position;
    if (!rowImage(*c, *r, row, &image)) {
      ++r->position;
      continue;
    }
    std::string line;
    for (const Piece& piece : pieces) {
      if (piece.column < 0) {
        line += piece.literal;
        continue;
      }
      const ResultColumn& col = r->columns[static_cast<size_t>(piece.column)];
      const uint8_t* at = image.data() + col.offset;
      // Item number 0 marks the record number, which the row image holds as four little-endian
      // bytes; it has no item in the schema that itemText could use.
      line += col.item == 0 ? std::to_string(loadLe32(at))
                            : store::itemText(c->schema->item(col.item), at, false);
    }
    line += lineEnd;
    // Tested before the position moves, so a line that no longer fits is not lost: the next call
    // begins with that same row.
    if (out.data.size() + line.size() > kReplyRoom) break;
    ++r->position;
    // The row just delivered becomes the cursor's current row, which the update and delete of the
    // current row work on. It is the row number saved before the position was advanced.
    r->hasCurrent = true;
    r->current = row;
    out.bytes(line.data(), line.size());
    ++count;
  }
  out.count = count;
  if (count == 0) out.status = status::kEndOfRows;
}

// 4270: cursor id, at most n (0: all); options. 44-byte column descriptors: name (32), type
// letter at 32, sub-item count at 36, byte length at 38, item number at 40 (0: $RECNO), offset
// in the row at 42.
void RelationalSession::describe(const uint8_t* p, size_t n, Answer& out) {
  if (n < 8) return (void)refuse(out, status::kBadRequest);
  auto [cur, c, r] = onCursorResult(p, out);
  if (!r) return;
  int64_t most = static_cast<int32_t>(loadLe32(p + 4));
  size_t limit = most < 1 ? r->columns.size() : std::min(r->columns.size(), static_cast<size_t>(most));
  // Keeps the reply to whole descriptors of 44 bytes; out.count tells the client how many were
  // sent, which may be fewer than the result has.
  limit = std::min(limit, kReplyRoom / 44);
  for (size_t i = 0; i < limit; ++i) {
    const ResultColumn& col = r->columns[i];
    out.text(col.name, 32);
    if (col.item == 0) {
      // The record number has no item to take a type from, so it is described as type K with one
      // sub-item.
      out.data.push_back('K');
      out.text("", 3);
      out.data.push_back(1);
      out.data.push_back(0);
    } else {
      const Item& item = c->schema->item(col.item);
      out.data.push_back(static_cast<uint8_t>(item.type));
      out.text("", 3);
      out.data.push_back(static_cast<uint8_t>(item.subCount));
      out.data.push_back(0);
    }
    out.le16(static_cast<uint16_t>(col.length));
    out.le16(static_cast<uint16_t>(col.item));
    out.le16(static_cast<uint16_t>(col.offset));
  }
  out.count = static_cast<uint32_t>(limit);
  out.rowLength = static_cast<uint32_t>(r->rowLength);
}

// 4260: cursor id, count; count 220-byte descriptors, options. Each names a column of the
// result in its first 32 bytes; the host fills type letter (32), byte length (34), offset in
// the row (36), item number (38) and 1 when bound, 0 when the result has no such column (40).
void RelationalSession::bind(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 8, 2, &f, out)) return;
  auto [cur, c, r] = onCursorResult(p, out);
  if (!r) return;
  uint32_t count = loadLe32(p + 4);
  std::string_view descriptors = f.bytes(0);
  // The count is bounded first and the size is then multiplied as size_t, so the product cannot
  // wrap. The descriptors must fill the field exactly: 3 of them need 660 bytes.
  if (count > 256 || descriptors.size() != size_t{count} * wire::kQeBindDescriptorSize)
    return (void)refuse(out, status::kBadRequest);
  uint32_t bound = 0;
  for (uint32_t i = 0; i < count; ++i) {
    constexpr size_t kSize = wire::kQeBindDescriptorSize;
    // Works on a copy, so the client's descriptor goes back whole, with only the host's fields
    // changed.
    std::vector<uint8_t> d(descriptors.begin() + i * kSize, descriptors.begin() + (i + 1) * kSize);
    std::string name = fixedName(d.data() + wire::kQeBindName, wire::kQeCatalogueNameSize);
    // Clears the fields the host fills, through the two bytes of the bound mark. A name that
    // matches no column thus comes back with 0 as its bound mark, whatever the client had left
    // there.
    std::fill(d.begin() + wire::kQeBindType, d.begin() + wire::kQeBindBound + 2, 0);
    for (const ResultColumn& col : r->columns) {
      if (col.name != name) continue;
      d[wire::kQeBindType] = col.item ? static_cast<uint8_t>(c->schema->item(col.item).type) : 'K';
      storeLe16(d.data() + wire::kQeBindLength, static_cast<uint16_t>(col.length));
      storeLe16(d.data() + wire::kQeBindOffset, static_cast<uint16_t>(col.offset));
      storeLe16(d.data() + wire::kQeBindItem, static_cast<uint16_t>(col.item));
      storeLe16(d.data() + wire::kQeBindBound, 1);
      ++bound;
      // The first column of that name is taken, so a descriptor counts once at most in bound.
      break;
    }
    out.bytes(d.data(), d.size());
  }
  // The count is the number of columns found, while the data holds all descriptors sent, in the
  // order sent.
  out.count = bound;
}

// 4230: cursor id, count; options, text1, rows in the cursor's row image: each row is put into
// the result's table (a single-table result without $RECNO), items not in the row empty.
void RelationalSession::assignValues(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 8, 3, &f, out)) return;
  auto [cur, c, r] = onCursorResult(p, out);
  if (!r) return;
  uint32_t count = loadLe32(p + 4);
  // Rows can be put back only where a result row stands for one record of one table; a join has no
  // single table to receive it.
  if (r->tables.size() != 1 || r->rowLength == 0) return (void)refuse(out, status::kBadRecord);
  for (const ResultColumn& col : r->columns)
    if (col.item == 0) return (void)refuse(out, status::kBadRecord);
  std::string_view data = f.bytes(2);
  // The data must be exactly count rows long: 3 rows of 20 bytes need 60. The loop can then cut
  // out each row without checking bounds.
  if (data.size() != size_t{count} * static_cast<size_t>(r->rowLength))
    return (void)refuse(out, status::kBadRecord);
  const DataSet& set = *r->tables[0];
  if (!writable(*c, set, out)) return;
  // One transaction spans all rows, and each refusal in the loop leaves before the commit, so the
  // rows are committed together or not at all.
  store::WriteTransaction tx(c->db->connection());
  for (uint32_t i = 0; i < count; ++i) {
    store::Record record = emptyRecord(*c->schema, set);
    std::string_view row = data.substr(i * static_cast<size_t>(r->rowLength),
                                       static_cast<size_t>(r->rowLength));
    // The rows are in binary form, hence false for character. Each starts from a fresh empty
    // record, so nothing carries over from the row before.
    if (!overlay(*c->schema, set, r->columns, row, false, &record, out)) return;
    uint32_t recno = 0;
    int16_t cond = c->db->put(set, record, &recno);
    if (cond != 0) return (void)refuse(out, changeStatus(cond), static_cast<uint32_t>(cond));
  }
  tx.commit();
  out.count = count;
}

// 4240: connection id, code counts, two lists of 255 codes, options (128), values of the first
// list. The reply holds the value of each code of the second list, in its width.
void RelationalSession::information(const uint8_t* p, size_t n, Answer& out) {
  // The request must reach at least to where the values begin. Together with the bound on asked
  // below, this keeps the reads from the second code list inside the request.
  if (n < wire::kQeInfoValues) return (void)refuse(out, status::kBadRequest);
  RelConnection* c = connection(loadLe32(p), out);
  if (!c) return;
  uint32_t asked = loadLe32(p + wire::kQeInfoCount2);
  if (asked > wire::kQeInfoMaxCodes || loadLe32(p + wire::kQeInfoCount1) > wire::kQeInfoMaxCodes) return (void)refuse(out, status::kBadRequest);
  // Values are gathered apart from the reply and moved into it at the end, so an unknown code does
  // not put the values before it in the reply.
  std::vector<uint8_t> data;
  auto number = [&](uint32_t v) {
    uint8_t b[4];
    storeLe32(b, v);
    data.insert(data.end(), b, b + 4);
  };
  // Writes exactly width bytes, cutting a longer text and filling a shorter one with zeros: the 10
  // characters of razud-host in a width of 32 are followed by 22 zero bytes. The values carry no
  // lengths, so the client finds each one by the fixed widths of those before it.
  auto text = [&](const std::string& t, size_t width) {
    for (size_t i = 0; i < width; ++i) data.push_back(i < t.size() ? static_cast<uint8_t>(t[i]) : 0);
  };
  // Counts the cursors of this connection alone; the session's table holds those of its other
  // connections too.
  size_t cursorsOpen = 0;
  for (const auto& [id, cur] : cursors_)
    if (cur.connection == c->id) ++cursorsOpen;
  for (uint32_t i = 0; i < asked; ++i) {
    uint32_t code = loadLe32(p + wire::kQeInfoCodes2 + 4 * i);
    switch (code) {
      case 102: text(c->database, 32); break;
      case 202: text(info_.user, 32); break;
      case 302: text("razud-host", 32); break;
      case 405: number(static_cast<uint32_t>(c->schema->sets.size())); break;
      case 604: number(static_cast<uint32_t>(cursorsOpen)); break;
      case 615: number(static_cast<uint32_t>(service_.config().maxCursors)); break;
      case 679: number(static_cast<uint32_t>(service_.config().maxResultRows)); break;
      case 703: number(static_cast<uint32_t>(heldRows())); break;
      case 801: number(c->id); break;
      case 109: text("razud-host relational layer 1.00.00", 255); break;
      default:
        // The offending code goes back to the client as the detail, so it can tell which entry of
        // its list was refused.
        out.detail = code;
        return (void)refuse(out, status::kBadInfoCode, code);
    }
  }
  out.data = std::move(data);
  out.count = asked;
}

// 4250: connection id, number; options, an empty text: the host's 104-byte version record.
void RelationalSession::version(const uint8_t* p, size_t n, Answer& out) {
  if (n < 8) return (void)refuse(out, status::kBadRequest);
  // The connection serves only as a check of the id; the record is the same for all connections.
  if (!connection(loadLe32(p), out)) return;
  std::vector<uint8_t> record(wire::kQeVersionSize, 0);
  std::memcpy(record.data() + wire::kQeVersionComponent, "QE", 2);
  const char description[] = "razud-host relational layer";
  // The size less one leaves out the terminating zero; the rest of the record is zero already.
  std::memcpy(record.data() + wire::kQeVersionDescription, description, sizeof description - 1);
  storeLe32(record.data() + wire::kQeVersionNumber, 10000);
  std::memcpy(record.data() + wire::kQeVersionText, "1.00.00", 7);
  out.data = std::move(record);
  out.count = 1;
}

// 4340 begin, 4370 commit, 4360 roll back: connection id; options.
void RelationalSession::transaction(uint16_t code, const uint8_t* p, size_t n, Answer& out) {
  if (n < 4) return (void)refuse(out, status::kBadRequest);
  RelConnection* c = connection(loadLe32(p), out);
  if (!c) return;
  store::Connection& db = c->db->connection();
  if (code == wire::kWireQeBegin) {
    if (db.inTransaction()) return (void)refuse(out, status::kTransactionActive);
    // A connection that may change data takes the database's writer turn at once; one that
    // cannot reads one snapshot and keeps no writer waiting.
    const bool writing = c->write && c->accessClass >= 1;
    db.begin(writing);
    // Holds the time the writer turn was taken, or -1 when this connection has no writing
    // transaction open. Commit and rollback set it back to -1.
    c->writingSince = writing ? store::steadyMilliseconds() : -1;
    return;
  }
  c->writingSince = -1;
  if (!db.inTransaction()) return (void)refuse(out, status::kNoTransaction);
  db.exec(code == wire::kWireQeCommit ? "COMMIT" : "ROLLBACK");
}

// 4280: connection id; table, column list: the stored and the character record lengths.
void RelationalSession::recordLengths(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, 2, &f, out)) return;
  RelConnection* c = connection(loadLe32(p), out);
  if (!c) return;
  std::vector<ResultColumn> columns;
  if (!target(*c, f.text(0), f.text(1), &columns, out)) return;
  size_t stored = 0, character = 0;
  for (const ResultColumn& col : columns) {
    stored += static_cast<size_t>(col.length);
    character += static_cast<size_t>(characterWidth(c->schema->item(col.item)));
  }
  // Both sums are capped below 65535 so that they keep their value in the 16-bit fields of the
  // reply.
  if (stored > 60000 || character > 60000) return (void)refuse(out, status::kBadRecord);
  out.le16(static_cast<uint16_t>(stored));
  out.le16(static_cast<uint16_t>(character));
}

namespace {
bool characterOption(std::string_view options) {
  // upperWords brings the options to upper case, so char and CHAR are the same; other words are
  // passed over without a fault.
  for (const std::string& w : upperWords(options))
    if (w == "CHAR" || w == "C") return true;
  return false;
}
}  // namespace

// 4080: connection id; record (counted), options (CHAR), table, column list.
void RelationalSession::insert(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, 4, &f, out)) return;
  RelConnection* c = connection(loadLe32(p), out);
  if (!c) return;
  std::vector<ResultColumn> columns;
  const DataSet* set = target(*c, f.text(2), f.text(3), &columns, out);
  if (!set || !writable(*c, *set, out)) return;
  // Starting from the empty record gives the columns missing from the list a valid empty value;
  // update starts from the stored record instead.
  store::Record record = emptyRecord(*c->schema, *set);
  if (!overlay(*c->schema, *set, columns, f.bytes(0), characterOption(f.text(1)), &record, out))
    return;
  uint32_t recno = 0;
  int16_t cond = c->db->put(*set, record, &recno);
  if (cond != 0) return (void)refuse(out, changeStatus(cond), static_cast<uint32_t>(cond));
  out.count = 1;
  // The reply carries the record number that put assigned to the new row.
  out.le32(recno);
}

// 4130: cursor id; record, options, table, column list: changes the cursor's current row.
// 4134: cursor id; record, options, table, column list, condition: every row that matches.
void RelationalSession::update(const uint8_t* p, size_t n, bool where, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, where ? 5 : 4, &f, out)) return;
  auto [cur, c] = onCursor(p, out);
  if (!c) return;
  std::vector<ResultColumn> columns;
  const DataSet* set = target(*c, f.text(2), f.text(3), &columns, out);
  if (!set || !writable(*c, *set, out)) return;
  bool character = characterOption(f.text(1));
  std::vector<uint32_t> recnos;
  if (where) {
    ParseError error;
    auto condition = parseCondition(f.text(4), &error);
    if (!condition) return (void)refuse(out, error, 3);
    Compiler compiler(*c->schema, c->dialect);
    // Selects from the one table named in the request with all its columns. With a single table
    // each result row is one record number, so r.rows can be used as the list of rows to change.
    auto q = compiler.select({ColumnRef{"", set->name, 1}}, {}, true, condition->get(), &error);
    if (!q) return (void)refuse(out, error, 3);
    ResultSet r;
    if (!run(*c, *q, &r, out, nullptr)) return;
    // The matching rows are fixed before the first change, so a row does not drop in or out of the
    // set because of a value this call writes.
    recnos = std::move(r.rows);
  } else {
    ResultSet* r = result(*cur, out);
    if (!r) return;
    int table = -1;
    // The current row may come from a join, so the set is looked for among the result's tables to
    // find which of the row's record numbers is meant.
    for (size_t t = 0; t < r->tables.size(); ++t)
      if (r->tables[t]->number == set->number) table = static_cast<int>(t);
    if (table < 0) return (void)refuse(out, status::kNoTable);
    if (!r->hasCurrent) return (void)refuse(out, status::kNoCurrentRow);
    // The rows are one flat array with a record number per table for each result row. With 2
    // tables, current row 3 and table 1 the index is 3 * 2 + 1 = 7.
    recnos.push_back(r->rows[r->current * r->tables.size() + static_cast<size_t>(table)]);
  }
  store::WriteTransaction tx(c->db->connection());
  uint32_t changed = 0;
  for (uint32_t recno : recnos) {
    store::Record record;
    // The record numbers were collected earlier, so a row can be gone by now. For the current row
    // that is a fault the client must hear of; among the rows of a condition it is passed over and
    // not counted.
    if (!c->db->read(*set, recno, &record)) {
      if (!where) return (void)refuse(out, status::kNoCurrentRow);
      continue;
    }
    // The record is the stored one, so columns not in the list keep their values. The same client
    // record is laid over each matching row.
    if (!overlay(*c->schema, *set, columns, f.bytes(0), character, &record, out)) return;
    int16_t cond = c->db->update(*set, recno, record);
    if (cond != 0) return (void)refuse(out, changeStatus(cond), static_cast<uint32_t>(cond));
    ++changed;
  }
  tx.commit();
  out.count = changed;
}

// 4020: cursor id; options, table: deletes the cursor's current row.
// 4025: cursor id; options, table, condition: every row that matches.
void RelationalSession::remove(const uint8_t* p, size_t n, bool where, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, where ? 3 : 2, &f, out)) return;
  auto [cur, c] = onCursor(p, out);
  if (!c) return;
  ParseError error;
  auto tables = parseTableList(f.text(1), &error);
  if (!tables) return (void)refuse(out, error, 1);
  // A list of several tables and an unknown name are both answered with kNoTable.
  const DataSet* set = tables->size() == 1 ? c->schema->set((*tables)[0].name) : nullptr;
  if (!set) return (void)refuse(out, status::kNoTable);
  if (!writable(*c, *set, out)) return;
  std::vector<uint32_t> recnos;
  ResultSet* current = nullptr;
  if (where) {
    auto condition = parseCondition(f.text(2), &error);
    if (!condition) return (void)refuse(out, error, 3);
    Compiler compiler(*c->schema, c->dialect);
    auto q = compiler.select(*tables, {}, true, condition->get(), &error);
    if (!q) return (void)refuse(out, error, 3);
    ResultSet r;
    if (!run(*c, *q, &r, out, nullptr)) return;
    // The list is complete before the first removal, so deleting does not disturb the selection it
    // came from.
    recnos = std::move(r.rows);
  } else {
    current = result(*cur, out);
    if (!current) return;
    int table = -1;
    for (size_t t = 0; t < current->tables.size(); ++t)
      if (current->tables[t]->number == set->number) table = static_cast<int>(t);
    if (table < 0) return (void)refuse(out, status::kNoTable);
    if (!current->hasCurrent) return (void)refuse(out, status::kNoCurrentRow);
    recnos.push_back(
        current->rows[current->current * current->tables.size() + static_cast<size_t>(table)]);
  }
  store::WriteTransaction tx(c->db->connection());
  uint32_t removed = 0;
  for (uint32_t recno : recnos) {
    int16_t cond = c->db->remove(*set, recno);
    // A row that is already gone is a fault when it was the current row, but is skipped when it
    // was one of many matches.
    if (cond == wire::cond::kNoEntry) {
      if (!where) return (void)refuse(out, status::kNoCurrentRow);
      continue;
    }
    if (cond != 0) return (void)refuse(out, changeStatus(cond), static_cast<uint32_t>(cond));
    ++removed;
  }
  tx.commit();
  // Done after the commit: a refused delete leaves the current row in place, a successful one
  // leaves the cursor without one, so a second delete is refused until another row is made
  // current.
  if (current) current->hasCurrent = false;
  out.count = removed;
}

// 4050: cursor id; options (TVNID or DATA), an empty text, the host file (empty or ";": the
// host names it and answers the name). TVNID writes one record number per line; DATA the
// record number and the row's columns as text, separated by tabs.
void RelationalSession::exportRows(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 4, 3, &f, out)) return;
  auto [cur, c, r] = onCursorResult(p, out);
  if (!r) return;
  std::vector<std::string> words = upperWords(f.text(0));
  // Exactly one word must be given; there is no default, and a second word is refused even if both
  // are valid.
  if (words.size() != 1 || (words[0] != "TVNID" && words[0] != "DATA"))
    return (void)refuse(out, status::kBadOption);
  bool data = words[0] == "DATA";
  std::string dir = service_.filesDir();
  std::string name(clientFileName(f.text(2)));
  bool named = false;
  if (name.empty()) {
    // Creates the file here to reserve its name; it is opened for writing further down like a file
    // the client named.
    std::optional<std::string> made = createUniqueFile(dir);
    if (!made) return (void)refuse(out, status::kFileError);
    name = *made;
    named = true;
  }
  // The rows are written to a text first, then to the file opened beneath FilesDir.
  std::string text;
  uint32_t count = 0;
  std::vector<uint8_t> image;
  Prefetched ahead;
  bool read = false;
  size_t aheadEnd = 0;
  for (size_t row = 0; row < r->rowCount(); ++row) {
    // Single-table results are read ahead in batches of up to 512 rows; 1300 rows take batches of
    // 512, 512 and 276. A join is read row by row, as prefetch works on one table.
    if (r->tables.size() == 1 && row >= aheadEnd) {
      size_t batch = std::min<size_t>(512, r->rowCount() - row);
      read = prefetch(*c, *r->tables[0], r->rows.data() + row, batch, &ahead);
      aheadEnd = row + batch;
    }
    // For a join this is the record number in the first table.
    uint32_t recno = r->rows[row * r->tables.size()];
    if (!data) {
      store::Record probe;
      // Looks whether the record still exists, in the batch when it could be read and in the store
      // otherwise. Rows deleted since the result was made are left out of the file and of the
      // count.
      if (read ? ahead.count(recno) == 0 : !c->db->read(*r->tables[0], recno, &probe)) continue;
      text += std::to_string(recno) + '\n';
      ++count;
      continue;
    }
    image.clear();
    // ahead is handed over only if its batch was read; with null the row image is built without
    // it.
    if (!rowImage(*c, *r, row, &image, read ? &ahead : nullptr)) continue;
    text += std::to_string(recno);
    for (const ResultColumn& col : r->columns) {
      const uint8_t* at = image.data() + col.offset;
      std::string t = col.item == 0 ? std::to_string(loadLe32(at))
                                    : store::itemText(c->schema->item(col.item), at, false);
      // A tab or line break inside a value would add a column or a line to the file, so each is
      // replaced by a blank. This keeps one line to a row.
      for (char& ch : t)
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
      text += '\t' + t;
    }
    text += '\n';
    ++count;
  }
  // Opened only after all rows have been read, so the steps before it that can fail do not touch
  // the contents of a file the client named.
  ClientFile file = openClientFile(dir, name, FileAccess::kWrite);
  if (file.refused) return (void)refuse(out, status::kFileRefused);
  if (!file.file) return (void)refuse(out, status::kFileError);
  bool written = std::fwrite(text.data(), 1, text.size(), file.file) == text.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts as
  // well, since buffered data may fail to reach the file only at that point.
  if (std::fclose(file.file) != 0 || !written) return (void)refuse(out, status::kFileError);
  out.count = count;
  // The name goes back, with a closing zero, only if the host chose it; otherwise the client gets
  // the count alone.
  if (named) {
    out.bytes(name.data(), name.size());
    out.data.push_back(0);
  }
}

// 4055: connection id, buffer size; options, an empty text, exit name, exit text, data: the
// user exits of host parameter 7.
void RelationalSession::external(const uint8_t* p, size_t n, Answer& out) {
  Fields f;
  if (!fieldsOf(p, n, 8, 5, &f, out)) return;
  if (!connection(loadLe32(p), out)) return;
  uint32_t size = loadLe32(p + 4);
  UserExitCall call{f.text(2), f.text(3), f.bytes(4)};
  std::optional<std::string> result =
      runUserExit(service_.config().userExits, call, info_);
  if (!result) return (void)refuse(out, status::kUnknownExit);
  std::string text = std::move(*result);
  // The result is cut to the buffer the client announced and then to what a reply can hold, so the
  // smaller of the two applies. The client is not told that text was cut.
  if (text.size() > size) text.resize(size);
  if (text.size() > kReplyRoom) text.resize(kReplyRoom);
  out.bytes(text.data(), text.size());
  out.count = 1;
}

// The insert, update and delete statements of the command call.
void RelationalSession::commandChange(RelConnection& c, const Statement& s, Answer& out) {
  const store::Schema& schema = *c.schema;
  const DataSet* set = schema.set(s.tables[0].name);
  if (!set) {
    ParseError e{status::kNoTable, s.tables[0].position, "no table " + s.tables[0].name};
    // Part 4 marks faults in the command text as a whole, so the position is one within the full
    // statement.
    return (void)refuse(out, e, 4);
  }
  if (!writable(c, *set, out)) return;
  Compiler compiler(schema, c.dialect);
  ParseError error;
  std::string verb;
  uint32_t changed = 0;
  // The items a statement writes, with their values, checked before anything changes.
  std::vector<std::pair<const Item*, const Value*>> writes;
  auto item = [&](const ColumnRef& ref) -> const Item* {
    // The record number is ruled out before the lookup and so ends as an unknown column. A
    // qualified name must carry the name of the statement's table.
    const Item* it = ref.isRecno() ? nullptr : schema.item(ref.name);
    if (!it || !set->field(it->number) || (!ref.table.empty() && ref.table != set->name)) {
      error = ParseError{status::kNoColumn, ref.position, "no column " + ref.name + " in " + set->name};
      return nullptr;
    }
    return it;
  };
  auto apply = [&](store::Record* record) -> bool {
    // Writes are applied in the order given, so if a column is named twice the later value stays.
    for (auto [it, value] : writes) {
      std::vector<uint8_t> stored(static_cast<size_t>(it->byteLength()));
      // Converts into a buffer of its own, so a value of the wrong type does not touch its field;
      // values before it in the list are already in the record by then.
      if (!Compiler::storedValue(*it, *value, stored.data())) {
        error = ParseError{status::kWrongType, value->position,
                           "value is not of the type of column " + it->name};
        return false;
      }
      std::memcpy(record->data() + set->field(it->number)->offset, stored.data(), stored.size());
    }
    return true;
  };
  if (s.kind == Statement::kUpdate) {
    for (const Assignment& a : s.assignments) {
      const Item* it = item(a.column);
      if (!it) return (void)refuse(out, error, 4);
      writes.emplace_back(it, &a.value);
    }
    // Values are checked before any row changes, also when no row matches.
    store::Record scratch = emptyRecord(schema, *set);
    if (!apply(&scratch)) return (void)refuse(out, error, 4);
  }
  // Opened before the select below, so the choice of rows and their changes belong to one
  // transaction. Each refusal from here on returns before the commit.
  store::WriteTransaction tx(c.db->connection());
  if (s.kind == Statement::kInsert) {
    verb = "inserted";
    std::vector<const Item*> targets;
    if (s.columns.empty()) {
      // Without a column list the values belong to the set's fields in their defined order, and
      // there must be one for each.
      for (const SetField& f : set->fields) targets.push_back(&schema.item(f.item));
    } else {
      for (const ColumnRef& ref : s.columns) {
        const Item* it = item(ref);
        if (!it) return (void)refuse(out, error, 4);
        targets.push_back(it);
      }
    }
    if (targets.size() != s.values.size()) {
      // The fault is placed at the last value given, or at 1 if there is none: three values for
      // two columns are reported at the third.
      ParseError e{status::kSyntax, s.values.empty() ? 1 : s.values.back().position,
                   std::to_string(s.values.size()) + " values for " +
                       std::to_string(targets.size()) + " columns"};
      return (void)refuse(out, e, 4);
    }
    for (size_t i = 0; i < targets.size(); ++i) writes.emplace_back(targets[i], &s.values[i]);
    store::Record record = emptyRecord(schema, *set);
    if (!apply(&record)) return (void)refuse(out, error, 4);
    uint32_t recno = 0;
    int16_t cond = c.db->put(*set, record, &recno);
    if (cond != 0) return (void)refuse(out, changeStatus(cond), static_cast<uint32_t>(cond));
    changed = 1;
  } else {
    verb = s.kind == Statement::kUpdate ? "updated" : "deleted";
    // An update or delete without a condition passes null here, which selects all rows of the
    // table.
    auto q = compiler.select(s.tables, {}, true, s.where.get(), &error);
    if (!q) return (void)refuse(out, error, 4);
    ResultSet r;
    if (!run(c, *q, &r, out, nullptr)) return;
    for (uint32_t recno : r.rows) {
      int16_t cond = 0;
      if (s.kind == Statement::kDelete) {
        cond = c.db->remove(*set, recno);
      } else {
        store::Record record;
        if (!c.db->read(*set, recno, &record)) continue;
        // The values passed on the scratch record, but each row still needs them laid over its own
        // stored contents, so that columns not assigned are kept.
        if (!apply(&record)) return (void)refuse(out, error, 4);
        cond = c.db->update(*set, recno, record);
      }
      // A row that vanished between the select and the change is neither a fault nor counted.
      if (cond == wire::cond::kNoEntry) continue;
      if (cond != 0) return (void)refuse(out, changeStatus(cond), static_cast<uint32_t>(cond));
      ++changed;
    }
  }
  tx.commit();
  // Gives lines such as 1 row updated, 0 rows deleted or 3 rows deleted. It is built after the
  // commit, so the client does not see a count for changes that were not kept.
  std::string line = std::to_string(changed) + (changed == 1 ? " row " : " rows ") + verb + "\n";
  out.count = changed;
  out.bytes(line.data(), line.size());
}

}  // namespace razud::host::relational
