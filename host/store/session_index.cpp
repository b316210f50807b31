// Keyword index calls of a session: finds that build, narrow, widen or reduce the selection,
// paged fetches, key walks, word lists, key output files, calculations and index information.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "wire/byte_codec.h"
#include "platform/host/files_dir.h"
#include "host/store/conditions.h"
#include "host/store/item_format.h"
#include "host/store/keyword_query.h"
#include "host/store/session.h"
#include "wire/conditions.h"

namespace razud::host::store {

namespace {

// The indexes a request names: one item's index, or all of the set's for a blank item or "@".
bool chooseIndexes(const Schema& schema, const DataSet& s, const std::string& itemName,
                   std::vector<const KeywordIndex*>* out) {
  out->clear();
  if (itemName.empty() || itemName == "@") {
    *out = schema.indexesOf(s.number);
    // A set without keyword indexes fails here just as an unknown or unindexed item does below, so
    // a caller that gets true holds at least one index.
    return !out->empty();
  }
  const Item* item = schema.item(itemName);
  const KeywordIndex* k = item ? schema.index(s.number, item->number) : nullptr;
  if (!k) return false;
  out->push_back(k);
  return true;
}

// Unites the postings of the chosen indexes, so a record counts as a hit when the word stands
// under any one of the items, and appears once even if it stands under several.
Entries lookupTerm(Database& db, const std::vector<const KeywordIndex*>& indexes,
                   const KeywordTerm& term) {
  Entries all;
  for (const KeywordIndex* k : indexes) all = unite(all, db.postings(*k, term.word, term.prefix));
  return all;
}

// Cuts at the first NUL, then at ";"; a plain word also ends at a blank, while an expression keeps
// its blanks. "RED CAR;X" gives "RED" as a word and "RED CAR" as an expression. The result is a
// view into the caller's bytes and must not outlive them.
std::string_view cutArgument(std::string_view arg, bool expression) {
  size_t nul = arg.find('\0');
  if (nul != std::string_view::npos) arg = arg.substr(0, nul);
  size_t end = expression ? arg.find(';') : arg.find_first_of("; ");
  if (end != std::string_view::npos) arg = arg.substr(0, end);
  return arg;
}

}  // namespace

// FindTVNSet: base(128) set(32) mode(2) item(32) argument.
void Session::indexFind(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const DataSet* s = t.set;
  int mode = r.i16(160);
  // The sign is ignored: the last two digits are the kind of search, the hundreds digit how the
  // result joins the selection. Mode -203 gives kind 3 and combine 2.
  int kind = (mode < 0 ? -mode : mode) % 100;
  int combine = ((mode < 0 ? -mode : mode) / 100) % 10;
  bool expression = kind == 3 || kind == 5;
  if (!(kind == 1 || kind == 2 || expression) || combine > 3) return out.fail(wire::cond::kBadMode);
  const Schema& schema = b->db->schema();
  std::vector<const KeywordIndex*> indexes;
  if (!chooseIndexes(schema, *s, r.name(162, 32), &indexes)) return out.fail(wire::cond::kBadItem);
  std::string_view arg = cutArgument(r.bytes(194, r.size() - 194), expression);
  KeywordQuery query;
  std::string text(arg);
  // A plain word keeps only its letters, digits and "@", and kind 2 adds a closing "@" unless one
  // is there: "AB-12" becomes "AB12" for kind 1 and "AB12@" for kind 2.
  if (!expression) {
    std::string word;
    for (char c : text)
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '@') word.push_back(c);
    if (kind == 2 && word.find('@') == std::string::npos) word += '@';
    text = word;
  }
  std::string fault;
  if (!query.parse(text, &fault)) return failBadRequest(out, "search expression: " + fault);
  Database& db = *b->db;
  Entries found = query.evaluate([&](const KeywordTerm& t) { return lookupTerm(db, indexes, t); },
                                 [&]() { return db.allEntries(*s); });
  // The refusals above return before the selection is touched, so a failed find leaves the earlier
  // selection usable.
  Selection& sel = b->selection;
  // Record numbers mean something only within their own set, so a selection of another set, or
  // none, is replaced whatever the combine digit says. Otherwise, with entries 2, 5, 9 and found
  // 5, 7: combine 1 leaves 5, combine 2 gives 2, 5, 7, 9 and combine 3 leaves 2, 9.
  if (combine == 0 || sel.set != s->number) {
    sel.entries = std::move(found);
  } else if (combine == 1) {
    sel.entries = intersect(sel.entries, found);
  } else if (combine == 2) {
    sel.entries = unite(sel.entries, found);
  } else {
    sel.entries = subtract(sel.entries, found);
  }
  sel.set = s->number;
  // Both positions index into the entries, which have just changed, so they start again.
  sel.fetchPosition = 0;
  sel.keyPosition = 0;
  // Sets up indexWords: it walks these indexes from the first term's word, that word included
  // until a page has been sent.
  sel.wordIndexes.clear();
  for (const KeywordIndex* k : indexes) sel.wordIndexes.push_back(k->number);
  std::vector<KeywordTerm> terms = query.terms();
  sel.wordFrom = terms.empty() ? std::string() : terms.front().word;
  sel.wordAfter = false;
  out.hits = static_cast<int32_t>(sel.entries.size());
}

// GetDBSetTVN: base(128) set(32) offset(4) reset(2) count(2) conversion(2) sortedFile(128) list ";".
void Session::indexFetch(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  Selection& sel = b->selection;
  // The order matters: fail() drops the data written so far, so the zero count has to follow it.
  auto refuse = [&](int16_t c) {
    out.fail(c);
    out.le16(0);  // the record count is read whatever the condition
  };
  if (sel.set == 0) return refuse(wire::cond::kNoEntry);
  const DataSet& s = b->db->schema().set(sel.set);
  std::string setName = r.name(128, 32);
  // The selection decides which set is read; a name in the request is optional and only has to
  // agree with it.
  if (!setName.empty()) {
    const Schema& schema = b->db->schema();
    const DataSet* named = schema.set(setName);
    if (!named || named->number != sel.set) return refuse(wire::cond::kBadSet);
  }
  uint32_t offset = r.u32(160);
  int reset = r.i16(164);
  int wanted = r.i16(166);
  int conversion = r.i16(168);
  if (conversion < 1 || conversion > 3) conversion = 1;
  std::vector<int> items;
  if (!parseList(*b, s, r.bytes(298, r.size() - 298), &items, out)) return refuse(out.condition);
  // A sorted file (record numbers, one per line, as the key output writes them) gives the order.
  std::vector<uint32_t> sorted;
  const std::vector<uint32_t>* order = &sel.entries;
  std::string sortedName(clientFileName(r.bytes(170, 128)));
  if (!sortedName.empty()) {
    ClientFile opened = openClientFile(service_.filesDir(), sortedName, FileAccess::kRead);
    if (opened.refused) return refuse(wire::cond::kFileRefused);
    FILE* f = opened.file;
    if (!f) return refuse(wire::cond::kNoEntry);
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      char* end = nullptr;
      // Only the leading number of a line counts, so a file written with a column works too: "17",
      // a tab and "SMITH" give 17. Lines without a number, or with 0, are passed over.
      unsigned long n = std::strtoul(line, &end, 10);
      if (end != line && n > 0 && n <= UINT32_MAX) sorted.push_back(static_cast<uint32_t>(n));
    }
    std::fclose(f);
    order = &sorted;
  }
  // With reset and offset both 0 the fetch goes on where the last one stopped. Any other pair sets
  // the zero-based position: offset 40 starts at the 41st entry, reset 1 with offset 0 rewinds.
  if (reset != 0 || offset != 0) sel.fetchPosition = offset;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint32_t> recnos;
  const size_t budget = 65535 - 44;
  while (wanted > 0 && static_cast<int>(rows.size()) < wanted &&
         sel.fetchPosition < order->size()) {
    // Tested before the position moves, so the entry that no longer fits is the first of the next
    // call. With a row limit of 1000 the budget of 65491 stops the page after 65 rows.
    if ((rows.size() + 1) * rowLimit(*b, items, conversion) > budget) break;
    uint32_t recno = (*order)[sel.fetchPosition++];
    Record record;
    // The position has already moved on, so a record that can't be read is skipped for good and
    // takes no place in the page.
    if (!b->db->read(s, recno, &record)) continue;
    rows.push_back(renderRow(*b, s, items, record, conversion));
    recnos.push_back(recno);
  }
  // The reply carries one length for all rows, so shorter ones are blank padded to the longest:
  // rows of 10 and 14 bytes both go out as 14. The record numbers follow after the last row, in
  // the same order.
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  out.clear();
  out.lengthWord = static_cast<int>(width);
  out.le16(static_cast<uint16_t>(rows.size()));
  for (auto& row : rows) {
    row.resize(width, ' ');
    out.bytes(row.data(), row.size());
  }
  for (uint32_t n : recnos) out.le32(n);
  out.hits = static_cast<int32_t>(sel.entries.size());
  out.count = static_cast<int32_t>(rows.size());
}

// GetTVNDBKey: base(128) mode(2) keyCount(2). Mode ending in 0 rewinds, 3 skips, 1 reads the next
// record numbers, 2 the ones before the position.
void Session::indexKeys(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  Selection& sel = b->selection;
  // Taken as unsigned so that the remainder can't be negative: 103 gives 3, while -1 becomes
  // 65535, gives 5 and is refused.
  int mode = static_cast<uint16_t>(r.i16(128)) % 10;
  int n = r.i16(130);
  if (n < 0) n = 0;
  size_t size = sel.entries.size();
  out.hits = static_cast<int32_t>(size);
  switch (mode) {
    case 0:
      sel.keyPosition = 0;
      break;
    case 3:
      sel.keyPosition = std::min(size, sel.keyPosition + static_cast<size_t>(n));
      break;
    case 1: {
      // The inner min keeps the subtraction from wrapping below zero. At most 16000 numbers of 4
      // bytes go out, 64000 bytes, and the position moves only by what was sent.
      size_t count = std::min<size_t>(
          static_cast<size_t>(n), std::min<size_t>(size - std::min(size, sel.keyPosition), 16000));
      for (size_t i = 0; i < count; ++i) out.le32(sel.entries[sel.keyPosition + i]);
      sel.keyPosition += count;
      out.count = static_cast<int32_t>(count);
      break;
    }
    case 2: {
      size_t count =
          std::min<size_t>(static_cast<size_t>(n), std::min<size_t>(sel.keyPosition, 16000));
      // Walks back a page but sends it in ascending order: at position 10 with a count of 3,
      // entries 7, 8 and 9 go out and the position becomes 7.
      for (size_t i = 0; i < count; ++i) out.le32(sel.entries[sel.keyPosition - count + i]);
      sel.keyPosition -= count;
      out.count = static_cast<int32_t>(count);
      break;
    }
    default:
      return out.fail(wire::cond::kBadMode);
  }
}

// GetTVNWord: base(128) count(2). The words of the last find's indexes from its first word on.
void Session::indexWords(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  Selection& sel = b->selection;
  // A word takes 32 bytes and its count 4, so 1500 of them with the leading count make 54004
  // bytes.
  size_t wanted = std::min<size_t>(r.u16(128), 1500);
  constexpr size_t kWidth = 32;
  out.lengthWord = kWidth;
  if (sel.wordIndexes.empty()) {
    // The condition is set directly because fail() would drop the zero count just written.
    out.le32(0);
    out.condition = wire::cond::kNoEntry;
    return;
  }
  const Schema& schema = b->db->schema();
  // Adds up the counts of a word found in several indexes and keeps the words sorted. Each index
  // is asked for the full number wanted, since the whole page may come from one of them.
  std::map<std::string, int64_t> merged;
  for (int number : sel.wordIndexes) {
    // Index numbers start at 1, positions in the schema's vector at 0.
    const KeywordIndex& k = schema.indexes[static_cast<size_t>(number - 1)];
    for (auto& [word, count] : b->db->words(k, sel.wordFrom, sel.wordAfter, wanted))
      merged[word] += count;
  }
  std::vector<std::pair<std::string, int64_t>> list(merged.begin(), merged.end());
  if (list.size() > wanted) list.resize(wanted);
  out.le32(static_cast<uint32_t>(list.size()));
  for (const auto& [word, count] : list) out.text(word, kWidth);
  for (const auto& [word, count] : list) out.le32(static_cast<uint32_t>(count));
  if (!list.empty()) {
    // The next call starts after the last word sent. Words cut off above sort behind it, so they
    // come up again then.
    sel.wordFrom = list.back().first;
    sel.wordAfter = true;
  }
  out.count = static_cast<int32_t>(list.size());
}

// OutputTVNKey: base(128) fileName(128) set/column block(32) mode(2).
void Session::indexOutput(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  Selection& sel = b->selection;
  int mode = r.i16(288);
  std::string dir = service_.filesDir();
  std::string name(clientFileName(r.bytes(128, 128)));
  if (name.empty()) {
    std::optional<std::string> made = createUniqueFile(dir);
    if (!made) {
      out.secondary = wire::cond::kHostFileError;
      return out.fail(wire::cond::kHostError);
    }
    name = *made;
  }
  ClientFile opened = openClientFile(dir, name, FileAccess::kWrite);
  if (opened.refused) return out.fail(wire::cond::kFileRefused);
  const DataSet* column = nullptr;
  const Item* columnItem = nullptr;
  // These modes add a tab and the item's value to each line. An item that is unknown or not in the
  // set falls back to plain record numbers.
  if (mode >= 100 && mode <= 199 && sel.set != 0) {
    column = &b->db->schema().set(sel.set);
    std::string item = r.name(256 + 16, 16);
    columnItem = b->db->schema().item(item);
    if (!columnItem || !column->field(columnItem->number)) columnItem = nullptr;
  }
  FILE* f = opened.file;
  if (!f) {
    out.secondary = wire::cond::kHostFileError;
    out.fail(wire::cond::kHostError);
  } else {
    int32_t written = 0;
    for (uint32_t recno : sel.entries) {
      std::string line = std::to_string(recno);
      if (columnItem) {
        Record record;
        bool found = false;
        try {
          found = b->db->read(*column, recno, &record);
        } catch (...) {
          std::fclose(f);  // the file goes with the request that failed
          throw;
        }
        // Only column output reads the records, so only there can the count of lines fall below
        // the hits.
        if (!found) continue;
        Record v = Database::itemValue(b->db->schema(), *column, columnItem->number, record);
        line += '\t' + itemText(*columnItem, v.data(), false);
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), f);
      ++written;
    }
    // Buffered lines may reach the disk only at the close, so this is where a failed write can
    // show.
    if (std::fclose(f) != 0) {
      out.secondary = wire::cond::kHostFileError;
      out.fail(wire::cond::kHostError);
    }
    out.count = written;
  }
  out.hits = static_cast<int32_t>(sel.entries.size());
  // Written after any fail(), which would have dropped it, so the caller learns the name, even a
  // generated one, in either case.
  out.bytes(name.data(), name.size());
  out.u8(0);
}

// CalcTVNSet: base(128) set(32) mode(2) expression; answers (record number, weight) entries.
void Session::indexCalc(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const DataSet* s = t.set;
  // Searches all keyword indexes of the set and leaves the session's selection as it was.
  std::vector<const KeywordIndex*> indexes = b->db->schema().indexesOf(s->number);
  if (indexes.empty()) return out.fail(wire::cond::kBadItem);
  KeywordQuery query;
  std::string fault;
  if (!query.parse(cutArgument(r.bytes(162, r.size() - 162), true), &fault))
    return failBadRequest(out, "search expression: " + fault);
  Database& db = *b->db;
  // Terms are looked up once for the evaluation and again for the weights; the cache saves the
  // second database read. The "@" in the key keeps the prefix AB apart from the word AB.
  std::map<std::string, Entries> cache;
  auto lookup = [&](const KeywordTerm& t) {
    std::string key = t.word + (t.prefix ? "@" : "");
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, lookupTerm(db, indexes, t)).first;
    return it->second;
  };
  Entries found = query.evaluate(lookup, [&]() { return db.allEntries(*s); });
  // A record's weight is the number of query terms whose postings hold it: with the terms RED and
  // CAR, a record with both gets 2. The binary search relies on ascending postings.
  std::vector<uint32_t> weights(found.size(), 0);
  for (const KeywordTerm& t : query.terms()) {
    Entries hits = lookup(t);
    for (size_t i = 0; i < found.size(); ++i)
      if (std::binary_search(hits.begin(), hits.end(), found[i])) ++weights[i];
  }
  // At 8 bytes an entry, 8186 fit; hits still reports the full number found.
  size_t n = std::min<size_t>(found.size(), (65535 - 44) / 8);
  out.lengthWord = 8;
  out.le16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    out.le32(found[i]);
    out.le32(weights[i]);
  }
  out.hits = static_cast<int32_t>(found.size());
}

// GetTVNInfo: base(128) mode(2) qualifier. Mode 1: the indexes of a set; mode 2: all indexes.
void Session::indexInfo(const Request& r, Reply& out, const Target& t) {
  OpenBase* b = t.base;
  const Schema& schema = b->db->schema();
  int mode = r.i16(128);
  std::vector<const KeywordIndex*> list;
  if (mode == 1) {
    // Only mode 1 carries a set name, so the set is looked up here, and a failed lookup answers
    // with what set() left in the reply.
    const DataSet* s = set(*b, r.name(130, r.size() - 130), out);
    if (!s) return;
    list = schema.indexesOf(s->number);
  } else if (mode == 2) {
    for (const KeywordIndex& k : schema.indexes) list.push_back(&k);
  } else {
    return out.fail(wire::cond::kBadMode);
  }
  out.le16(static_cast<uint16_t>(list.size()));
  for (const KeywordIndex* k : list) {
    out.text(schema.set(k->set).name, 16);
    out.text(schema.item(k->item).name, 16);
    out.le16(static_cast<uint16_t>(k->number));
    out.le32(static_cast<uint32_t>(b->db->wordCount(*k)));
  }
}

}  // namespace razud::host::store
