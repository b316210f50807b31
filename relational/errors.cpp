// Texts of relational status blocks, the decimal form of a status field, and the circuit id of
// a connection.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "wire/byte_codec.h"
#include "core/settings.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "diagnostics/messages.h"
#include "platform/profile.h"
#include "razud32/netaccess.h"
#include "razud32/relational.h"
#include "relational/call_steps.h"

namespace razud::relational {
namespace {

constexpr size_t kMessageFileMax = 255;
constexpr uint16_t kApiNone = 0;  // calls without a spy id of their own

// Copies text into the caller's buffer as data length bytes, at most kErrorTextSize, always
// terminated within it.
size_t putText(char* out, const char* text) {
  size_t n = std::strlen(text);
  if (n > kErrorTextSize - 1) n = kErrorTextSize - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

// The kernel's own explanation of a local failure (status code 17000 + code).
void explainLocal(uint8_t* status, uint32_t code, char* text) {
  char out[1024];
  std::string message = diagnostics::messageText(code);
  int used = std::snprintf(out, sizeof out, "*%s [%" PRIu32 "]* %s\n", "QE API", code, message.c_str());
  if (code == code::kSocketError) {
    char first[RZ_SERVER_MSG_SIZE] = {};
    char second[RZ_SERVER_MSG_SIZE] = {};
    na_GetServerMsg(-1, first, second);
    for (const char* m : {first, second}) {
      // snprintf returns the length it wanted, not what it wrote, so used can pass the end of out;
      // further lines are then skipped rather than written behind it.
      if (m[0] == '\0' || used < 0 || static_cast<size_t>(used) >= sizeof out) continue;
      used += std::snprintf(out + used, sizeof out - static_cast<size_t>(used), "*%s * %s\n", "QE API", m);
    }
  }
  size_t n = putText(text, out);
  storeLe32(status + wire::kQeStatusCode, 0);
  // Counts the NUL, unlike the length explainFromFile stores.
  storeLe32(status + wire::kQeStatusDataLength, static_cast<uint32_t>(n + 1));
}

// The relational message file's text for code; false when it has none.
bool explainFromFile(uint8_t* status, int32_t code, char* text) {
  char file[kMessageFileMax + 1] = {};
  std::string ini = core::settingsFilePath();
  platform::getProfileString("Quennetics", "QEGlobal", "", file, sizeof file, ini.c_str());
  // Without a configured message file, or without a text for the code, qeerror turns to the server
  // instead.
  if (file[0] == '\0') return false;
  std::string path = core::locateProfileFile(file);
  char section[64];
  // Code 204 looks up section "Message QEMSG_204".
  std::snprintf(section, sizeof section, "Message QEMSG%c%" PRId32, code > 0 ? '_' : '-', code);
  char message[kErrorTextSize] = {};
  platform::getProfileString(section, "Text", "", message, sizeof message, path.c_str());
  if (message[0] == '\0') return false;
  size_t n = putText(text, message);
  storeLe32(status + wire::kQeStatusCode, 0);
  storeLe32(status + wire::kQeStatusDataLength, static_cast<uint32_t>(n));
  return true;
}

}  // namespace
}  // namespace razud::relational

using namespace razud;
using namespace razud::relational;

// Looks for a text in the order kernel code, message file, server, so the link is used only when
// both local sources have nothing. The block holds the status of an earlier call, so its fields
// are read before finish() rewrites the status code. text is returned on each path.
char* qeerror(RzQeStatus* status, const char* options, char* text) try {
  RelationalCall call(kError.apiId, status);
  // Only a bad status block can have failed so far; there is nowhere to store a code, and text is
  // left untouched.
  if (!call.ok()) return text;
  uint8_t* block = call.status();
  if (text == nullptr || !core::callerCanWrite(text, kErrorTextSize)) {
    call.failShown(text == nullptr ? code::kNullArgument : code::kNotWritable);
    call.finish();
    return text;
  }
  const int32_t statusCode = static_cast<int32_t>(loadLe32(block + wire::kQeStatusCode));
  // 17057 minus the base 17000 gives kernel code 57.
  if (statusCode >= wire::kQeKernelErrorBase && statusCode <= kLocalCodeLast) {
    explainLocal(block, static_cast<uint32_t>(statusCode - wire::kQeKernelErrorBase), text);
    call.finish();
    return text;
  }
  if (explainFromFile(block, statusCode, text)) {
    call.finish();
    return text;
  }
  const int32_t handle = static_cast<int32_t>(loadLe32(block + wire::kQeStatusConnection));
  // The failed lookup stays recorded, so finish() replaces the original status code with that
  // failure; the text keeps the original number.
  if (!call.connection(handle)) {
    char out[96];
    std::snprintf(out, sizeof out, "Not connected and QE error %" PRId32 " not found locally.", statusCode);
    size_t n = putText(text, out);
    storeLe32(block + wire::kQeStatusDataLength, static_cast<uint32_t>(n));
    call.finish();
    return text;
  }
  if (call.open()) {
    // The whole status block goes ahead of the options, so the server sees which error is meant.
    FieldRequest r(call.request(), wire::kQeStatusSize, 1);
    r.prefixBytes(0, block, wire::kQeStatusSize).text(options);
    size_t n = 0;
    if (send(call, kError, r) && announcedData(call, &n) && n != 0) {
      // The server's text may come without a NUL: the copy ends within the caller's buffer.
      if (n > kErrorTextSize - 1) n = kErrorTextSize - 1;
      if (call.copyOut(text, wire::kQeReplyData, n)) text[n] = '\0';
    }
  }
  call.finish();
  return text;
} catch (...) {
  return text;
}

// index counts 32-bit fields: index 5 reads byte 20, the connection handle. Results are plain
// kernel codes without the 17000 base.
RzStatus ConvertQEStatus(const int32_t* status, int32_t index, char* text, void*) try {
  // The element's address is computed without forming an out-of-range pointer first.
  uintptr_t address = reinterpret_cast<uintptr_t>(status) +
                      static_cast<uintptr_t>(static_cast<intptr_t>(index) * 4);
  const void* element = reinterpret_cast<const void*>(address);
  if (status == nullptr || !core::callerCanWrite(element, 4)) return code::kNotWritable;
  int32_t value = 0;
  std::memcpy(&value, element, 4);
  // The longest value, -2147483648, takes 11 characters and a NUL.
  char out[16];
  int n = std::snprintf(out, sizeof out, "%" PRId32, value);
  // Only the bytes needed are checked: the value 100 needs 4.
  if (text == nullptr || !core::callerCanWrite(text, static_cast<size_t>(n) + 1)) return code::kNotWritable;
  std::memcpy(text, out, static_cast<size_t>(n) + 1);
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}

// acquire() has to succeed before the link is handed out; no buffers are locked, since nothing is
// sent.
RzStatus qe_ExtractCircuitId(int32_t connection, RzQeStatus* status, RzLink* circuit) try {
  RelationalCall call(kApiNone, status);
  if (call.connection(connection) && call.acquire()) {
    const RzLink link = call.connectionEntry()->link;
    if (circuit == nullptr || !core::callerCanWrite(circuit, sizeof *circuit)) {
      call.failShown(circuit == nullptr ? code::kNullArgument : code::kNotWritable);
    } else {
      // Index 3 is stored as 03 00 00 00: the low 16 bits in little-endian order, then zeros,
      // whatever the machine's byte order.
      uint8_t bytes[4];
      storeLe16(bytes, static_cast<uint16_t>(link.index));
      storeLe16(bytes + 2, 0);
      std::memcpy(circuit, bytes, sizeof bytes);
    }
  }
  return static_cast<RzStatus>(call.finish());
} catch (...) {
  return razud::code::kNoBuffers;
}
