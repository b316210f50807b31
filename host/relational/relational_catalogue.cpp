// The relational catalogue by base id (tables, columns and keys), the paged fetch of a
// cursor's result and the record by key: the requests the data query family makes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/host/files_dir.h"
#include "host/relational/relational_session.h"
#include "host/relational/request_text.h"
#include "host/relational/status.h"
#include "wire/byte_codec.h"
#include "wire/relational.h"
#include "wire/status_area.h"

namespace razud::host::relational {

using store::DataSet;
using store::Item;
using store::SetField;

namespace {
// Connection and base id of a catalogue request: the base id is the one the base cursor got.
bool baseMatches(const RelConnection& c, uint16_t base) { return base == (c.id & 0xffff); }
}  // namespace

// 4300: connection id, base id, capacity, 0: the 36-byte table entries.
void RelationalSession::tables(const uint8_t* p, size_t n, Answer& out) {
  if (n < wire::kQeTablesRequestSize) return (void)refuse(out, status::kBadRequest);
  RelConnection* c = connection(loadLe32(p + wire::kQeCatalogueConnection), out);
  if (!c) return;
  if (!baseMatches(*c, loadLe16(p + wire::kQeCatalogueBaseId))) return (void)refuse(out, status::kNoConnection);
  const store::Schema& schema = *c->schema;
  size_t count = std::min<size_t>(loadLe16(p + wire::kQeTablesCapacity), schema.sets.size());
  out.le16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const DataSet& s = schema.sets[i];
    out.text(s.name, 32);
    out.data.push_back(static_cast<uint8_t>(s.type));
    out.data.push_back(schema.indexesOf(s.number).empty() ? 'N' : 'Y');
    out.le16(static_cast<uint16_t>(s.number));
  }
  out.count = static_cast<uint32_t>(count);
  out.dataLength = static_cast<int64_t>(count * wire::kTableEntrySize);
}

// 4310: connection id, base id, 1, 32, capacity, 0, table name (32): the 44-byte column entries.
void RelationalSession::columns(const uint8_t* p, size_t n, Answer& out) {
  if (n < wire::kQeColumnsRequestSize) return (void)refuse(out, status::kBadRequest);
  RelConnection* c = connection(loadLe32(p + wire::kQeCatalogueConnection), out);
  if (!c) return;
  if (!baseMatches(*c, loadLe16(p + wire::kQeCatalogueBaseId))) return (void)refuse(out, status::kNoConnection);
  const store::Schema& schema = *c->schema;
  const DataSet* s = schema.set(fixedName(p + wire::kQeColumnsTable, wire::kQeCatalogueNameSize));
  if (!s) return (void)refuse(out, status::kNoTable);
  size_t count = std::min<size_t>(loadLe16(p + wire::kQeColumnsCapacity), s->fields.size());
  out.le16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const SetField& f = s->fields[i];
    const Item& item = schema.item(f.item);
    out.text(item.name, 32);
    out.data.push_back(static_cast<uint8_t>(item.type));
    out.text("", 3);
    out.data.push_back(static_cast<uint8_t>(item.subCount));
    out.data.push_back(0);
    out.le16(static_cast<uint16_t>(item.byteLength()));
    out.le16(static_cast<uint16_t>(item.number));
    out.data.push_back(f.key ? 'K' : f.pathSet ? 'P' : ' ');
    out.data.push_back(schema.index(s->number, f.item) ? 'Y' : 'N');
  }
  out.count = static_cast<uint32_t>(count);
  out.dataLength = static_cast<int64_t>(count * wire::kColumnEntrySize);
}

// 4290: connection id, base id, 1, 32, capacity, table name (32): the 80-byte key entries.
void RelationalSession::domainKeys(const uint8_t* p, size_t n, Answer& out) {
  if (n < wire::kQeKeysRequestSize) return (void)refuse(out, status::kBadRequest);
  RelConnection* c = connection(loadLe32(p + wire::kQeCatalogueConnection), out);
  if (!c) return;
  if (!baseMatches(*c, loadLe16(p + wire::kQeCatalogueBaseId))) return (void)refuse(out, status::kNoConnection);
  const store::Schema& schema = *c->schema;
  const DataSet* s = schema.set(fixedName(p + wire::kQeKeysTable, wire::kQeCatalogueNameSize));
  if (!s) return (void)refuse(out, status::kNoTable);
  std::vector<const store::KeywordIndex*> list = schema.indexesOf(s->number);
  size_t count = std::min<size_t>(loadLe16(p + wire::kQeKeysCapacity), list.size());
  out.le16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const Item& item = schema.item(list[i]->item);
    out.text(item.name, 32);
    out.text(item.name, 32);
    out.text("NNNNNNN", 7);
    out.data.push_back(' ');
    out.data.push_back(static_cast<uint8_t>(item.type));
    out.text("", 5);
    out.le16(static_cast<uint16_t>(list[i]->number));
  }
  out.count = static_cast<uint32_t>(count);
  out.dataLength = static_cast<int64_t>(count * wire::kKeyEntrySize);
}

namespace {
// Fields of the two data query requests: a count and its length slots right after the
// 8-byte prefix (and, for the paged fetch, two numbers), the fields at a fixed offset.
bool fixedFields(const uint8_t* p, size_t n, size_t count, size_t fieldsAt,
                 std::vector<std::string_view>* out) {
  static_assert(wire::kQePagedFieldCount == wire::kQeKeyedFieldCount &&
                wire::kQePagedLengths == wire::kQeKeyedLengths);
  if (n < fieldsAt || loadLe16(p + wire::kQePagedFieldCount) != count) return false;
  size_t at = fieldsAt;
  for (size_t i = 0; i < count; ++i) {
    size_t length = loadLe16(p + wire::kQePagedLengths + 2 * i);
    if (length > n - at) return false;
    std::string_view f(reinterpret_cast<const char*>(p + at), length);
    size_t nul = f.find('\0');
    out->push_back(nul == std::string_view::npos ? f : f.substr(0, nul));
    at += length;
  }
  return true;
}
}  // namespace

// 4320: connection id, cursor id, 3 fields (table, item list, sorted file), offset, count: the
// cursor's result in list order (or the sorted file's), from offset, stored form of the items.
void RelationalSession::pagedFetch(const uint8_t* p, size_t n, Answer& out) {
  std::vector<std::string_view> f;
  if (!fixedFields(p, n, 3, wire::kQePagedFields, &f)) return (void)refuse(out, status::kBadRequest);
  RelConnection* c = connection(loadLe32(p + wire::kQePagedConnection), out);
  if (!c) return;
  Cursor* cur = cursor(loadLe32(p + wire::kQePagedCursor), out);
  if (!cur) return;
  if (cur->connection != c->id) return (void)refuse(out, status::kNoCursor);
  ResultSet* r = result(*cur, out);
  if (!r) return;
  uint32_t offset = loadLe32(p + wire::kQePagedOffset);
  int64_t wanted = static_cast<int32_t>(loadLe32(p + wire::kQePagedCount));
  const DataSet& set = *r->tables[0];
  std::string tableName = nameOf(f[0]);
  if (!tableName.empty() && tableName != set.name) return (void)refuse(out, status::kNoTable);
  std::vector<ResultColumn> columns;
  if (!target(*c, set.name, f[1], &columns, out)) return;
  std::vector<uint32_t> order;
  std::string sorted(clientFileName(f[2]));
  if (!sorted.empty()) {
    ClientFile file = openClientFile(service_.filesDir(), sorted, FileAccess::kRead);
    if (file.refused) return (void)refuse(out, status::kFileRefused);
    if (!file.file) return (void)refuse(out, status::kFileError);
    std::string content;
    char buffer[8192];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.file)) > 0;) {
      content.append(buffer, got);
      if (content.size() > (size_t{64} << 20)) break;  // record numbers of a sorted file, at most
    }
    std::fclose(file.file);
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line) && order.size() < static_cast<size_t>(service_.config().maxResultRows)) {
      size_t digits = 0;
      while (digits < line.size() && digits < 10 && std::isdigit(static_cast<unsigned char>(line[digits])))
        ++digits;
      if (digits == 0) continue;
      unsigned long long v = std::stoull(line.substr(0, digits));
      if (v > 0 && v <= 0xffffffffULL) order.push_back(static_cast<uint32_t>(v));
    }
  } else {
    for (size_t row = 0; row < r->rowCount(); ++row) order.push_back(r->rows[row * r->tables.size()]);
  }
  size_t rowLength = 0;
  for (const ResultColumn& col : columns) rowLength += static_cast<size_t>(col.length);
  size_t room = rowLength ? kReplyRoom / rowLength : kReplyRoom;
  if (wanted < 1) wanted = 0;
  uint32_t count = 0;
  size_t limit = std::min(static_cast<size_t>(wanted), room);
  Prefetched ahead;
  for (size_t i = offset; i < order.size() && count < limit;) {
    // The entries still wanted, read ahead together when they lie close.
    size_t batch = std::min(limit - count, order.size() - i);
    bool read = prefetch(*c, set, order.data() + i, batch, &ahead);
    for (size_t end = i + batch; i < end; ++i) {
      store::Record fresh;
      const store::Record* record = &fresh;
      if (read) {
        auto it = ahead.find(order[i]);
        if (it == ahead.end()) continue;  // deleted since
        record = &it->second;
      } else if (!c->db->read(set, order[i], &fresh)) {
        continue;
      }
      for (const ResultColumn& col : columns) {
        const SetField* field = set.field(col.item);
        out.bytes(record->data() + field->offset, static_cast<size_t>(col.length));
      }
      ++count;
    }
  }
  out.count = count;
  out.rowLength = static_cast<uint32_t>(rowLength);
}

// 4330: connection id, cursor id, 4 fields (table, item list, key column, key value): the first
// record whose key column holds the value, stored form of the items.
void RelationalSession::recordByKey(const uint8_t* p, size_t n, Answer& out) {
  std::vector<std::string_view> f;
  if (!fixedFields(p, n, 4, wire::kQeKeyedFields, &f)) return (void)refuse(out, status::kBadRequest);
  RelConnection* c = connection(loadLe32(p + wire::kQeKeyedConnection), out);
  if (!c) return;
  if (!cursor(loadLe32(p + wire::kQeKeyedCursor), out)) return;
  std::vector<ResultColumn> columns;
  const DataSet* set = target(*c, f[0], f[1], &columns, out);
  if (!set) return;
  const Item* key = c->schema->item(nameOf(f[2]));
  if (!key || !set->field(key->number)) return (void)refuse(out, status::kNoColumn);
  Condition condition;
  condition.kind = Condition::kCompare;
  condition.column.name = key->name;
  condition.value.text = std::string(f[3]);
  ParseError error;
  Compiler compiler(*c->schema, c->dialect);
  auto q = compiler.select({ColumnRef{"", set->name, 1}}, {}, true, &condition, &error);
  if (!q) return (void)refuse(out, error.code);
  q->sql += " LIMIT 1";
  ResultSet r;
  if (!run(*c, *q, &r, out, nullptr)) return;
  store::Record record;
  if (r.rows.empty() || !c->db->read(*set, r.rows[0], &record))
    return (void)refuse(out, status::kNoSuchRecord);
  for (const ResultColumn& col : columns)
    out.bytes(record.data() + set->field(col.item)->offset, static_cast<size_t>(col.length));
  out.count = 1;
}

}  // namespace razud::host::relational
