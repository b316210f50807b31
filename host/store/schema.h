// The TurboIMAGE-style schema of a database: items, sets with their paths, keyword indexes and
// passwords, and the parser of the schema file that --create reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razud::host::store {

struct Item {
  std::string name;
  int number = 0;     // 1-based, in declaration order
  char type = 'X';    // I J K R E X U Z P
  int subCount = 1;   // sub-items (the n of nX8)
  int size = 1;       // the number after the type letter (X8 -> 8, I2 -> 2, P8 -> 8)
  int subLength = 0;  // bytes of one sub-item
  int byteLength() const { return subCount * subLength; }
};

enum class SetType : char { kManual = 'M', kAutomatic = 'A', kDetail = 'D' };

struct SetField {
  int item = 0;      // item number
  int offset = 0;    // byte offset in the stored record
  bool key = false;  // master key item
  int pathSet = 0;   // detail search item: the master set number it links to, else 0
};

struct DataSet {
  std::string name;
  int number = 0;  // 1-based
  SetType type = SetType::kDetail;
  int accessClass = 0;   // class needed to change entries
  int64_t capacity = 0;  // 0: unlimited
  std::vector<SetField> fields;
  int recordLength = 0;
  bool isMaster() const { return type != SetType::kDetail; }
  const SetField* field(int item) const;
  const SetField* keyField() const;  // masters only
};

struct KeywordIndex {
  int number = 0;  // 1-based
  int set = 0;
  int item = 0;
};

struct PasswordEntry {
  int accessClass = 0;
  std::string password;  // from the schema file, only until the database is built
  std::string hash;      // as stored: a salted PBKDF2 hash
};

struct Schema {
  std::string name;
  std::vector<PasswordEntry> passwords;
  std::vector<Item> items;    // items[number - 1]
  std::vector<DataSet> sets;  // sets[number - 1]
  std::vector<KeywordIndex> indexes;

  const Item* item(std::string_view name) const;
  const Item& item(int number) const { return items.at(static_cast<size_t>(number - 1)); }
  const DataSet* set(std::string_view name) const;
  const DataSet& set(int number) const { return sets.at(static_cast<size_t>(number - 1)); }
  std::vector<const KeywordIndex*> indexesOf(int set) const;
  const KeywordIndex* index(int set, int item) const;
  // Fills offsets and record lengths and checks the cross references; an error text or empty.
  std::string finish();
};

// Byte length of one sub-item of the given type and size, 0 when the pair is not valid.
int subItemLength(char type, int size);

// Parses a schema file's text. On failure returns nothing and sets error to a message naming the
// line and what is wrong.
std::optional<Schema> parseSchema(std::string_view text, std::string* error);

// True for a database or set name of 1-16 letters, digits and '-' (upper case).
bool validDatabaseName(std::string_view name);

}  // namespace razud::host::store
