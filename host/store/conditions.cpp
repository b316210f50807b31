/*
 * Turns a condition word into the English text for the status area. One switch does the work: most
 * conditions map to a fixed sentence, while host errors and storage errors also look at the
 * secondary word to say which failure it was. Nothing is stored and no case falls through to
 * another, so the function can be called at any time, with any pair of values.
 */
#include "host/store/conditions.h"

#include <sqlite3.h>

namespace razud::host::store {

using namespace wire::cond;

std::string conditionText(int16_t condition, uint16_t secondary) {
  switch (condition) {
    case kOk:
      return "Successful execution";
    case kBeginOfFile:
      return "Beginning of file";
    case kEndOfFile:
      return "End of file";
    case kBeyondSet:
      return "Directed read beyond the end of the set";
    case kEmptyEntry:
      return "Directed read of an empty entry";
    case kBeginOfChain:
      return "Beginning of chain";
    case kEndOfChain:
      return "End of chain";
    case kSetFull:
      return "Data set full";
    case kNoEntry:
      return "No such entry";
    case kLockRefused:
      return "Lock not granted: held by another session";
    case kLockTimeout:
      return "Lock wait timed out";
    case kKeyChange:
      return "Update of a key or search item is not allowed";
    case kNoCoveringLock:
      return "No covering lock is held for this change";
    case kDuplicateKey:
      return "Duplicate key value in a master set";
    case kHasDetails:
      return "Master entry still has detail entries";
    case kTransactionActive:
      return "A transaction is already active";
    case kNoTransaction:
      return "No transaction is active";
    case kNoMaster:
      return "No master entry for the detail's search item value";
    case kLogonRequired:
      return "Logon required";
    case kBadRequest:
      return "Bad request";
    case kNoDatabase:
      return "No such database or base identifier";
    case kInUse:
      return "Database is open in an incompatible mode by another session";
    case kReadOnly:
      return "Change not allowed in this open mode";
    case kPassword:
      return "Password refused, or the set is not accessible with this password";
    case kAutomaticMaster:
      return "Not allowed on an automatic master set";
    case kBadMode:
      return "Mode not supported by this call";
    case kBadItem:
      return "No such item or bad item list";
    case kBadSet:
      return "No such data set";
    case kUnknownCommand:
      return "Unknown database command";
    case kFileRefused:
      return "File name refused";
    case kUnknownUserExit:
      return "Unknown user exit";
    case kHostError:
      // Each branch of this inner switch returns, the default included, so control cannot run on
      // into the storage error case below. A new host error without its own case still shows its
      // number.
      switch (secondary) {
        case kHostFileError:
          return "Host error: file could not be read or written";
        case kHostSchemaError:
          return "Host error: the database schema is damaged";
        case kHostReplyTooLong:
          return "Host error: the reply would be too long";
        case kHostSessionLocksFull:
          return "Host error: the session holds as many locks as it may";
        case kHostLocksFull:
          return "Host error: the host holds as many locks as it may";
        case kHostStoreUnavailable:
          return "Host error: the database store is unavailable (try again later)";
        case kHostStoreNotRelational:
          return "Host error: relational calls are not served by the PostgreSQL store";
        default:
          return "Host error " + std::to_string(secondary);
      }
    case kStorageError:
      // Here the secondary word is an SQLite result code. sqlite3_errstr needs no open connection,
      // so the text is available even when opening the database failed: 5 gives "Storage engine
      // error 5: database is locked".
      return "Storage engine error " + std::to_string(secondary) + ": " + sqlite3_errstr(secondary);
    default:
      // A condition without a case keeps its signed number in the text, so a word added to the
      // wire but not here can still be identified.
      return "Unknown condition " + std::to_string(condition);
  }
}

}  // namespace razud::host::store
