// The relational family's own kernel codes, its calls' API ids and wire codes (named in
// wire/codes.h) and the fixed record sizes of its calls. The status block layout is
// wire/status_area.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/codes.h"
#include "wire/status_area.h"

namespace razud::relational {

// A local failure is reported as wire::kQeKernelErrorBase plus the kernel code.
inline constexpr int32_t kLocalCodeLast = wire::kQeKernelErrorBase + 999;

// Kernel codes of the relational family.
inline constexpr uint32_t kNoFreeConnection = 301;
inline constexpr uint32_t kBadConnection = 302;
inline constexpr uint32_t kBadCursor = 303;
inline constexpr uint32_t kNoServerAddress = 305;
inline constexpr uint32_t kNotTcpServer = 307;
inline constexpr uint32_t kNoFileSpec = 308;
inline constexpr uint32_t kNoFreeCursor = 309;
inline constexpr uint32_t kNoDataSource = 310;

struct CallCodes {
  uint16_t apiId;
  uint16_t wireCode;
};

#define RAZUD_QE_CALL(name) inline constexpr CallCodes k##name{wire::kApiQe##name, wire::kWireQe##name};
RAZUD_QE_CALL(CloseCursor)
RAZUD_QE_CALL(Command)
RAZUD_QE_CALL(Connect)
RAZUD_QE_CALL(Delete)
RAZUD_QE_CALL(DeleteWhere)
RAZUD_QE_CALL(Disconnect)
RAZUD_QE_CALL(Error)
RAZUD_QE_CALL(External)
RAZUD_QE_CALL(Export)
RAZUD_QE_CALL(Fetch)
RAZUD_QE_CALL(FetchKeys)
RAZUD_QE_CALL(Insert)
RAZUD_QE_CALL(Join)
RAZUD_QE_CALL(List)
RAZUD_QE_CALL(OpenCursor)
RAZUD_QE_CALL(Qualify)
RAZUD_QE_CALL(Select)
RAZUD_QE_CALL(Update)
RAZUD_QE_CALL(Form)
RAZUD_QE_CALL(AssignValues)
RAZUD_QE_CALL(GetInfo)
RAZUD_QE_CALL(Bind)
RAZUD_QE_CALL(Describe)
RAZUD_QE_CALL(Version)
RAZUD_QE_CALL(CalcByteLengths)
RAZUD_QE_CALL(GetDBSetTVN)
RAZUD_QE_CALL(GetDomainKeys)
RAZUD_QE_CALL(GetTables)
RAZUD_QE_CALL(GetTableColumns)
RAZUD_QE_CALL(GetDBRec)
RAZUD_QE_CALL(UpdateWhere)
RAZUD_QE_CALL(Begin)
RAZUD_QE_CALL(Commit)
#undef RAZUD_QE_CALL

// Fixed record sizes of the family.
inline constexpr size_t kVersionRecordSize = 104;
inline constexpr size_t kBindDescriptorSize = 220;
inline constexpr size_t kErrorTextSize = 256;

}  // namespace razud::relational
