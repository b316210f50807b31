// The data query family's per-process state: the registration table with its data source
// slots, the last-status memory, the handle checks and the recording of host statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "razud32/common.h"
#include "razud32/dataquery.h"
#include "razud32/netaccess.h"
#include "razud32/relational.h"
#include "wire/status_area.h"

namespace razud::dataquery {

inline constexpr size_t kRegistrationCount = 10;
inline constexpr size_t kSlotCount = 10;
inline constexpr size_t kMaxSources = 64;
// The located data source file's full path. A path cut short would name another file, so the
// field takes any path the platform gives (the file name itself is at most 128 characters).
inline constexpr size_t kPathSize = 1024;
inline constexpr size_t kSourceNameSize = 66;
inline constexpr uint16_t kNoHandle = 0xFFFF;

// Operation codes recorded in the last-status memory.
enum Operation : uint16_t {
  kOpRegistrationCheck = 10,
  kOpDataSourceCheck = 20,
  kOpClose = 30,
  kOpFetchKeys = 35,
  kOpFetchViaIndex = 40,
  kOpFetchViaKey = 45,
  kOpColumnCount = 50,
  kOpColumnInfo = 60,
  kOpIndexCount = 70,
  kOpIndexInfo = 80,
  kOpTableCount = 90,
  kOpTableInfo = 100,
  kOpOpen = 110,
  kOpQuery = 120,
  kOpRegister = 130,
  kOpSave = 135,
  kOpUnregister = 140,
  kOpCircuitId = 150,
  kOpSourceCount = 160,
  kOpSourceInfo = 170,
};

// Codes of the family (include/razud32/dataquery.h names them for callers).
namespace dq {
inline constexpr uint32_t kNoFreeRegistration = 2001;
inline constexpr uint32_t kBadRegistration = 2002;
inline constexpr uint32_t kBadDataSource = 2003;
inline constexpr uint32_t kTooManySources = 2004;
inline constexpr uint32_t kNoHostOrPort = 2006;
inline constexpr uint32_t kBadTypeLoaded = 2007;
inline constexpr uint32_t kHostStatus = 2008;
inline constexpr uint32_t kNoFreeSlot = 2009;
inline constexpr uint32_t kNoSuchTable = 2012;
inline constexpr uint32_t kPositionBeyond = 2013;
inline constexpr uint32_t kNoMore = 2014;
inline constexpr uint32_t kNoFileSpecOrPassword = 2015;
inline constexpr uint32_t kNotTcpSockets = 2016;
inline constexpr uint32_t kBadType = 2017;
inline constexpr uint32_t kNoDictionary = 2018;
inline constexpr uint32_t kNoServer = 2019;
inline constexpr uint32_t kNoProtocol = 2020;
inline constexpr uint32_t kFreeFailed = 45;
inline constexpr uint32_t kNoMemory = 14;
}  // namespace dq

enum SourceType : uint16_t { kTurboImage = RZ_DQ_TURBOIMAGE, kQuennetics = RZ_DQ_QUENNETICS };

// The catalogue block: its fields' offsets (catalogue.cpp reads and writes them).
namespace block {
inline constexpr size_t kLoadedTable = 0;    // u16, 1-based, 0 or 0xFFFF: none
inline constexpr size_t kTableCount = 2;     // u16
inline constexpr size_t kTablePosition = 4;  // u16 enumeration position
inline constexpr size_t kTables = 6;         // 256 x 36-byte host table entries
inline constexpr size_t kTableEntrySize = 36;
inline constexpr size_t kPerTable = kTables + 256 * kTableEntrySize;  // 256 x 8 bytes
inline constexpr size_t kPerTableSize = 8;
inline constexpr size_t kColumns = kPerTable + 256 * kPerTableSize;  // 256 x 44
inline constexpr size_t kColumnEntrySize = 44;
inline constexpr size_t kKeys = kColumns + 256 * kColumnEntrySize;  // 256 x 80
inline constexpr size_t kKeyEntrySize = 80;
inline constexpr size_t kSize = kKeys + 256 * kKeyEntrySize;
inline constexpr uint16_t kCapacity = 256;
static_assert(kSize == 43014);
}  // namespace block

struct TurboAccess {
  char baseName[129];  // two blanks, then FileSpec: the base argument of the ra_ calls
  char password[131];  // the unscrambled password (128 characters) followed by ";", wiped
                       // once the database is open
  int16_t openMode;
};

struct RelationalAccess {
  char fileSpec[33];
  char savedQuery[33];  // host file of the last sorted save
  int32_t savedCount;
  int32_t connection;
  int32_t baseCursor;   // cursor "IABASEID"
  int32_t queryCursor;  // cursor with an empty name
  uint16_t baseId;
};

struct Database {
  uint32_t open = 0;
  uint16_t type = kTurboImage;
  TurboAccess turbo{};
  RelationalAccess relational{};
  int16_t status[wire::kStatusAreaSize / 2]{};  // status area of the last ra_ call
  RzQeStatus qeStatus{};                        // status block of the last relational call
  std::unique_ptr<uint8_t[]> catalogue;         // block::kSize bytes while open
  int32_t lastHitCount = 0;
  size_t lastFetchBytes = 0;  // bytes the last record or key fetch placed in its buffer
};

struct Slot {
  uint32_t inUse = 0;
  uint32_t serverOpened = 0;
  char name[kSourceNameSize]{};
  RzServerDescription server{};
  RzLink link{};  // with its second word 0: the circuit id
  Database db;
};

struct Registration {
  uint32_t inUse = 0;
  char path[kPathSize]{};
  std::unique_ptr<RzDqSourceInfo[]> list;  // kMaxSources entries
  uint16_t count = 0;
  uint16_t position = 0;
  Slot slots[kSlotCount];
};

struct LastStatus {
  uint16_t operation = 0;
  uint16_t type = kTurboImage;
  uint8_t dbStatus[wire::kStatusAreaSize]{};
  RzQeStatus qeStatus{};
  char dbMessage[256]{};
  uint16_t dbMessageLength = 0;
};

Registration& registration(size_t index);
LastStatus& lastStatus();
void recordOperation(uint16_t code);

// The handle checks: record their operation code; 0, 2002 or 2003.
uint32_t checkRegistration(uint32_t handle, Registration** out);
uint32_t checkDataSource(uint32_t registrationHandle, uint32_t sourceHandle, Registration** reg,
                         Slot** slot);

// Copies the slot's status area into the last database status and its message (fetched on
// the slot's link when the condition word is nonzero) into the last database message. Returns
// 2008 for a result of 0 with a nonzero condition word, else result.
uint32_t recordDatabaseStatus(Slot& slot, uint32_t result);
int16_t conditionWord(const int16_t* status);

// 0 stays 0, 17000-17999 lose 17000, any other value becomes 2008.
uint32_t mapRelationalResult(int32_t result);
// Maps result, copies the slot's status block into the last relational status; a mapped 0
// with a nonzero status code becomes 2008.
uint32_t recordRelationalStatus(Slot& slot, int32_t result);

// The link that carries the data source's calls: the slot's own (TurboIMAGE) or the
// relational connection's. 0, or the code of qe_ExtractCircuitId.
uint32_t sourceLink(Slot& slot, RzLink* link);

// A work area as large as any reply, for message texts and host file names.
inline constexpr size_t kReplyWorkSize = 65536;
extern uint8_t replyWork[kReplyWorkSize];

// Bytes that the last dqFetchViaIndex or dqFetchKeys of a data source placed in its buffer (0
// after a failed fetch, or when the handles name no open data source). For the search family,
// which fetches into work buffers and copies on only what its caller's buffer takes.
size_t fetchedBytes(uint32_t registrationHandle, uint32_t sourceHandle);

// Registers the family's unload step (dqUnregister with UNREGALL) once.
void registerCleanup();

// An option text parsed with ParseOptions from a copy of at most 255 characters.
struct OptionKeyword {
  const char* name;
  int32_t shortLength;
  int32_t valueRule;  // 0 none, 1 required
};

class Options {
 public:
  static constexpr size_t kMaxKeywords = 8;
  // 0 for a null or empty text or a text that parsed to at least one option; 11 otherwise.
  uint32_t parse(const char* text, const OptionKeyword* keywords, size_t count);
  bool has(size_t keyword) const;
  const char* value(size_t keyword) const;  // "" when absent

 private:
  char work_[256]{};
  struct Found {
    bool found = false;
    const char* value = nullptr;
  } found_[kMaxKeywords];
  size_t count_ = 0;
};

// Bounded copy that always terminates (size > 0): at most size - 1 characters.
void copyText(char* out, size_t size, const char* text);

// Runs fn, turning any exception into 14 so none reaches a C caller.
template <typename Fn>
uint32_t guarded(Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    return dq::kNoMemory;
  }
}

}  // namespace razud::dataquery
