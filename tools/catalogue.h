// The catalogue of an open database as the host reports it (ra_GetTables, ra_GetTableColumns):
// its data sets and the items of a set, with what it takes to lay out and decode a record.
#pragma once

#include <string>
#include <vector>

#include "kernel_session.h"

namespace razud::cli {

struct SetInfo {
  std::string name;
  char type = '?';       // M manual master, A automatic master, D detail
  bool indexed = false;  // has keyword indexes
};

struct ItemInfo {
  std::string name;
  char type = 'X';      // I J K R E X U Z P
  int subCount = 1;
  int byteLength = 0;   // all sub-items
  int number = 0;       // item number in the database
  char role = ' ';      // K master key, P search item of a path, blank otherwise
  bool indexed = false; // has a keyword index
  int subLength() const { return subCount > 0 ? byteLength / subCount : byteLength; }
};

// Layout of the catalogue entries.
inline constexpr size_t kTableEntrySize = 36;
inline constexpr size_t kColumnEntrySize = 44;

// Decodes one catalogue entry (false when it is too short).
bool decodeSetEntry(const unsigned char* entry, size_t length, SetInfo* out);
bool decodeItemEntry(const unsigned char* entry, size_t length, ItemInfo* out);

std::vector<SetInfo> listSets(Database& db);
// The items of set in record order; throws CallError for an unknown set.
std::vector<ItemInfo> listItems(Database& db, const std::string& set);

// Picks the items named in a comma-separated list (in its order) from the items of a set;
// throws UsageError naming an item the set does not have.
std::vector<ItemInfo> selectItems(const std::vector<ItemInfo>& all, const std::string& list);
// The item list text of the record calls for items ("A,B,C;"), or "@;" for all of them.
std::string itemListText(const std::vector<ItemInfo>& items, bool all);
// Sum of the byte lengths.
size_t recordLength(const std::vector<ItemInfo>& items);

const char* setTypeName(char type);

}  // namespace razud::cli
