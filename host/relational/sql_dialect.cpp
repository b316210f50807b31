#include "host/relational/sql_dialect.h"

#include "host/store/database.h"

namespace razud::host::relational {

using store::DataSet;
using store::Item;
using store::SetField;

namespace {

std::string num(long long v) { return std::to_string(v); }

// SQLite: the host's functions rz_item, rz_key and rz_text over (record, set, item).
std::string call(const char* function, const DataSet& set, const std::string& record, int item) {
  return std::string(function) + "(" + record + ", " + num(set.number) + ", " + num(item) + ")";
}

// PostgreSQL. The expressions follow item_format.cpp (orderKey, itemText) byte for byte; a
// sub-item is n bytes at offset o (0-based) of the record's bytea.
std::string bytesAt(const std::string& record, int o, int n) {
  return "substring(" + record + " from " + num(o + 1) + " for " + num(n) + ")";
}
std::string byteAt(const std::string& record, int o) {
  return "get_byte(" + record + ", " + num(o) + ")";
}
std::string byteLiteral(const char* hex) { return std::string("decode('") + hex + "', 'hex')"; }
// A bytea's bits as an integer (n bytes, at most 8: signed for 8).
std::string bitsOf(const std::string& bytes, int n) {
  return "('x' || encode(" + bytes + ", 'hex'))::bit(" + num(8 * n) + ")::int8";
}
// Every byte of a bytea inverted.
std::string inverted(const std::string& bytes) {
  return "decode(translate(encode(" + bytes +
         ", 'hex'), '0123456789abcdef', 'fedcba9876543210'), 'hex')";
}
// The first byte's top bit flipped.
std::string topBitFlipped(const std::string& record, int o, int n) {
  return "set_byte(" + bytesAt(record, o, n) + ", 0, " + byteAt(record, o) + " # 128)";
}

// Packed decimal: the 2n - 1 digit nibbles after the sign nibble, as hex text.
std::string packedNibbles(const std::string& record, int o, int n) {
  return "substring(encode(" + bytesAt(record, o, n) + ", 'hex') from 2)";
}
std::string packedPositive(const std::string& record, int o) {
  return "(" + byteAt(record, o) + " >= 128)";
}
// Digits of a positive packed field (nibbles above 9 read as 0) and of a negative one (each
// nibble v stands for 15 - v, again above 9 read as 0).
std::string packedDigits(const std::string& nibbles) {
  return "translate(" + nibbles + ", 'abcdef', '000000')";
}
std::string packedNegativeDigits(const std::string& nibbles) {
  return "translate(" + nibbles + ", '0123456789abcdef', '0000009876543210')";
}

// Zoned decimal: one character per byte (bytes outside printable ASCII, NUL included, become
// "x"), then digits with the sign zones read as digits and anything else as 0.
std::string zonedChars(const std::string& record, int o, int n) {
  return "regexp_replace(encode(" + bytesAt(record, o, n) + ", 'escape'), '\\\\\\\\|\\\\[0-7]{3}', 'x', 'g')";
}
std::string zonedDigits(const std::string& chars) {
  return "regexp_replace(translate(" + chars +
         ", '{ABCDEFGHI}JKLMNOPQR', '01234567890123456789'), '[^0-9]', '0', 'g')";
}
std::string zonedNegative(const std::string& chars) { return "(" + chars + " ~ '[}JKLMNOPQR]')"; }

// The order key of a decimal from its sign and digits: 0 and the digits' nines' complement when
// negative and not zero, else 1 and the digits.
std::string decimalKey(const std::string& negative, const std::string& digits,
                       const std::string& negativeKeyDigits, int count) {
  std::string zeros = "'" + std::string(static_cast<size_t>(count), '0') + "'";
  return "CASE WHEN " + negative + " AND " + digits + " <> " + zeros + " THEN " +
         byteLiteral("00") + " || convert_to(" + negativeKeyDigits + ", 'UTF8') ELSE " +
         byteLiteral("01") + " || convert_to(CASE WHEN " + negative + " THEN " + zeros +
         " ELSE " + digits + " END, 'UTF8') END";
}
// The text of a decimal: no leading zeros, "-" when negative, "0" for zero.
std::string decimalText(const std::string& negative, const std::string& digits) {
  std::string significant = "ltrim(" + digits + ", '0')";
  return "CASE WHEN " + significant + " = '' THEN '0' WHEN " + negative + " THEN '-' || " +
         significant + " ELSE " + significant + " END";
}

std::string subKey(const Item& item, const std::string& record, int o) {
  int n = item.subLength;
  switch (item.type) {
    case 'I':
    case 'J':
      return topBitFlipped(record, o, n);
    case 'R':
    case 'E':
      return "CASE WHEN " + byteAt(record, o) + " >= 128 THEN " + inverted(bytesAt(record, o, n)) +
             " ELSE " + topBitFlipped(record, o, n) + " END";
    case 'P': {
      std::string nibbles = packedNibbles(record, o, n), positive = packedPositive(record, o);
      std::string negativeDigits = packedNegativeDigits(nibbles);
      // A negative digit d is keyed as 9 - d.
      std::string negativeKey =
          "translate(" + nibbles + ", '0123456789abcdef', '9999990123456789')";
      return decimalKey("NOT " + positive, "CASE WHEN " + positive + " THEN " +
                                               packedDigits(nibbles) + " ELSE " + negativeDigits +
                                               " END",
                        negativeKey, 2 * n - 1);
    }
    case 'Z': {
      std::string chars = zonedChars(record, o, n);
      std::string digits = zonedDigits(chars);
      return decimalKey(zonedNegative(chars), digits,
                        "translate(" + digits + ", '0123456789', '9876543210')", n);
    }
    default:
      return bytesAt(record, o, n);
  }
}

std::string subText(const Item& item, const std::string& record, int o) {
  int n = item.subLength;
  std::string bytes = bytesAt(record, o, n);
  switch (item.type) {
    case 'I':
    case 'J':
      if (n == 8) return "(" + bitsOf(bytes, 8) + ")::text";
      return "(((" + bitsOf(bytes, n) + ") # " + num(1LL << (8 * n - 1)) + ") - " +
             num(1LL << (8 * n - 1)) + ")::text";
    case 'K':
      if (n == 8)
        return "(" + byteAt(record, o) + "::numeric * 72057594037927936 + " +
               bitsOf(bytesAt(record, o + 1, 7), 7) + ")::text";
      return "(" + bitsOf(bytes, n) + ")::text";
    case 'R':
    case 'E': {
      // The IEEE bits taken apart into a float8 (exact), printed as PostgreSQL prints it.
      std::string u = "u";
      int fraction = n == 4 ? 23 : 52, exponentBits = n == 4 ? 8 : 11;
      long long bias = n == 4 ? 127 : 1023;
      std::string sign = n == 4 ? "(u >> 31) = 1" : "u < 0";
      std::string e = "((u >> " + num(fraction) + ") & " + num((1LL << exponentBits) - 1) + ")";
      std::string m = "(u & " + num((1LL << fraction) - 1) + ")";
      // Powers of two in two halves, so that neither leaves float8's normal range.
      auto scaled = [](const std::string& mantissa, const std::string& power) {
        return "(" + mantissa + ")::float8 * power(2::float8, (" + power + ") / 2) * power(2::float8, (" +
               power + ") - (" + power + ") / 2)";
      };
      std::string magnitude = "CASE WHEN " + e + " = 0 THEN " + scaled(m, num(1 - bias - fraction)) +
                              " ELSE " + scaled(m + " + " + num(1LL << fraction),
                                                e + " - " + num(bias + fraction)) +
                              " END";
      std::string value = "CASE WHEN " + sign + " THEN -(" + magnitude + ") ELSE " + magnitude + " END";
      std::string special = "CASE WHEN " + m + " <> 0 THEN CASE WHEN " + sign +
                            " THEN '-nan' ELSE 'nan' END WHEN " + sign +
                            " THEN '-inf' ELSE 'inf' END";
      std::string text = n == 4 ? "(" + value + ")::float4::text" : "(" + value + ")::text";
      return "(SELECT CASE WHEN " + e + " = " + num((1LL << exponentBits) - 1) + " THEN " +
             special + " ELSE " + text + " END FROM (SELECT " + bitsOf(bytes, n) + " AS " + u +
             ") bits)";
    }
    case 'P': {
      std::string nibbles = packedNibbles(record, o, n), positive = packedPositive(record, o);
      return "CASE WHEN " + positive + " THEN " + decimalText("false", packedDigits(nibbles)) +
             " ELSE " + decimalText("true", packedNegativeDigits(nibbles)) + " END";
    }
    case 'Z': {
      std::string chars = zonedChars(record, o, n);
      return decimalText(zonedNegative(chars), zonedDigits(chars));
    }
    default:
      return bytes;  // X and U: bytes, made text by the caller
  }
}

}  // namespace

std::string Dialect::itemBytes(const store::Schema& schema, const DataSet& set,
                               const std::string& record, int item) const {
  if (engine_ == kSqlite) return call("rz_item", set, record, item);
  return bytesAt(record, set.field(item)->offset, schema.item(item).byteLength());
}

std::string Dialect::itemKey(const store::Schema& schema, const DataSet& set,
                             const std::string& record, int item) const {
  if (engine_ == kSqlite) return call("rz_key", set, record, item);
  const Item& it = schema.item(item);
  int offset = set.field(item)->offset;
  if (it.type == 'X' || it.type == 'U' || it.type == 'K')
    return bytesAt(record, offset, it.byteLength());
  std::string key;
  for (int s = 0; s < it.subCount; ++s) {
    if (s) key += " || ";
    key += "(" + subKey(it, record, offset + s * it.subLength) + ")";
  }
  return key;
}

namespace {
// The text of an item as LIKE sees it: each sub-item trimmed of blanks and NULs at both ends,
// joined by commas; a text that holds a NUL ends there.
std::string pgItemText(const Item& it, const std::string& record, int offset) {
  bool characters = it.type == 'X' || it.type == 'U';
  std::string joined;
  for (int s = 0; s < it.subCount; ++s) {
    std::string sub = subText(it, record, offset + s * it.subLength);
    if (characters) {
      if (s) joined += " || " + byteLiteral("2c") + " || ";
      joined += "btrim(" + sub + ", " + byteLiteral("2000") + ")";
    } else {
      if (s) joined += " || ',' || ";
      joined += "(" + sub + ")";
    }
  }
  if (!characters) return "(" + joined + ")";
  std::string nul = "position(" + byteLiteral("00") + " in " + joined + ")";
  return "convert_from(CASE WHEN " + nul + " > 0 THEN substring(" + joined + " from 1 for " + nul +
         " - 1) ELSE " + joined + " END, 'LATIN1')";
}
}  // namespace

std::string Dialect::like(const store::Schema& schema, const DataSet& set,
                          const std::string& record, int item, bool escapes) const {
  if (engine_ == kSqlite)
    return call("rz_text", set, record, item) + (escapes ? " LIKE ? ESCAPE '\\'" : " LIKE ?");
  // The "C" collation folds ASCII letters only, as SQLite's LIKE does; an empty ESCAPE turns
  // PostgreSQL's default backslash escape off. Patterns come as bytes, one character each, as
  // the record's text does.
  return pgItemText(schema.item(item), record, set.field(item)->offset) +
         " COLLATE \"C\" ILIKE convert_from(?, 'LATIN1') ESCAPE " + (escapes ? "'\\'" : "''");
}

std::string Dialect::distinctValues(const store::Schema& schema, const DataSet& set,
                                    int item) const {
  std::string table = store::setTable(set.number);
  std::string key = itemKey(schema, set, "rec", item);
  std::string where = " FROM " + table + " WHERE " + like(schema, set, "rec", item, true);
  if (engine_ == kSqlite)
    return "SELECT " + itemBytes(schema, set, "rec", item) + where + " GROUP BY " + key +
           " ORDER BY " + key + " LIMIT ?";
  return "SELECT DISTINCT ON (" + key + ") " + itemBytes(schema, set, "rec", item) + where +
         " ORDER BY " + key + " LIMIT ?";
}

}  // namespace razud::host::relational
