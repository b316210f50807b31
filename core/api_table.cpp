#include "core/api_table.h"

#include <array>
#include <cstring>

#include "platform/filesystem.h"
#include "platform/profile.h"

namespace razud::core {
namespace {

// Name, API id, spy flag, checkbox, wire code, page; in the order the spy dialog and the
// settings file list them.
ApiEntry table[] = {
    {"na_CheckLink", 10, 0, 6004, 0, 2003},
    {"na_CheckServer", 20, 0, 6002, 0, 2003},
    {"na_CloseLink", 30, 0, 4001, 0, 2003},
    {"na_CloseServer", 40, 0, 4002, 0, 2003},
    {"na_CopyFile", 50, 0, 4003, 0, 2003},
    {"na_GetServerMsg", 55, 0, 6005, 0, 2003},
    {"na_OpenLink", 60, 0, 4004, 0, 2003},
    {"na_OpenServer", 70, 0, 4005, 0, 2003},
    {"na_SendHostMsg", 75, 0, 4006, 0, 2003},
    {"na_ShowFileForm", 80, 0, 4007, 0, 2003},
    {"na_ShowServerMsg", 90, 0, 4008, 0, 2003},
    {"qeassignvalues", 5160, 0, 11018, 4230, 2009},
    {"qebegin", 5310, 0, 11031, 4340, 2009},
    {"qebind", 5180, 0, 11023, 4260, 2009},
    {"qe_CalcByteLengths", 5210, 0, 0, 4280, 0},
    {"qeclosecursor", 5000, 0, 11001, 4000, 2009},
    {"qecommand", 5005, 0, 11020, 4005, 2009},
    {"qecommit", 5340, 0, 11032, 4370, 2009},
    {"qeconnect", 5010, 0, 11002, 4010, 2009},
    {"qedelete", 5020, 0, 11003, 4020, 2009},
    {"qedeleteindex", 5300, 0, 11030, 4023, 2009},
    {"qedeletewhere", 5025, 0, 22034, 4025, 2009},
    {"qedescribe", 5190, 0, 11024, 4270, 2009},
    {"qedisconnect", 5030, 0, 11004, 4030, 2009},
    {"qe_Disconnect", 5350, 0, 0, 0, 0},
    {"qeerror", 5040, 0, 11005, 4040, 2009},
    {"qeexport", 5050, 0, 11006, 4050, 2009},
    {"qeexternal", 5045, 0, 11021, 4055, 2009},
    {"qefetch", 5060, 0, 11007, 4060, 2009},
    {"qefetchkeys", 5070, 0, 11008, 4070, 2009},
    {"qeform", 5150, 0, 11017, 4220, 2009},
    {"qe_GetDBRec", 5260, 0, 0, 4330, 0},
    {"qe_GetDBSetTVN", 5220, 0, 0, 4320, 0},
    {"qe_GetDomainKeys", 5230, 0, 0, 4290, 0},
    {"qegetinfo", 5170, 0, 11019, 4240, 2009},
    {"qe_GetTables", 5240, 0, 0, 4300, 0},
    {"qe_GetTableColumns", 5250, 0, 0, 4310, 0},
    {"qeinsert", 5080, 0, 11009, 4080, 2009},
    {"qeinsertindex", 5280, 0, 11028, 4082, 2009},
    {"qejoin", 5090, 0, 11010, 4090, 2009},
    {"qelist", 5092, 0, 11015, 4200, 2009},
    {"qeopencursor", 5100, 0, 11011, 4100, 2009},
    {"qequalify", 5110, 0, 11012, 4110, 2009},
    {"qerollback", 5330, 0, 11022, 4360, 2009},
    {"qesavepoint", 5320, 0, 11033, 4350, 2009},
    {"qeselect", 5120, 0, 11013, 4120, 2009},
    {"qeupdate", 5130, 0, 11014, 4130, 2009},
    {"qeupdateindex", 5290, 0, 11027, 4132, 2009},
    {"qeupdatewhere", 5270, 0, 11026, 4134, 2009},
    {"qeversion", 5200, 0, 11025, 4250, 2009},
    {"ra_BeginDBTrans", 1005, 0, 5031, 1005, 2004},
    {"ra_CalcTVNSet", 1010, 0, 5001, 1010, 2004},
    {"ra_CheckUser", 1015, 0, 6006, 1015, 2004},
    {"ra_CloseDB", 1020, 0, 5002, 1020, 2004},
    {"ra_DeleteDBRec", 1030, 0, 5003, 1030, 2004},
    {"ra_EndDBTrans", 1035, 0, 5032, 1035, 2004},
    {"ra_ExecDBCmd", 1040, 0, 5004, 1990, 2004},
    {"ra_FindDBSet", 1050, 0, 5005, 1040, 2004},
    {"ra_FindTVNSet", 1060, 0, 5006, 1050, 2004},
    {"ra_GetDBInfo", 1110, 0, 5011, 1060, 2004},
    {"ra_GetDBMsg", 1070, 0, 5007, 1130, 2004},
    {"ra_GetDBRec", 1080, 0, 5008, 1070, 2004},
    {"ra_GetDBSet", 1090, 0, 5009, 1080, 2004},
    {"ra_GetDBSetTVN", 1100, 0, 5010, 1090, 2004},
    {"ra_GetDomainKeys", 1120, 0, 5012, 3000, 2004},
    {"ra_GetTVNInfo", 1130, 0, 5013, 1110, 2004},
    {"ra_GetTVNDBKey", 1140, 0, 5014, 1100, 2004},
    {"ra_GetTVNWord", 1150, 0, 5015, 1120, 2004},
    {"ra_GetTableColumns", 1160, 0, 5016, 3020, 2004},
    {"ra_GetTables", 1170, 0, 5017, 3010, 2004},
    {"ra_LockDB", 1180, 0, 5018, 1140, 2004},
    {"ra_LogControl", 1190, 0, 5019, 2000, 2004},
    {"ra_LogIndexChanges", 1200, 0, 5020, 2010, 2004},
    {"ra_LogTransEvent", 1210, 0, 5021, 2020, 2004},
    {"ra_OpenDB", 1240, 0, 5024, 1170, 2004},
    {"ra_OpenTransLog", 1250, 0, 5025, 2030, 2004},
    {"ra_OutputTVNKey", 1260, 0, 5026, 1180, 2004},
    {"ra_PutDBRec", 1270, 0, 5027, 1190, 2004},
    {"ra_SetHostParm", 1280, 0, 5028, 1200, 2004},
    {"ra_UnlockDB", 1290, 0, 5029, 1210, 2004},
    {"ra_UpdateDBRec", 1300, 0, 5030, 1220, 2004},
    {"ra_UserExit", 1310, 0, 5033, 0, 2004},
    {"ConvertNumeric", 2010, 0, 6001, 0, 2006},
    {"DataCompression", 2020, 0, 6003, 0, 2010},
    {"PacketDriver", 2030, 0, 8003, 0, 2010},
    {"TimeComms", 2040, 0, 8001, 0, 2010},
    {"MonitorComms", 2060, 0, 8004, 0, 2010},
    {"dqCloseDataSource", 4000, 0, 7003, 0, 2005},
    {"dqEditDSInfo", 4002, 0, 7017, 0, 2005},
    {"dqExplainStatus", 4010, 0, 7009, 0, 2005},
    {"dqFetchKeys", 4015, 0, 7020, 0, 2005},
    {"dqFetchViaIndex", 4020, 0, 7012, 0, 2005},
    {"dqFetchViaKey", 4025, 0, 7019, 0, 2005},
    {"dqFetchViaSQL", 4030, 0, 7013, 0, 2005},
    {"dqGetDSCount", 4032, 0, 7015, 0, 2005},
    {"dqGetDSInfo", 4034, 0, 7016, 0, 2005},
    {"dq_GetItemCount", 4040, 0, 7006, 0, 2005},
    {"dq_GetItemInfo", 4050, 0, 7008, 0, 2005},
    {"dqGetTableCount", 4060, 0, 7005, 0, 2005},
    {"dqGetTableInfo", 4070, 0, 7010, 0, 2005},
    {"dq_LoadTableInfo", 4080, 0, 7007, 0, 2005},
    {"dqOpenDataSource", 4090, 0, 7004, 0, 2005},
    {"dqQueryViaIndex", 4100, 0, 7002, 0, 2005},
    {"dqQueryViaSQL", 4110, 0, 7014, 0, 2005},
    {"dqRegister", 4120, 0, 7011, 0, 2005},
    {"dqSaveIndexQuery", 4125, 0, 7018, 0, 2005},
    {"dqUnregister", 4130, 0, 7001, 0, 2005},
    {"dqsCommand", 6010, 0, 13000, 0, 2011},
    {"dqsExplainStatus", 6020, 0, 13010, 0, 2011},
    {"dqsRegister", 6030, 0, 13020, 0, 2011},
    {"dqsUnregister", 6040, 0, 13030, 0, 2011},
};

const ApiEntry kUnknownId{"???", 0, 0, 0, 0, 0};
const ApiEntry kUnknownCode{"Unknown", 0, 0, 0, 0, 0};

std::string& fileSpec() {
  static std::string* s = new std::string();
  return *s;
}
uint16_t fileMode = 0;

}  // namespace

std::span<ApiEntry> apiTable() { return std::span<ApiEntry>(table); }

void readSpySettings(const std::string& iniPath) {
  char buf[64];
  platform::getProfileString("Debug", "FileSpec", "", buf, sizeof buf, iniPath.c_str());
  fileSpec() = buf;
  fileMode = static_cast<uint16_t>(platform::getProfileInt("Debug", "FileMode", 0, iniPath.c_str()));
  if (fileMode != 0 && !fileSpec().empty()) platform::removeFile(fileSpec());
  // One read of the file for all rows rather than one per row.
  std::string text;
  platform::readWholeFile(iniPath, &text);
  platform::ProfileDocument doc = platform::ProfileDocument::parse(text);
  for (ApiEntry& e : table) {
    auto v = doc.find("Debug", e.name);
    if (v && !v->empty()) e.spyFlag = static_cast<uint16_t>(platform::leadingInteger(*v));
  }
}

const std::string& spyFileSpec() { return fileSpec(); }
uint16_t spyFileMode() { return fileMode; }

}  // namespace razud::core

using razud::core::ApiEntry;

uint16_t GetSpyFlag(uint16_t apiId) {
  for (const ApiEntry& e : razud::core::apiTable())
    if (e.apiId == apiId) return e.spyFlag;
  return 0;
}

const ApiEntry* FindSpyEntry(uint16_t apiId) {
  for (const ApiEntry& e : razud::core::apiTable())
    if (e.apiId == apiId) return &e;
  return &razud::core::kUnknownId;
}

const ApiEntry* FindSpyEntryByCode(uint16_t wireCode) {
  for (const ApiEntry& e : razud::core::apiTable())
    if (e.wireCode == wireCode) return &e;
  return &razud::core::kUnknownCode;
}
