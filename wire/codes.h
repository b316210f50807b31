// Every operation's API id (its spy key) and wire code (the message type of its requests), the
// one place where these numbers are written. The kernel's API table, its families and
// razud-host all use the names defined here: kApi<Name> and kWire<Name>.
//
// To add an operation, add one line to the list it belongs to. RAZUD_WIRE_OPERATIONS holds the
// operations that send requests under a wire code of their own; RAZUD_API_ONLY holds API ids
// with no wire code (calls that send nothing themselves, or send under another operation's
// code, and the transport's switches). API ids and wire codes are separate key spaces: the API
// id of a data query call may equal the wire code of a relational one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// X(Name, API id, wire code)
#define RAZUD_WIRE_OPERATIONS(X)      \
  /* Database calls (ra_) */          \
  X(BeginDBTrans, 1005, 1005)         \
  X(CalcTVNSet, 1010, 1010)           \
  X(CheckUser, 1015, 1015)            \
  X(CloseDB, 1020, 1020)              \
  X(DeleteDBRec, 1030, 1030)          \
  X(EndDBTrans, 1035, 1035)           \
  X(ExecDBCmd, 1040, 1990)            \
  X(FindDBSet, 1050, 1040)            \
  X(FindTVNSet, 1060, 1050)           \
  X(GetDBInfo, 1110, 1060)            \
  X(GetDBMsg, 1070, 1130)             \
  X(GetDBRec, 1080, 1070)             \
  X(GetDBSet, 1090, 1080)             \
  X(GetDBSetTVN, 1100, 1090)          \
  X(GetDomainKeys, 1120, 3000)        \
  X(GetTVNInfo, 1130, 1110)           \
  X(GetTVNDBKey, 1140, 1100)          \
  X(GetTVNWord, 1150, 1120)           \
  X(GetTableColumns, 1160, 3020)      \
  X(GetTables, 1170, 3010)            \
  X(LockDB, 1180, 1140)               \
  X(LogControl, 1190, 2000)           \
  X(LogIndexChanges, 1200, 2010)      \
  X(LogTransEvent, 1210, 2020)        \
  X(OpenDB, 1240, 1170)               \
  X(OpenTransLog, 1250, 2030)         \
  X(OutputTVNKey, 1260, 1180)         \
  X(PutDBRec, 1270, 1190)             \
  X(SetHostParm, 1280, 1200)          \
  X(UnlockDB, 1290, 1210)             \
  X(UpdateDBRec, 1300, 1220)          \
  /* Relational calls (qe) */         \
  X(QeAssignValues, 5160, 4230)       \
  X(QeBegin, 5310, 4340)              \
  X(QeBind, 5180, 4260)               \
  X(QeCalcByteLengths, 5210, 4280)    \
  X(QeCloseCursor, 5000, 4000)        \
  X(QeCommand, 5005, 4005)            \
  X(QeCommit, 5340, 4370)             \
  X(QeConnect, 5010, 4010)            \
  X(QeDelete, 5020, 4020)             \
  X(QeDeleteIndex, 5300, 4023)        \
  X(QeDeleteWhere, 5025, 4025)        \
  X(QeDescribe, 5190, 4270)           \
  X(QeDisconnect, 5030, 4030)         \
  X(QeError, 5040, 4040)              \
  X(QeExport, 5050, 4050)             \
  X(QeExternal, 5045, 4055)           \
  X(QeFetch, 5060, 4060)              \
  X(QeFetchKeys, 5070, 4070)          \
  X(QeForm, 5150, 4220)               \
  X(QeGetDBRec, 5260, 4330)           \
  X(QeGetDBSetTVN, 5220, 4320)        \
  X(QeGetDomainKeys, 5230, 4290)      \
  X(QeGetInfo, 5170, 4240)            \
  X(QeGetTables, 5240, 4300)          \
  X(QeGetTableColumns, 5250, 4310)    \
  X(QeInsert, 5080, 4080)             \
  X(QeInsertIndex, 5280, 4082)        \
  X(QeJoin, 5090, 4090)               \
  X(QeList, 5092, 4200)               \
  X(QeOpenCursor, 5100, 4100)         \
  X(QeQualify, 5110, 4110)            \
  X(QeRollback, 5330, 4360)           \
  X(QeSavepoint, 5320, 4350)          \
  X(QeSelect, 5120, 4120)             \
  X(QeUpdate, 5130, 4130)             \
  X(QeUpdateIndex, 5290, 4132)        \
  X(QeUpdateWhere, 5270, 4134)        \
  X(QeVersion, 5200, 4250)

// X(Name, API id)
#define RAZUD_API_ONLY(X)                                                  \
  /* Network Access calls (na_) */                                         \
  X(NaCheckLink, 10)                                                       \
  X(NaCheckServer, 20)                                                     \
  X(NaCloseLink, 30)                                                       \
  X(NaCloseServer, 40)                                                     \
  X(NaCopyFile, 50)                                                        \
  X(NaGetServerMsg, 55)                                                    \
  X(NaOpenLink, 60)                                                        \
  X(NaOpenServer, 70)                                                      \
  X(NaSendHostMsg, 75)                                                     \
  X(NaShowFileForm, 80)                                                    \
  X(NaShowServerMsg, 90)                                                   \
  /* Database calls that send under another operation's wire code */       \
  X(UserExit, 1310) /* sends through SetHostParm */                        \
  /* Relational call that sends nothing of its own */                      \
  X(QeDisconnectAll, 5350)                                                 \
  /* Conversion, and the switches the transport reads */                   \
  X(ConvertNumeric, 2010)                                                  \
  X(DataCompression, 2020)                                                 \
  X(PacketDriver, 2030)                                                    \
  X(TimeComms, 2040)                                                       \
  X(MonitorComms, 2060)                                                    \
  /* Data query calls (dq) */                                              \
  X(DqCloseDataSource, 4000)                                               \
  X(DqEditDSInfo, 4002)                                                    \
  X(DqExplainStatus, 4010)                                                 \
  X(DqFetchKeys, 4015)                                                     \
  X(DqFetchViaIndex, 4020)                                                 \
  X(DqFetchViaKey, 4025)                                                   \
  X(DqFetchViaSQL, 4030)                                                   \
  X(DqGetDSCount, 4032)                                                    \
  X(DqGetDSInfo, 4034)                                                     \
  X(DqGetItemCount, 4040)                                                  \
  X(DqGetItemInfo, 4050)                                                   \
  X(DqGetTableCount, 4060)                                                 \
  X(DqGetTableInfo, 4070)                                                  \
  X(DqLoadTableInfo, 4080)                                                 \
  X(DqOpenDataSource, 4090)                                                \
  X(DqQueryViaIndex, 4100)                                                 \
  X(DqQueryViaSQL, 4110)                                                   \
  X(DqRegister, 4120)                                                      \
  X(DqSaveIndexQuery, 4125)                                                \
  X(DqUnregister, 4130)                                                    \
  /* Data query search calls (dqs) */                                      \
  X(DqsCommand, 6010)                                                      \
  X(DqsExplainStatus, 6020)                                                \
  X(DqsRegister, 6030)                                                     \
  X(DqsUnregister, 6040)

namespace razud::wire {

#define RAZUD_WIRE_DEFINE_OPERATION(name, api, wire) \
  inline constexpr uint16_t kApi##name = api;        \
  inline constexpr uint16_t kWire##name = wire;
#define RAZUD_WIRE_DEFINE_API_ONLY(name, api) inline constexpr uint16_t kApi##name = api;
RAZUD_WIRE_OPERATIONS(RAZUD_WIRE_DEFINE_OPERATION)
RAZUD_API_ONLY(RAZUD_WIRE_DEFINE_API_ONLY)
#undef RAZUD_WIRE_DEFINE_OPERATION
#undef RAZUD_WIRE_DEFINE_API_ONLY

// One operation of the table, as the checks and the host see it.
struct Operation {
  const char* name;   // the Name part of kApi<Name>
  uint16_t apiId;
  uint16_t wireCode;  // 0 for the API-only ids
};

#define RAZUD_WIRE_ROW(name, api, wire) Operation{#name, api, wire},
#define RAZUD_WIRE_API_ROW(name, api) Operation{#name, api, 0},
inline constexpr Operation kOperations[] = {RAZUD_WIRE_OPERATIONS(RAZUD_WIRE_ROW)};
inline constexpr Operation kApiOnly[] = {RAZUD_API_ONLY(RAZUD_WIRE_API_ROW)};
#undef RAZUD_WIRE_ROW
#undef RAZUD_WIRE_API_ROW

// Relational requests travel under wire codes in this range and are answered with a
// relational status block instead of a status area.
inline constexpr uint16_t kFirstRelationalWire = 4000;
inline constexpr uint16_t kLastRelationalWire = 4999;
constexpr bool isRelationalWire(uint16_t wireCode) {
  return wireCode >= kFirstRelationalWire && wireCode <= kLastRelationalWire;
}

// Both key spaces are free of duplicates: a wire code names one operation and an API id one
// entry, so a look-up by either finds the right row.
constexpr bool uniqueCodes() {
  constexpr size_t n = sizeof kOperations / sizeof kOperations[0];
  constexpr size_t m = sizeof kApiOnly / sizeof kApiOnly[0];
  for (size_t i = 0; i < n; ++i) {
    if (kOperations[i].wireCode == 0) return false;
    for (size_t j = i + 1; j < n; ++j) {
      if (kOperations[i].wireCode == kOperations[j].wireCode) return false;
      if (kOperations[i].apiId == kOperations[j].apiId) return false;
    }
    for (size_t j = 0; j < m; ++j)
      if (kOperations[i].apiId == kApiOnly[j].apiId) return false;
  }
  for (size_t i = 0; i < m; ++i)
    for (size_t j = i + 1; j < m; ++j)
      if (kApiOnly[i].apiId == kApiOnly[j].apiId) return false;
  return true;
}
static_assert(uniqueCodes(), "an API id or a wire code is listed twice");
static_assert(isRelationalWire(kWireQeCloseCursor) && isRelationalWire(kWireQeCommit));

}  // namespace razud::wire
