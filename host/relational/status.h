// Status codes of the relational layer, as the 32-bit status code of the relational status
// block, and their texts (answered by the error text call and listed in host/README.md).
#pragma once

#include <cstdint>
#include <string>

namespace razud::host::relational::status {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kLogonRequired = -1;
inline constexpr int32_t kBadRequest = -2;
inline constexpr int32_t kEndOfRows = 100;       // no more rows or keys
inline constexpr int32_t kNoCurrentRow = 101;    // update or delete of the current row before a fetch
inline constexpr int32_t kNoSuchRecord = 102;    // record by key: no entry has that key
inline constexpr int32_t kSyntax = 200;          // statement or condition malformed (position at 24)
inline constexpr int32_t kTooDeep = 201;         // nesting beyond the limit (position at 24)
inline constexpr int32_t kTooLong = 202;         // statement longer than 65,535 characters
inline constexpr int32_t kNoTable = 210;         // a table that is not in the database
inline constexpr int32_t kNoColumn = 211;        // a column that is not an item of the tables
inline constexpr int32_t kWrongType = 212;       // a value that is not of the column's type
inline constexpr int32_t kAmbiguous = 213;       // a column of two tables, not qualified
inline constexpr int32_t kNoJoin = 214;          // tables without a path between them
inline constexpr int32_t kNotIndexed = 215;      // qualify over an item without a keyword index
inline constexpr int32_t kBadWords = 216;        // qualify: malformed keyword expression
inline constexpr int32_t kNoConnection = 220;    // connection id not open in this session
inline constexpr int32_t kNoCursor = 221;        // cursor id not open in this session
inline constexpr int32_t kNoResult = 222;        // the cursor holds no result set yet
inline constexpr int32_t kTooManyCursors = 223;  // MaxCursors reached
inline constexpr int32_t kTooManyRows = 224;     // MaxResultRows reached
inline constexpr int32_t kTooManyConnections = 225;
inline constexpr int32_t kNoDatabase = 230;      // no such database, or a bad name
inline constexpr int32_t kPassword = 231;        // database password or user refused
inline constexpr int32_t kReadOnly = 232;        // a change on a connection without WRITE
inline constexpr int32_t kClass = 233;           // the set's class is above the password's
inline constexpr int32_t kInUse = 234;           // the database is open exclusively elsewhere
inline constexpr int32_t kBadOption = 240;       // an option word the call does not know
inline constexpr int32_t kFileRefused = 241;     // a host file name outside FilesDir
inline constexpr int32_t kFileError = 242;       // a host file could not be written or read
inline constexpr int32_t kBadInfoCode = 243;     // information code unknown
inline constexpr int32_t kTransactionActive = 250;
inline constexpr int32_t kNoTransaction = 251;
inline constexpr int32_t kUnknownExit = 260;     // external procedure not known
inline constexpr int32_t kBadRecord = 270;       // a record shorter than the columns need
inline constexpr int32_t kDatabase = 300;        // refused by the database: detail holds its condition
inline constexpr int32_t kHostError = 888;       // host fault: detail 888, secondary its kind

// The text of a status code; position (when not 0) is named in it.
std::string text(int32_t code, uint32_t detail, uint32_t position);

}  // namespace razud::host::relational::status
