// The relational status block, the offsets of relational replies, and the API ids and wire codes
// of the relational calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace razud::relational {

// The 92-byte status block at the start of every relational reply and in every caller's
// status argument. All fields little-endian.
inline constexpr size_t kStatusBlockSize = 92;
inline constexpr size_t kStatusCode = 0;        // 32-bit signed: 0, a server code, 17000 + n
inline constexpr size_t kStatusDetail = 4;      // 32-bit detail code of the server
inline constexpr size_t kStatusSecondary = 8;   // 32-bit secondary code
inline constexpr size_t kStatusCount = 12;      // 32-bit rows or keys returned
inline constexpr size_t kStatusDataLength = 16; // 32-bit bytes of data after the block
inline constexpr size_t kStatusConnection = 20; // 32-bit connection handle, written by the kernel
inline constexpr size_t kStatusRowLength = 48;  // 32-bit row length after a select
inline constexpr size_t kStatusBaseId = 52;     // 32-bit base id of an IABASEID cursor

// Reply data start right after the status block.
inline constexpr size_t kReplyData = kStatusBlockSize;

// A local failure reaches the caller as this plus the kernel code.
inline constexpr int32_t kLocalCodeBase = 17000;
inline constexpr int32_t kLocalCodeLast = 17999;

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

inline constexpr CallCodes kCloseCursor{5000, 4000};
inline constexpr CallCodes kCommand{5005, 4005};
inline constexpr CallCodes kConnect{5010, 4010};
inline constexpr CallCodes kDelete{5020, 4020};
inline constexpr CallCodes kDeleteWhere{5025, 4025};
inline constexpr CallCodes kDisconnect{5030, 4030};
inline constexpr CallCodes kError{5040, 4040};
inline constexpr CallCodes kExternal{5045, 4055};
inline constexpr CallCodes kExport{5050, 4050};
inline constexpr CallCodes kFetch{5060, 4060};
inline constexpr CallCodes kFetchKeys{5070, 4070};
inline constexpr CallCodes kInsert{5080, 4080};
inline constexpr CallCodes kJoin{5090, 4090};
inline constexpr CallCodes kList{5092, 4200};
inline constexpr CallCodes kOpenCursor{5100, 4100};
inline constexpr CallCodes kQualify{5110, 4110};
inline constexpr CallCodes kSelect{5120, 4120};
inline constexpr CallCodes kUpdate{5130, 4130};
inline constexpr CallCodes kForm{5150, 4220};
inline constexpr CallCodes kAssignValues{5160, 4230};
inline constexpr CallCodes kGetInfo{5170, 4240};
inline constexpr CallCodes kBind{5180, 4260};
inline constexpr CallCodes kDescribe{5190, 4270};
inline constexpr CallCodes kVersion{5200, 4250};
inline constexpr CallCodes kCalcByteLengths{5210, 4280};
inline constexpr CallCodes kGetDBSetTVN{5220, 4320};
inline constexpr CallCodes kGetDomainKeys{5230, 4290};
inline constexpr CallCodes kGetTables{5240, 4300};
inline constexpr CallCodes kGetTableColumns{5250, 4310};
inline constexpr CallCodes kGetDBRec{5260, 4330};
inline constexpr CallCodes kUpdateWhere{5270, 4134};
inline constexpr CallCodes kBegin{5310, 4340};
inline constexpr CallCodes kCommit{5340, 4370};
inline constexpr uint16_t kApiDisconnectAll = 5350;

// Fixed record sizes of the family.
inline constexpr size_t kVersionRecordSize = 104;
inline constexpr size_t kBindDescriptorSize = 220;
inline constexpr size_t kErrorTextSize = 256;

}  // namespace razud::relational
