/*
 * Holds the fixed list of operations and answers lookups into it by API id or by wire code.
 * readSpySettings copies the flags from the settings file into the rows, and GetSpyFlag and the
 * two find functions read them from the same rows, so a changed flag shows at the next lookup. The
 * lookups go through an index of row numbers built on first use, with a scan of the rows for
 * values the index does not cover. The spy file name and mode are kept beside the table as
 * process-wide state. Until settings are read, the flags are 0 and the file name is empty.
 */
#include "core/api_table.h"

#include <array>
#include <cstring>

#include "platform/filesystem.h"
#include "platform/profile.h"
#include "wire/codes.h"

namespace razud::core {
namespace {

// Name, API id, spy flag, checkbox, wire code, page; in the order the spy dialog and the
// settings file list them.
ApiEntry table[] = {
    {"na_CheckLink", wire::kApiNaCheckLink, 0, 6004, 0, 2003},
    {"na_CheckServer", wire::kApiNaCheckServer, 0, 6002, 0, 2003},
    {"na_CloseLink", wire::kApiNaCloseLink, 0, 4001, 0, 2003},
    {"na_CloseServer", wire::kApiNaCloseServer, 0, 4002, 0, 2003},
    {"na_CopyFile", wire::kApiNaCopyFile, 0, 4003, 0, 2003},
    {"na_GetServerMsg", wire::kApiNaGetServerMsg, 0, 6005, 0, 2003},
    {"na_OpenLink", wire::kApiNaOpenLink, 0, 4004, 0, 2003},
    {"na_OpenServer", wire::kApiNaOpenServer, 0, 4005, 0, 2003},
    {"na_SendHostMsg", wire::kApiNaSendHostMsg, 0, 4006, 0, 2003},
    {"na_ShowFileForm", wire::kApiNaShowFileForm, 0, 4007, 0, 2003},
    {"na_ShowServerMsg", wire::kApiNaShowServerMsg, 0, 4008, 0, 2003},
    {"qeassignvalues", wire::kApiQeAssignValues, 0, 11018, wire::kWireQeAssignValues, 2009},
    {"qebegin", wire::kApiQeBegin, 0, 11031, wire::kWireQeBegin, 2009},
    {"qebind", wire::kApiQeBind, 0, 11023, wire::kWireQeBind, 2009},
    {"qe_CalcByteLengths", wire::kApiQeCalcByteLengths, 0, 0, wire::kWireQeCalcByteLengths, 0},
    {"qeclosecursor", wire::kApiQeCloseCursor, 0, 11001, wire::kWireQeCloseCursor, 2009},
    {"qecommand", wire::kApiQeCommand, 0, 11020, wire::kWireQeCommand, 2009},
    {"qecommit", wire::kApiQeCommit, 0, 11032, wire::kWireQeCommit, 2009},
    {"qeconnect", wire::kApiQeConnect, 0, 11002, wire::kWireQeConnect, 2009},
    {"qedelete", wire::kApiQeDelete, 0, 11003, wire::kWireQeDelete, 2009},
    {"qedeleteindex", wire::kApiQeDeleteIndex, 0, 11030, wire::kWireQeDeleteIndex, 2009},
    {"qedeletewhere", wire::kApiQeDeleteWhere, 0, 22034, wire::kWireQeDeleteWhere, 2009},
    {"qedescribe", wire::kApiQeDescribe, 0, 11024, wire::kWireQeDescribe, 2009},
    {"qedisconnect", wire::kApiQeDisconnect, 0, 11004, wire::kWireQeDisconnect, 2009},
    {"qe_Disconnect", wire::kApiQeDisconnectAll, 0, 0, 0, 0},
    {"qeerror", wire::kApiQeError, 0, 11005, wire::kWireQeError, 2009},
    {"qeexport", wire::kApiQeExport, 0, 11006, wire::kWireQeExport, 2009},
    {"qeexternal", wire::kApiQeExternal, 0, 11021, wire::kWireQeExternal, 2009},
    {"qefetch", wire::kApiQeFetch, 0, 11007, wire::kWireQeFetch, 2009},
    {"qefetchkeys", wire::kApiQeFetchKeys, 0, 11008, wire::kWireQeFetchKeys, 2009},
    {"qeform", wire::kApiQeForm, 0, 11017, wire::kWireQeForm, 2009},
    {"qe_GetDBRec", wire::kApiQeGetDBRec, 0, 0, wire::kWireQeGetDBRec, 0},
    {"qe_GetDBSetTVN", wire::kApiQeGetDBSetTVN, 0, 0, wire::kWireQeGetDBSetTVN, 0},
    {"qe_GetDomainKeys", wire::kApiQeGetDomainKeys, 0, 0, wire::kWireQeGetDomainKeys, 0},
    {"qegetinfo", wire::kApiQeGetInfo, 0, 11019, wire::kWireQeGetInfo, 2009},
    {"qe_GetTables", wire::kApiQeGetTables, 0, 0, wire::kWireQeGetTables, 0},
    {"qe_GetTableColumns", wire::kApiQeGetTableColumns, 0, 0, wire::kWireQeGetTableColumns, 0},
    {"qeinsert", wire::kApiQeInsert, 0, 11009, wire::kWireQeInsert, 2009},
    {"qeinsertindex", wire::kApiQeInsertIndex, 0, 11028, wire::kWireQeInsertIndex, 2009},
    {"qejoin", wire::kApiQeJoin, 0, 11010, wire::kWireQeJoin, 2009},
    {"qelist", wire::kApiQeList, 0, 11015, wire::kWireQeList, 2009},
    {"qeopencursor", wire::kApiQeOpenCursor, 0, 11011, wire::kWireQeOpenCursor, 2009},
    {"qequalify", wire::kApiQeQualify, 0, 11012, wire::kWireQeQualify, 2009},
    {"qerollback", wire::kApiQeRollback, 0, 11022, wire::kWireQeRollback, 2009},
    {"qesavepoint", wire::kApiQeSavepoint, 0, 11033, wire::kWireQeSavepoint, 2009},
    {"qeselect", wire::kApiQeSelect, 0, 11013, wire::kWireQeSelect, 2009},
    {"qeupdate", wire::kApiQeUpdate, 0, 11014, wire::kWireQeUpdate, 2009},
    {"qeupdateindex", wire::kApiQeUpdateIndex, 0, 11027, wire::kWireQeUpdateIndex, 2009},
    {"qeupdatewhere", wire::kApiQeUpdateWhere, 0, 11026, wire::kWireQeUpdateWhere, 2009},
    {"qeversion", wire::kApiQeVersion, 0, 11025, wire::kWireQeVersion, 2009},
    {"ra_BeginDBTrans", wire::kApiBeginDBTrans, 0, 5031, wire::kWireBeginDBTrans, 2004},
    {"ra_CalcTVNSet", wire::kApiCalcTVNSet, 0, 5001, wire::kWireCalcTVNSet, 2004},
    {"ra_CheckUser", wire::kApiCheckUser, 0, 6006, wire::kWireCheckUser, 2004},
    {"ra_CloseDB", wire::kApiCloseDB, 0, 5002, wire::kWireCloseDB, 2004},
    {"ra_DeleteDBRec", wire::kApiDeleteDBRec, 0, 5003, wire::kWireDeleteDBRec, 2004},
    {"ra_EndDBTrans", wire::kApiEndDBTrans, 0, 5032, wire::kWireEndDBTrans, 2004},
    {"ra_ExecDBCmd", wire::kApiExecDBCmd, 0, 5004, wire::kWireExecDBCmd, 2004},
    {"ra_FindDBSet", wire::kApiFindDBSet, 0, 5005, wire::kWireFindDBSet, 2004},
    {"ra_FindTVNSet", wire::kApiFindTVNSet, 0, 5006, wire::kWireFindTVNSet, 2004},
    {"ra_GetDBInfo", wire::kApiGetDBInfo, 0, 5011, wire::kWireGetDBInfo, 2004},
    {"ra_GetDBMsg", wire::kApiGetDBMsg, 0, 5007, wire::kWireGetDBMsg, 2004},
    {"ra_GetDBRec", wire::kApiGetDBRec, 0, 5008, wire::kWireGetDBRec, 2004},
    {"ra_GetDBSet", wire::kApiGetDBSet, 0, 5009, wire::kWireGetDBSet, 2004},
    {"ra_GetDBSetTVN", wire::kApiGetDBSetTVN, 0, 5010, wire::kWireGetDBSetTVN, 2004},
    {"ra_GetDomainKeys", wire::kApiGetDomainKeys, 0, 5012, wire::kWireGetDomainKeys, 2004},
    {"ra_GetTVNInfo", wire::kApiGetTVNInfo, 0, 5013, wire::kWireGetTVNInfo, 2004},
    {"ra_GetTVNDBKey", wire::kApiGetTVNDBKey, 0, 5014, wire::kWireGetTVNDBKey, 2004},
    {"ra_GetTVNWord", wire::kApiGetTVNWord, 0, 5015, wire::kWireGetTVNWord, 2004},
    {"ra_GetTableColumns", wire::kApiGetTableColumns, 0, 5016, wire::kWireGetTableColumns, 2004},
    {"ra_GetTables", wire::kApiGetTables, 0, 5017, wire::kWireGetTables, 2004},
    {"ra_LockDB", wire::kApiLockDB, 0, 5018, wire::kWireLockDB, 2004},
    {"ra_LogControl", wire::kApiLogControl, 0, 5019, wire::kWireLogControl, 2004},
    {"ra_LogIndexChanges", wire::kApiLogIndexChanges, 0, 5020, wire::kWireLogIndexChanges, 2004},
    {"ra_LogTransEvent", wire::kApiLogTransEvent, 0, 5021, wire::kWireLogTransEvent, 2004},
    {"ra_OpenDB", wire::kApiOpenDB, 0, 5024, wire::kWireOpenDB, 2004},
    {"ra_OpenTransLog", wire::kApiOpenTransLog, 0, 5025, wire::kWireOpenTransLog, 2004},
    {"ra_OutputTVNKey", wire::kApiOutputTVNKey, 0, 5026, wire::kWireOutputTVNKey, 2004},
    {"ra_PutDBRec", wire::kApiPutDBRec, 0, 5027, wire::kWirePutDBRec, 2004},
    {"ra_SetHostParm", wire::kApiSetHostParm, 0, 5028, wire::kWireSetHostParm, 2004},
    {"ra_UnlockDB", wire::kApiUnlockDB, 0, 5029, wire::kWireUnlockDB, 2004},
    {"ra_UpdateDBRec", wire::kApiUpdateDBRec, 0, 5030, wire::kWireUpdateDBRec, 2004},
    {"ra_UserExit", wire::kApiUserExit, 0, 5033, 0, 2004},
    {"ConvertNumeric", wire::kApiConvertNumeric, 0, 6001, 0, 2006},
    {"DataCompression", wire::kApiDataCompression, 0, 6003, 0, 2010},
    {"PacketDriver", wire::kApiPacketDriver, 0, 8003, 0, 2010},
    {"TimeComms", wire::kApiTimeComms, 0, 8001, 0, 2010},
    {"MonitorComms", wire::kApiMonitorComms, 0, 8004, 0, 2010},
    {"dqCloseDataSource", wire::kApiDqCloseDataSource, 0, 7003, 0, 2005},
    {"dqEditDSInfo", wire::kApiDqEditDSInfo, 0, 7017, 0, 2005},
    {"dqExplainStatus", wire::kApiDqExplainStatus, 0, 7009, 0, 2005},
    {"dqFetchKeys", wire::kApiDqFetchKeys, 0, 7020, 0, 2005},
    {"dqFetchViaIndex", wire::kApiDqFetchViaIndex, 0, 7012, 0, 2005},
    {"dqFetchViaKey", wire::kApiDqFetchViaKey, 0, 7019, 0, 2005},
    {"dqFetchViaSQL", wire::kApiDqFetchViaSQL, 0, 7013, 0, 2005},
    {"dqGetDSCount", wire::kApiDqGetDSCount, 0, 7015, 0, 2005},
    {"dqGetDSInfo", wire::kApiDqGetDSInfo, 0, 7016, 0, 2005},
    {"dq_GetItemCount", wire::kApiDqGetItemCount, 0, 7006, 0, 2005},
    {"dq_GetItemInfo", wire::kApiDqGetItemInfo, 0, 7008, 0, 2005},
    {"dqGetTableCount", wire::kApiDqGetTableCount, 0, 7005, 0, 2005},
    {"dqGetTableInfo", wire::kApiDqGetTableInfo, 0, 7010, 0, 2005},
    {"dq_LoadTableInfo", wire::kApiDqLoadTableInfo, 0, 7007, 0, 2005},
    {"dqOpenDataSource", wire::kApiDqOpenDataSource, 0, 7004, 0, 2005},
    {"dqQueryViaIndex", wire::kApiDqQueryViaIndex, 0, 7002, 0, 2005},
    {"dqQueryViaSQL", wire::kApiDqQueryViaSQL, 0, 7014, 0, 2005},
    {"dqRegister", wire::kApiDqRegister, 0, 7011, 0, 2005},
    {"dqSaveIndexQuery", wire::kApiDqSaveIndexQuery, 0, 7018, 0, 2005},
    {"dqUnregister", wire::kApiDqUnregister, 0, 7001, 0, 2005},
    {"dqsCommand", wire::kApiDqsCommand, 0, 13000, 0, 2011},
    {"dqsExplainStatus", wire::kApiDqsExplainStatus, 0, 13010, 0, 2011},
    {"dqsRegister", wire::kApiDqsRegister, 0, 13020, 0, 2011},
    {"dqsUnregister", wire::kApiDqsUnregister, 0, 13030, 0, 2011},
};

const ApiEntry kUnknownId{"???", 0, 0, 0, 0, 0};
const ApiEntry kUnknownCode{"Unknown", 0, 0, 0, 0, 0};

// The string is allocated on first use and never freed, so it has no destructor run at exit and
// stays usable by code that runs during shutdown. Being built on demand, it also does not depend
// on the order in which static objects are initialized.
std::string& fileSpec() {
  static std::string* s = new std::string();
  return *s;
}
uint16_t fileMode = 0;

}  // namespace

// The span gives write access to the live rows. A caller may change a spy flag through it, but ids
// and wire codes must stay as they are once the index has been built, since the index is not
// rebuilt.
std::span<ApiEntry> apiTable() { return std::span<ApiEntry>(table); }

// The destination is settled first, then the flags. Calling this again replaces the file name and
// mode, while flags change only for rows that have a value in the file.
void readSpySettings(const std::string& iniPath) {
  char buf[64];
  // buf has room for 63 characters and the terminator, so a longer FileSpec cannot be held whole.
  platform::getProfileString("Debug", "FileSpec", "", buf, sizeof buf, iniPath.c_str());
  fileSpec() = buf;
  fileMode = static_cast<uint16_t>(platform::getProfileInt("Debug", "FileMode", 0, iniPath.c_str()));
  // Any nonzero mode asks for the removal, and it happens at each read of the settings, not just
  // the first. The name is tested too, so that removeFile is not called without one.
  if (fileMode != 0 && !fileSpec().empty()) platform::removeFile(fileSpec());
  // One read of the file for all rows rather than one per row.
  std::string text;
  platform::readWholeFile(iniPath, &text);
  platform::ProfileDocument doc = platform::ProfileDocument::parse(text);
  for (ApiEntry& e : table) {
    auto v = doc.find("Debug", e.name);
    // A missing or empty value leaves the flag as it was rather than setting it to 0. Otherwise
    // the number is cut to its low 16 bits to fit the field.
    if (v && !v->empty()) e.spyFlag = static_cast<uint16_t>(platform::leadingInteger(*v));
  }
}

// The reference is to the live string, so a caller that keeps it sees later changes. Copy it to
// hold on to the present name.
const std::string& spyFileSpec() { return fileSpec(); }
uint16_t spyFileMode() { return fileMode; }

// Changes the values in memory only: it writes nothing to the settings file and, unlike
// readSpySettings, does not remove the spy file.
void setSpyDestination(const std::string& spec, uint16_t mode) {
  fileSpec() = spec;
  fileMode = mode;
}

}  // namespace razud::core

using razud::core::ApiEntry;

namespace {

// Every call looks up its row by API id (the spy flag) and the exchange by wire code: both go
// through a direct index built once, instead of a scan of the table's rows. Ids and codes are
// below kIndexSize; a larger one is looked up by a scan, and the first row of an id wins as the
// scan would have it.
constexpr size_t kIndexSize = 8192;
// Row numbers are stored in one byte, and 255 is set aside to mean that no row has the value. That
// leaves 0 to 254 for real rows.
constexpr uint8_t kNoRow = 0xFF;

// Each array is indexed by the id or code itself and holds a row number, at a cost of 8192 bytes
// per array. Since it holds positions and not copies of rows, it does not go stale when spy flags
// change.
struct RowIndex {
  std::array<uint8_t, kIndexSize> byId;
  std::array<uint8_t, kIndexSize> byCode;
  RowIndex() {
    byId.fill(kNoRow);
    byCode.fill(kNoRow);
    std::span<ApiEntry> rows = razud::core::apiTable();
    // Going from the last row to the first lets the lowest row overwrite the others: if rows 3 and
    // 7 shared an id, 7 would be stored first and then replaced by 3. The test comes before the
    // decrement, so row 0 is handled and the unsigned i ends the loop without being used after it
    // wraps.
    for (size_t i = rows.size(); i-- > 0;) {
      // A row number of 255 or more would be cut to a byte and could name a wrong row or look like
      // kNoRow, so such rows are left out.
      if (i >= kNoRow) continue;
      if (rows[i].apiId < kIndexSize) byId[rows[i].apiId] = static_cast<uint8_t>(i);
      // Code 0 is shared by all operations that send no message of their own, so it identifies no
      // single row and is not indexed.
      if (rows[i].wireCode != 0 && rows[i].wireCode < kIndexSize)
        byCode[rows[i].wireCode] = static_cast<uint8_t>(i);
    }
  }
};

// The local static is built at the first call, and the language makes that construction happen
// once even if several threads arrive together.
const RowIndex& rowIndex() {
  static const RowIndex index;
  return index;
}

// Gives null for an unknown id, and each caller turns that into its own default. The pointer
// refers to the table itself and stays valid for the life of the process.
ApiEntry* rowById(uint16_t apiId) {
  std::span<ApiEntry> rows = razud::core::apiTable();
  // The index is used only when it can hold every row, because then kNoRow proves that the id is
  // absent. If the table grows to 255 rows or more, lookups fall back to the scan: slower, but
  // still complete.
  if (apiId < kIndexSize && rows.size() < kNoRow) {
    uint8_t i = rowIndex().byId[apiId];
    return i == kNoRow ? nullptr : &rows[i];
  }
  for (ApiEntry& e : rows)
    if (e.apiId == apiId) return &e;
  return nullptr;
}

}  // namespace

// A result of 0 can mean either that the flag is off or that the id is unknown; use FindSpyEntry
// to tell them apart.
uint16_t GetSpyFlag(uint16_t apiId) {
  const ApiEntry* e = rowById(apiId);
  return e != nullptr ? e->spyFlag : 0;
}

const ApiEntry* FindSpyEntry(uint16_t apiId) {
  const ApiEntry* e = rowById(apiId);
  return e != nullptr ? e : &razud::core::kUnknownId;
}

const ApiEntry* FindSpyEntryByCode(uint16_t wireCode) {
  std::span<ApiEntry> rows = razud::core::apiTable();
  // Code 0 fails this test and goes to the scan, which returns the first row whose wire code is 0,
  // here na_CheckLink, and not the "Unknown" entry. Codes of 8192 and above are scanned for as
  // well.
  if (wireCode != 0 && wireCode < kIndexSize && rows.size() < kNoRow) {
    uint8_t i = rowIndex().byCode[wireCode];
    return i == kNoRow ? &razud::core::kUnknownCode : &rows[i];
  }
  for (const ApiEntry& e : rows)
    if (e.wireCode == wireCode) return &e;
  return &razud::core::kUnknownCode;
}
