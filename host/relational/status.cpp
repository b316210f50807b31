/*
 * Builds the sentence a client reads for a relational status code. A fixed table gives the base
 * text, and text() completes it with a condition number, a position or just a full stop. Entries
 * without a final full stop are the ones that may be extended, so the punctuation in the table
 * steers the result. A new code that carries a position needs both an entry without a full stop
 * and a place in the list inside text().
 */
#include "host/relational/status.h"

namespace razud::host::relational::status {

namespace {
// Returns a string literal, so the pointer stays valid for the whole run; nullptr marks a code
// outside the table, which text() replaces by a sentence with the number.
const char* baseText(int32_t code) {
  switch (code) {
    case kOk: return "Success.";
    case kLogonRequired: return "Logon required.";
    case kBadRequest: return "Bad request.";
    case kEndOfRows: return "No more rows.";
    case kNoCurrentRow: return "No current row: fetch a row first.";
    case kNoSuchRecord: return "No record has that key.";
    case kSyntax: return "Syntax error";
    case kTooDeep: return "Statement nested too deeply";
    case kTooLong: return "Statement too long";
    case kNoTable: return "No such table";
    case kNoColumn: return "No such column";
    case kWrongType: return "Value not of the column's type";
    case kAmbiguous: return "Column in more than one table";
    case kNoJoin: return "Tables cannot be joined";
    case kNotIndexed: return "Column has no keyword index.";
    case kBadWords: return "Malformed keyword expression.";
    case kNoConnection: return "No such relational connection.";
    case kNoCursor: return "No such cursor.";
    case kNoResult: return "The cursor has no result set: select first.";
    case kTooManyCursors: return "Too many cursors in this session (MaxCursors).";
    case kTooManyRows: return "Result sets of this session too large (MaxResultRows).";
    case kTooManyConnections: return "Too many relational connections in this session.";
    case kNoDatabase: return "No such database.";
    case kPassword: return "Password or user refused.";
    case kReadOnly: return "Connection is read only: connect with WRITE to change data.";
    case kClass: return "The password's class does not allow changes to this table.";
    case kInUse: return "Database is open exclusively elsewhere.";
    case kBadOption: return "Unknown option.";
    case kFileRefused: return "Host file name refused.";
    case kFileError: return "Host file could not be written or read.";
    case kBadInfoCode: return "Unknown information code.";
    case kTransactionActive: return "A transaction is already active.";
    case kNoTransaction: return "No transaction is active.";
    case kUnknownExit: return "Unknown external procedure.";
    case kBadRecord: return "Record length does not match the columns.";
    case kDatabase: return "Refused by the database";
    case kHostError: return "Host error";
    default: return nullptr;
  }
}
}  // namespace

std::string text(int32_t code, uint32_t detail, uint32_t position) {
  const char* base = baseText(code);
  std::string out = base ? base : "Unknown relational status " + std::to_string(code) + ".";
  if (code == kDatabase || code == kHostError) {
    // The unsigned detail is shown as signed, so 0xFFFFFFFE reads "(condition -2)". Position is
    // ignored for these two codes.
    out += " (condition " + std::to_string(static_cast<int32_t>(detail)) + ").";
  } else if (position != 0 && (code == kSyntax || code == kTooDeep || code == kTooLong ||
                               code == kNoTable || code == kNoColumn || code == kWrongType ||
                               code == kAmbiguous || code == kNoJoin)) {
    // Position 0 means none is known: kSyntax with position 7 gives "Syntax error at position 7.",
    // with 0 it falls through to "Syntax error.".
    out += " at position " + std::to_string(position) + ".";
  } else if (out.back() != '.') {
    // Reading back() needs a non-empty text, so no table entry may be "".
    out += ".";
  }
  return out;
}

}  // namespace razud::host::relational::status
