// Opening a data source (the server and database through the database calls, or a relational
// connection with its two cursors) with its table list, and closing it again.
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "dataquery/family.h"
#include "dataquery/source_file.h"
#include "platform/profile.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "razud32/relational.h"
#include "relational/internal_calls.h"
#include "wire/byte_codec.h"

namespace razud::dataquery {
namespace {

// closeSource asks for this keyword by its position, 0.
constexpr OptionKeyword kCloseKeywords[] = {{"IGNERR", 1, 0}};
constexpr size_t kNameMax = kSourceNameSize - 1;

// The writes go through a volatile pointer because ordinary stores to memory that is not read
// again may be optimized away, which would leave the password in place.
void wipe(char* text, size_t n) {
  volatile char* p = text;
  for (size_t i = 0; i < n; ++i) p[i] = '\0';
}

// The steps of the open after the slot was taken. *mustClose tells the failure path to run
// the close on the slot.
uint32_t openSlot(Registration& r, size_t index, const char* name, bool* mustClose) {
  Slot& slot = r.slots[index];
  const char* file = r.path;
  char dictionary[kRegisterValueMax + 1];
  char server[kRegisterValueMax + 1];
  char protocol[kProtocolMax + 1];
  char type[kOpenTypeMax + 1];
  // The settings form a chain: the data source names its dictionary, and the dictionary names its
  // server. A break in it gives the code of the link that is missing: 2018, 2019 or 2020. The
  // limits passed leave out the terminator, hence the + 1 in the buffer sizes.
  if (readSourceValue(file, "DataSource", name, "Dictionary", dictionary, kRegisterValueMax) == 0) {
    return dq::kNoDictionary;
  }
  if (readSourceValue(file, "Dictionary", dictionary, "Server", server, kRegisterValueMax) == 0) {
    return dq::kNoServer;
  }
  if (readSourceValue(file, "Server", server, "Protocol", protocol, kProtocolMax) == 0) {
    return dq::kNoProtocol;
  }
  if (!equalNoCase(protocol, "TCPSockets")) return dq::kNotTcpSockets;
  slot.server = RzServerDescription{};
  slot.server.protocol = RZ_PROTOCOL_TCP;
  if (readSourceValue(file, "Server", server, "Host", slot.server.host, kHostMax) == 0 ||
      readSourceValue(file, "Server", server, "Port", slot.server.port, kPortMax) == 0) {
    return dq::kNoHostOrPort;
  }
  readSourceValue(file, "Dictionary", dictionary, "Type", type, kOpenTypeMax);
  const int t = typeFromName(type);
  if (t < 0) return dq::kBadType;
  Database& db = slot.db;
  db.type = static_cast<uint16_t>(t);
  lastStatus().type = db.type;

  if (db.type == kQuennetics) {
    RelationalAccess& a = db.relational;
    readSourceValue(file, "Dictionary", dictionary, "FileSpec", a.fileSpec, kRelationalFileSpecMax);
    // "RemoteEnv=" takes 10 characters and a name at most 65, which with the terminator makes 76
    // of the 82 bytes.
    char options[16 + kSourceNameSize];
    std::snprintf(options, sizeof options, "RemoteEnv=%s", name);
    *mustClose = true;
    // Empty user and password: the dictionary section gives them.
    int32_t rc =
        static_cast<int32_t>(qeconnect(file, options, &db.qeStatus, "", "", &a.connection));
    // The first failure stops the sequence and is what gets reported. *mustClose is already set,
    // so openSource closes whatever part of the connection and cursors exists.
    if (rc == 0) {
      rc =
          static_cast<int32_t>(qeopencursor(a.connection, "IABASEID", &db.qeStatus, &a.baseCursor));
      if (rc == 0) {
        // Must be read now, since opening the second cursor reuses the status block. The table
        // list request below needs it.
        a.baseId = static_cast<uint16_t>(db.qeStatus.baseId);
        rc = static_cast<int32_t>(qeopencursor(a.connection, "", &db.qeStatus, &a.queryCursor));
      }
    }
    if (uint32_t mapped = recordRelationalStatus(slot, rc)) return mapped;
  } else {
    TurboAccess& a = db.turbo;
    a.baseName[0] = ' ';
    a.baseName[1] = ' ';
    size_t specLength =
        readSourceValue(file, "Dictionary", dictionary, "FileSpec", a.baseName + 2, kFileSpecMax);
    size_t passwordLength =
        readSourceValue(file, "Dictionary", dictionary, "Password", a.password, kPasswordMax);
    if (specLength == 0 || passwordLength == 0) return dq::kNoFileSpecOrPassword;
    // The order matters: the ";" is plain text and is added after the unscrambling. For a password
    // of 128 characters the bound is 131 - 128 - 1 = 2, enough for the one character, and strncat
    // adds the zero.
    relational::scramblePassword(relational::ScrambleDirection::kUnscramble, a.password,
                                 sizeof a.password);
    std::strncat(a.password, ";", sizeof a.password - std::strlen(a.password) - 1);
    char access[kAccessOptionsMax + 1];
    readSourceValue(file, "Dictionary", dictionary, "AccessOptions", access, kAccessOptionsMax);
    a.openMode = openModeOf(access);
    // No server is open on this path and *mustClose is still false, so the password is wiped here
    // and nothing has to be closed.
    if (uint32_t rc = na_OpenServer(&slot.server, &slot.link)) {
      wipe(a.password, sizeof a.password);
      return rc;
    }
    slot.link.number = 0;
    // Kept apart from db.open: if the database open fails next, closeSource still finds a server
    // to close.
    slot.serverOpened = 1;
    *mustClose = true;
    uint32_t rc = ra_OpenDBx(&slot.link, a.baseName, a.password, &a.openMode, db.status, "");
    // Nothing needs the password after the open: it does not stay in memory in the clear.
    wipe(a.password, sizeof a.password);
    if (uint32_t recorded = recordDatabaseStatus(slot, rc)) return recorded;
  }

  // Set before the table list is fetched, because closeSource closes the database or connection
  // only when this is set. A failure below then undoes the whole open.
  db.open = 1;
  // The nothrow form matters: an exception would leave openSource without its cleanup, with the
  // slot in use and the host connection open. The trailing parentheses zero the block.
  db.catalogue.reset(new (std::nothrow) uint8_t[block::kSize]());
  if (!db.catalogue) return dq::kNoMemory;
  uint8_t* b = db.catalogue.get();
  // The calls copy no more entries than the capacity they are given: the list goes straight
  // into the block, and a host that sends more fails the open with 43.
  uint16_t count = block::kCapacity;
  uint32_t result = 0;
  if (db.type == kQuennetics) {
    int32_t rc = qe_GetTables(db.relational.connection, db.relational.baseId, &db.qeStatus, 0,
                              &count, b + block::kTables);
    result = recordRelationalStatus(slot, rc);
  } else {
    const int16_t zero = 0;
    uint32_t rc =
        ra_GetTables(&slot.link, db.turbo.baseName, &zero, db.status, &count, b + block::kTables);
    result = recordDatabaseStatus(slot, rc);
  }
  assert(result != 0 || count <= block::kCapacity);
  storeLe16(b + block::kTableCount, result == 0 ? count : 0);
  storeLe16(b + block::kTablePosition, 0);
  return result;
}

uint32_t openSource(uint32_t registrationHandle, const char* name, uint16_t* handle) {
  recordOperation(kOpOpen);
  if (name == nullptr || handle == nullptr) return 57;
  *handle = kNoHandle;
  Registration* r = nullptr;
  if (uint32_t rc = checkRegistration(registrationHandle, &r)) return rc;
  // The first free slot is taken, and its index becomes the caller's handle.
  size_t index = 0;
  while (index < kSlotCount && r->slots[index].inUse != 0) ++index;
  if (index == kSlotCount) return dq::kNoFreeSlot;
  // The slot keeps 65 characters: a longer name cannot be the one the file defines for it.
  if (::strnlen(name, kNameMax + 1) > kNameMax) return dq::kNoDictionary;
  Slot& slot = r->slots[index];
  // Set before anything is opened, because the close on the failure path goes through
  // checkDataSource, which refuses a slot that is not in use.
  slot.inUse = 1;
  // Removes what an earlier source left in the slot. The zeros matter to closeSource, which closes
  // a server, cursor or connection only when its field is nonzero.
  slot.serverOpened = 0;
  slot.db.open = 0;
  slot.db.catalogue.reset();
  slot.db.relational = RelationalAccess{};
  slot.db.turbo = TurboAccess{};
  slot.db.lastHitCount = 0;
  slot.link = RzLink{};
  copyText(slot.name, sizeof slot.name, name);

  bool mustClose = false;
  uint32_t rc = openSlot(*r, index, slot.name, &mustClose);
  if (rc == 0) {
    *handle = static_cast<uint16_t>(index);
    return 0;
  }
  if (mustClose) {
    // A relational connection is closed with its cursors even when a cursor failed to open.
    if (slot.db.type == kQuennetics && slot.db.relational.connection != 0) slot.db.open = 1;
    // IGNERR keeps the close from recording its own host status, so the last status and message
    // still describe the failed open. The close's result is dropped and rc is returned.
    dqCloseDataSource(static_cast<uint16_t>(registrationHandle), static_cast<uint32_t>(index),
                      "IGNERR");
  }
  slot.inUse = 0;
  slot.db.open = 0;
  slot.db.catalogue.reset();
  return rc;
}

uint32_t closeSource(uint32_t registrationHandle, uint32_t sourceHandle, const char* options) {
  recordOperation(kOpClose);
  Slot* slot = nullptr;
  if (uint32_t rc = checkDataSource(registrationHandle, sourceHandle, nullptr, &slot)) return rc;
  // Released before the host is asked, so a close that the host refuses still frees the slot.
  // Closing the same handle again gives 2003 until the slot is reused.
  slot->inUse = 0;
  Options parsed;
  if (parsed.parse(options, kCloseKeywords, 1) != 0) return 11;
  const bool ignoreErrors = parsed.has(0);
  Database& db = slot->db;
  uint32_t result = 0;
  if (db.open != 0) {
    lastStatus().type = db.type;
    if (db.type == kQuennetics) {
      RelationalAccess& a = db.relational;
      int32_t rc = 0;
      // The cursors belong to the connection, so they are closed before it. A zero handle was not
      // opened and is skipped, which lets a half-finished open be closed here too.
      if (a.queryCursor != 0)
        rc = static_cast<int32_t>(qeclosecursor(a.queryCursor, "", &db.qeStatus));
      if (a.baseCursor != 0)
        rc = static_cast<int32_t>(qeclosecursor(a.baseCursor, "", &db.qeStatus));
      if (a.connection != 0)
        rc = static_cast<int32_t>(qedisconnect(a.connection, "", &db.qeStatus));
      a.queryCursor = a.baseCursor = a.connection = 0;
      // IGNERR still returns the mapped code; what it leaves out is the recording in the
      // last-status memory.
      result = ignoreErrors ? mapRelationalResult(rc) : recordRelationalStatus(*slot, rc);
    } else {
      const int16_t mode = 1;
      result = ra_CloseDB(&slot->link, db.turbo.baseName, ";", &mode, db.status);
      if (!ignoreErrors) result = recordDatabaseStatus(*slot, result);
    }
    db.open = 0;
    db.catalogue.reset();
  }
  // Runs even when the database did not open. The server's code is returned only if the database
  // close gave 0.
  if (slot->serverOpened != 0 && db.type != kQuennetics) {
    int32_t reserved = 0;
    uint32_t rc = na_CloseServer(slot->link.index, &reserved);
    slot->serverOpened = 0;
    if (result == 0) result = rc;
  }
  return result;
}

}  // namespace
}  // namespace razud::dataquery

using namespace razud::dataquery;

// The unnamed pointer is ignored. On failure *source is kNoHandle, except after a 57, when it is
// not written.
RzStatus dqOpenDataSource(uint32_t registrationHandle, const char* name, void*, uint16_t* source) {
  return guarded([&] { return openSource(registrationHandle, name, source); });
}

RzStatus dqCloseDataSource(uint32_t registrationHandle, uint32_t source, const char* options) {
  return guarded([&] { return closeSource(registrationHandle, source, options); });
}
