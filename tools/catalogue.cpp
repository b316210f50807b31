/*
 * Reads the data sets of an open database and the items of a set, and turns a user's choice of
 * items into the text and record length a read needs. listSets and listItems fetch fixed-layout
 * entries into a 64 KB buffer, step through them by the entry length reported in the status area,
 * and keep those the decoders accept. The resulting ItemInfo values then pass through selectItems,
 * itemListText and recordLength.
 */
#include "catalogue.h"

#include <algorithm>
#include <cctype>

#include "cli_error.h"

namespace razud::cli {

namespace {

// Entry fields: the name (blank or NUL padded) from byte 0, the type letter at byte 32.
constexpr size_t kNameWidth = 32;
constexpr size_t kTypeOffset = 32;
constexpr size_t kIndexFlagOffset = 33;   // table entries: "Y" when the set has keyword indexes
constexpr size_t kSubCountOffset = 36;    // column entries, 16-bit little-endian
constexpr size_t kByteLengthOffset = 38;
constexpr size_t kItemNumberOffset = 40;
constexpr size_t kRoleOffset = 42;        // "K" key, "P" path
constexpr size_t kItemIndexOffset = 43;   // "Y" when the item has a keyword index

std::string entryName(const unsigned char* entry) {
  std::string name(reinterpret_cast<const char*>(entry), kNameWidth);
  // The explicit length 3 puts the NUL into the search set; without it the string would end before
  // it. "SALES;" followed by blanks gives "SALES".
  size_t end = name.find_first_of(std::string(" ;\0", 3));
  if (end != std::string::npos) name.resize(end);
  return name;
}

// The cast keeps the sign: FF FF reads as -1, which lets decodeItemEntry refuse a negative length.
int le16(const unsigned char* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

std::string upper(std::string text) {
  // toupper is undefined for negative values, which a plain char above 0x7F can be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// On false, out may already be partly filled and must not be used.
bool decodeSetEntry(const unsigned char* entry, size_t length, SetInfo* out) {
  if (length < kTableEntrySize) return false;
  out->name = entryName(entry);
  out->type = static_cast<char>(entry[kTypeOffset]);
  out->indexed = entry[kIndexFlagOffset] == 'Y';
  return !out->name.empty();
}

bool decodeItemEntry(const unsigned char* entry, size_t length, ItemInfo* out) {
  if (length < kColumnEntrySize) return false;
  out->name = entryName(entry);
  out->type = static_cast<char>(entry[kTypeOffset]);
  out->subCount = le16(entry + kSubCountOffset);
  out->byteLength = le16(entry + kByteLengthOffset);
  out->number = le16(entry + kItemNumberOffset);
  out->role = entry[kRoleOffset] == 'K' || entry[kRoleOffset] == 'P' ? static_cast<char>(entry[kRoleOffset]) : ' ';
  out->indexed = entry[kItemIndexOffset] == 'Y';
  // Raised to 1 before the division below, which would otherwise divide by zero.
  if (out->subCount < 1) out->subCount = 1;
  // The byte length covers all sub-items together: 12 bytes in 3 parts are accepted, 10 bytes in 3
  // are not.
  return !out->name.empty() && out->byteLength > 0 && out->byteLength % out->subCount == 0;
}

std::vector<SetInfo> listSets(Database& db) {
  std::vector<unsigned char> buffer(65536);
  StatusArea status;
  int16_t mode = 1;
  // Passed in as the number of entries the buffer can hold; after the call it is used as the
  // number returned.
  uint16_t count = static_cast<uint16_t>(buffer.size() / kTableEntrySize);
  RzStatus rc = ra_GetTables(db.link(), db.base(), &mode, status.data(), &count, buffer.data());
  db.check(rc, status, "sets of " + db.name());
  size_t entry = status.lengthWord();
  std::vector<SetInfo> sets;
  // The stride may exceed the size known here, but a shorter entry, or a total beyond the buffer,
  // yields an empty list instead of a read past its end.
  if (entry < kTableEntrySize || static_cast<size_t>(count) * entry > buffer.size()) return sets;
  for (size_t i = 0; i < count; ++i) {
    SetInfo s;
    if (decodeSetEntry(buffer.data() + i * entry, entry, &s)) sets.push_back(s);
  }
  return sets;
}

std::vector<ItemInfo> listItems(Database& db, const std::string& set) {
  // A blank or semicolon inside the name would end it early in the call, which takes names closed
  // by ";".
  if (set.empty() || set.size() > 16 || set.find_first_of(" ;") != std::string::npos) {
    throw UsageError("bad data set name '" + set + "'");
  }
  std::vector<unsigned char> buffer(65536);
  StatusArea status;
  int16_t mode = 1;
  uint16_t count = static_cast<uint16_t>(buffer.size() / kColumnEntrySize);
  std::string table = upper(set) + ";";
  RzStatus rc = ra_GetTableColumns(db.link(), db.base(), table.c_str(), &mode, status.data(),
                                   &count, buffer.data());
  db.check(rc, status, "items of " + upper(set));
  size_t entry = status.lengthWord();
  std::vector<ItemInfo> items;
  if (entry >= kColumnEntrySize && static_cast<size_t>(count) * entry <= buffer.size()) {
    for (size_t i = 0; i < count; ++i) {
      ItemInfo item;
      if (decodeItemEntry(buffer.data() + i * entry, entry, &item)) items.push_back(item);
    }
  }
  // Unlike listSets, an empty result is an error here.
  if (items.empty()) throw CallError("items of " + upper(set) + ": no such data set in " + db.name());
  return items;
}

std::vector<ItemInfo> selectItems(const std::vector<ItemInfo>& all, const std::string& list) {
  std::vector<ItemInfo> chosen;
  size_t start = 0;
  // With <= a trailing comma still gets its turn: "A," gives an empty second name, which is
  // refused, as is an empty list.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string name = upper(list.substr(start, comma == std::string::npos ? std::string::npos
                                                                           : comma - start));
    name.erase(0, name.find_first_not_of(' '));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The typed name was upper-cased, so the match ignores the user's case. Items keep the order
    // of the list, and one named twice is chosen twice.
    auto it = std::find_if(all.begin(), all.end(), [&](const ItemInfo& i) { return i.name == name; });
    if (name.empty() || it == all.end()) {
      throw UsageError("the set has no item '" + name + "'");
    }
    chosen.push_back(*it);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return chosen;
}

// Two items A and B give "A,B;", while "@;" stands for all of them.
std::string itemListText(const std::vector<ItemInfo>& items, bool all) {
  if (all) return "@;";
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i].name;
  return text + ";";
}

size_t recordLength(const std::vector<ItemInfo>& items) {
  size_t n = 0;
  // byteLength already includes the sub-items, so it is not multiplied by subCount.
  for (const ItemInfo& i : items) n += static_cast<size_t>(i.byteLength);
  return n;
}

const char* setTypeName(char type) {
  switch (type) {
    case 'M': return "manual master";
    case 'A': return "automatic master";
    case 'D': return "detail";
    default: return "?";
  }
}

}  // namespace razud::cli
