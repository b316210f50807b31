// Host parameters, host commands, user exits and the host user check.
#include "database/host_session.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/api_error.h"
#include "core/api_table.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "database/request.h"
#include "razud32/database.h"
#include "razud32/diagnostics.h"
#include "transport/call_frame.h"
#include "transport/network_access.h"
#include "wire/byte_codec.h"
#include "wire/codes.h"
#include "wire/conditions.h"
#include "wire/protocol.h"
#include "wire/requests.h"
#include "wire/status_area.h"

using namespace razud;
using transport::CallFrame;

namespace razud::database {
namespace {

constexpr int kLogonTries = 3;
constexpr size_t kLogonField = 17;      // 16 characters and a terminator
constexpr size_t kLogonMessage = 129;   // message text area of the user check

// What the last refused user check of this thread said: the kernel code (101 to 104) and the
// host's text. Cleared when a check begins and when one is accepted.
struct LogonRefusal {
  uint32_t code = 0;
  char text[kLogonMessage] = {};
};
// Kept per thread, so RzGetLogonRefusal has to be called on the thread that ran the logon.
thread_local LogonRefusal lastRefusal;

// How setHostParameter delivers its result: the condition word widened to 32 bits, the bytes after
// the status area, or no write at all.
enum class ResultKind { kCondition, kData, kNothing };

ResultKind resultKind(int16_t parameter) {
  switch (parameter) {
    case wire::kParmHostCommand: case wire::kParmNumber2: case wire::kParmRemoveFile:
      return ResultKind::kCondition;
    case wire::kParmHostInfo: case wire::kParmSessionText: case wire::kParmUniqueFile:
    case wire::kParmUserExit: case wire::kParmNumber8: case wire::kParmNumber9:
      return ResultKind::kData;
    default:
      return ResultKind::kNothing;
  }
}

// A negative length becomes 0, which keeps the later conversion to size_t from turning it into a
// huge count; a length above the field width is cut to that width.
int16_t clampLength(int16_t length) {
  return static_cast<int16_t>(std::clamp<int>(length, 0, static_cast<int>(wire::kUserCheckField)));
}

// Only kUserAccepted maps to 0. A host result not listed here counts as a refusal, so a new host
// code cannot let a user in by accident.
uint32_t mapUserCheckResult(uint16_t hostResult) {
  switch (hostResult) {
    case wire::kUserAccepted: return 0;
    case wire::kUserUnknown: return code::kUserUnknown;
    case wire::kUserWrongPassword: return code::kUserWrongPassword;
    case wire::kUserLocked: return code::kUserLocked;
    default: return code::kUserRefused;
  }
}

uint32_t logOn(RzLink* link) { return ra_PerformSecurityCheck(link); }

uint32_t readHostInfo(RzLink* link, uint8_t* block, size_t size) {
  // The value is an empty string rather than null because setHostParameter requires all its
  // pointers, even with a length of 0.
  return setHostParameter(link, "   ", wire::kParmHostInfo, 0, "", block, size);
}

// na_OpenServer runs the user logon and reads the host information block through the calls of
// this family; they are installed when the kernel is loaded.
[[maybe_unused]] const bool kOpenServerStepsInstalled = [] {
  // Runs during static initialisation; the constant exists for this side effect and its value is
  // not read.
  transport::installOpenServerSteps({&logOn, &readHostInfo});
  return true;
}();

}  // namespace

// Sends one numbered parameter with its value and delivers the answer in the form resultKind gives
// for that number. The host's condition is not returned as the status, except that an unknown user
// exit becomes 56.
uint32_t setHostParameter(const RzLink* link, const char* base, int16_t parameter,
                          uint16_t valueLength, const void* value, void* result,
                          size_t resultCapacity) {
  CallFrame frame(wire::kApiSetHostParm);
  if (!frame.require({link, base, value, result})) return frame.status();
  if (frame.open(link) != 0) return frame.status();
  // The extra byte is the NUL sent after the value. The sum is made in size_t, so a valueLength of
  // 65535 cannot wrap and slip under the limit.
  size_t requestLength = wire::kHostParmFixed + valueLength + 1;
  if (requestLength > wire::kMaxRequestLength) return frame.fail(code::kRequestTooLong);
  const uint8_t nul = 0;
  RequestBuilder request(frame.request(), wire::kHostParmFixed);
  request.base(0, base).i16(wire::kHostParmNumber, parameter);
  request.append(value, valueLength, false).append(&nul, 1, false);
  if (frame.exchange(request.length()) != 0) return frame.status();

  const uint8_t* reply = frame.reply();
  size_t received = frame.replyLength();
  // A reply that ends before a status field yields 0 for that field instead of a read past the
  // received bytes.
  uint16_t condition = received >= wire::kStatusCondition + 2 ? loadLe16(reply + wire::kStatusCondition) : 0;
  uint16_t lengthWord =
      received >= wire::kStatusLengthWord + 2 ? loadLe16(reply + wire::kStatusLengthWord) : 0;
  switch (resultKind(parameter)) {
    case ResultKind::kCondition:
      // Writes four bytes whatever resultCapacity says, so result must have room for them. The
      // condition is widened unsigned: -1 from the host is stored as 65535.
      if (!core::callerCanWrite(result, 4)) return frame.fail(code::kNotWritable);
      storeLe32(static_cast<uint8_t*>(result), condition);
      break;
    case ResultKind::kData: {
      // The smaller of the host's length and the caller's room: 200 bytes offered to an 80-byte
      // result are cut to 80 without an error.
      size_t n = std::min<size_t>(lengthWord, resultCapacity);
      if (frame.copyOut(result, wire::kStatusAreaSize, n) != 0) return frame.status();
      break;
    }
    case ResultKind::kNothing:
      break;
  }
  // Tested after the result has been delivered, so data sent along with this condition has already
  // been copied.
  if (parameter == wire::kParmUserExit && static_cast<int16_t>(condition) == wire::cond::kUnknownUserExit) {
    return frame.failQuietly(code::kUserExitRefused);
  }
  return frame.status();
}

}  // namespace razud::database

RzStatus ra_SetHostParm(RzLink* link, const char* base, const int16_t* parameter,
                        const uint16_t* valueLength, const void* value, void* result) try {
  // These two are dereferenced below, before setHostParameter can check anything; the other
  // pointers are left to its own check.
  if (parameter == nullptr || valueLength == nullptr) {
    CallFrame frame(wire::kApiSetHostParm);
    return frame.fail(code::kNullArgument);
  }
  // The interface has no capacity argument, so the host's length word decides how much is copied,
  // and the caller's result must be large enough for the parameter asked for.
  return database::setHostParameter(link, base, *parameter, *valueLength, value, result,
                                    SIZE_MAX);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_DoHostCmd(RzLink* link, const char* base, const uint16_t* commandLength,
                      const void* command, uint32_t* result) try {
  // This parameter is of the kCondition kind, so result receives the host's condition as one
  // 32-bit number.
  const int16_t parameter = wire::kParmHostCommand;
  return ra_SetHostParm(link, base, &parameter, commandLength, command, result);
} catch (...) {
  return razud::code::kNoBuffers;
}

// data serves both ways: its bytes are sent as part of the value, and the reply is written back
// over them, up to dataLength bytes. reserved is only checked for null.
RzStatus ra_UserExit(RzLink* link, const char* exitName, const char* exitText, void* reserved,
                     uint16_t dataLength, void* data) try {
  CallFrame frame(wire::kApiUserExit);
  if (!frame.require({link, exitName, exitText, reserved, data})) return frame.status();
  // The exit value: name and NUL, text and NUL, the data length, the data. A value that does
  // not fit the work area is refused whole rather than cut.
  std::array<uint8_t, database::kUserExitValueSize> value;
  // The scan stops at the size of the work area; a name or text that long makes the total too
  // large and is refused below.
  size_t nameLength = ::strnlen(exitName, value.size());
  size_t textLength = ::strnlen(exitText, value.size());
  // Name "AB", text "xyz" and 4 data bytes take 2 + 1 + 3 + 1 + 2 + 4 = 13 bytes.
  size_t total = nameLength + 1 + textLength + 1 + 2 + dataLength;
  if (total > value.size()) return frame.fail(code::kNotWritable);
  ByteWriter writer(value.data(), value.size());
  writer.appendBytes(exitName, nameLength).appendU8(0);
  writer.appendBytes(exitText, textLength).appendU8(0);
  writer.appendLe16(dataLength).appendBytes(data, dataLength);
  return database::setHostParameter(link, "   ", wire::kParmUserExit,
                                    static_cast<uint16_t>(writer.size()), value.data(), data,
                                    dataLength);
} catch (...) {
  return razud::code::kNoBuffers;
}

// Makes a single user check and returns 0 or a refusal code without showing it, which leaves the
// display to the caller. The text written to message gets no terminator.
uint32_t ra_CheckUser(const RzLink* link, const int16_t* userLength, const char* user,
                      const int16_t* passwordLength, const char* password, uint16_t* messageLength,
                      char* message, size_t messageCapacity) {
  using namespace database;
  CallFrame frame(wire::kApiCheckUser);
  if (!frame.require({link, userLength, user, passwordLength, password, messageLength, message})) {
    return frame.status();
  }
  if (frame.open(link) != 0) return frame.status();
  int16_t u = clampLength(*userLength);
  int16_t p = clampLength(*passwordLength);
  RequestBuilder request(frame.request(), wire::kUserCheckSize);
  request.i16(wire::kUserCheckUserLength, u).i16(wire::kUserCheckPasswordLength, p);
  request.bytes(wire::kUserCheckUser, wire::kUserCheckField, user, static_cast<size_t>(u));
  request.bytes(wire::kUserCheckPassword, wire::kUserCheckField, password, static_cast<size_t>(p));
  if (frame.exchange(request.length()) != 0) return frame.status();

  const uint8_t* reply = frame.reply();
  size_t received = frame.replyLength();
  uint16_t hostResult =
      received >= wire::kStatusCondition + 2 ? loadLe16(reply + wire::kStatusCondition) : 0;
  uint16_t m = received >= wire::kStatusLengthWord + 2 ? loadLe16(reply + wire::kStatusLengthWord) : 0;
  if (!core::callerCanWrite(messageLength, sizeof *messageLength)) {
    return frame.failQuietly(code::kNotWritable);
  }
  *messageLength = m;
  if (m != 0) {
    size_t available = received > wire::kStatusAreaSize ? received - wire::kStatusAreaSize : 0;
    // Bounded by the host's length, the caller's room and the bytes received: for 200, 128 and
    // 150, 128 are copied, while messageLength still reports 200.
    size_t n = std::min({static_cast<size_t>(m), messageCapacity, available});
    if (!core::callerCanWrite(message, n)) return frame.failQuietly(code::kNotWritable);
    std::memcpy(message, reply + wire::kStatusAreaSize, n);
  }
  return frame.failQuietly(mapUserCheckResult(hostResult));
}

// Alternates the logon form and ra_CheckUser until a check is accepted, the form ends with a
// nonzero code, or three attempts are used up.
RzStatus ra_PerformSecurityCheck(RzLink* link) try {
  using namespace database;
  uint32_t status = 0;
  if (link == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  char user[kLogonField] = {};
  char password[kLogonField] = {};
  char message[kLogonMessage] = {};
  lastRefusal = LogonRefusal();
  for (int attempt = 0; attempt < kLogonTries; ++attempt) {
    uint32_t rc = ShowSecurityForm(user, password);
    if (rc != 0) {
      SetApiError(rc, &status);
      // lastRefusal is not cleared here, so after a refused attempt its reason stays readable even
      // when the next form is abandoned.
      break;
    }
    int16_t u = static_cast<int16_t>(::strnlen(user, kLogonField - 1));
    int16_t p = static_cast<int16_t>(::strnlen(password, kLogonField - 1));
    uint16_t m = 0;
    // Cleared for each attempt so that a shorter text does not keep the tail of the previous one.
    std::memset(message, 0, sizeof message);
    // Passing one byte less than the buffer holds keeps its last zero as the terminator that
    // ra_CheckUser does not write.
    rc = ra_CheckUser(link, &u, user, &p, password, &m, message, kLogonMessage - 1);
    if (rc == 0) {
      status = 0;
      lastRefusal = LogonRefusal();
      break;
    }
    // Any nonzero result lands here, a failed exchange included, and uses up an attempt.
    lastRefusal.code = rc;
    std::memcpy(lastRefusal.text, message, sizeof lastRefusal.text - 1);
    SetApiError(rc, &status);
    // The last attempt is reported a second time as 105, while lastRefusal keeps the code of the
    // check itself.
    if (attempt == kLogonTries - 1) SetApiError(code::kLogonFailed, &status);
  }
  // The typed password does not outlive the check.
  volatile char* wipe = password;
  // The volatile writes must be carried out; plain ones to a local about to go out of scope could
  // be optimised away.
  for (size_t i = 0; i < kLogonField; ++i) wipe[i] = '\0';
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}

// A null text with a capacity of 0 is allowed and fetches the code alone.
RzStatus RzGetLogonRefusal(uint32_t* code, char* text, uint32_t capacity) try {
  using namespace database;
  uint32_t status = 0;
  if (code == nullptr || (text == nullptr && capacity != 0)) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  size_t length = ::strnlen(lastRefusal.text, sizeof lastRefusal.text - 1);
  // Both outputs are probed before either is written, so a 43 leaves them untouched. Only the
  // bytes needed are probed: 21 for a 20-character text, even with a capacity of 200.
  if (!core::callerCanWrite(code, sizeof *code) ||
      (capacity != 0 && !core::callerCanWrite(text, std::min<size_t>(capacity, length + 1)))) {
    return code::kNotWritable;
  }
  *code = lastRefusal.code;
  if (capacity != 0) {
    // The capacity is nonzero here, so subtracting 1 cannot wrap; a capacity of 10 gives at most 9
    // characters and the NUL.
    size_t n = std::min<size_t>(length, capacity - 1);
    std::memcpy(text, lastRefusal.text, n);
    text[n] = '\0';
  }
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}
