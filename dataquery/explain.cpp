// dqExplainStatus: a code as text lines and one composite status for programs.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/writable.h"
#include "dataquery/family.h"
#include "razud32/database.h"
#include "razud32/diagnostics.h"
#include "razud32/netaccess.h"
#include "razud32/relational.h"
#include "wire/byte_codec.h"

namespace razud::dataquery {
namespace {

// Turns a status code into text lines, collected in a fixed work buffer and then cut to the
// caller's length. The first line explains the code itself; for kHostStatus a line with the host's
// own status follows, and the composite is built from that status. It comes from the open data
// source or, if the handles do not resolve, from what lastStatus kept of earlier calls.
constexpr size_t kWorkSize = 1024;
constexpr size_t kMessageSize = 256;

class Text {
 public:
  void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (length_ >= sizeof work_ - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(work_ + length_, sizeof work_ - length_, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, hence the limit: at 1000
    // characters, an append of 50 leaves length_ at 1023. Later appends then do nothing.
    if (n > 0) length_ = std::min(sizeof work_ - 1, length_ + static_cast<size_t>(n));
  }
  const char* c_str() const { return work_; }

 private:
  char work_[kWorkSize]{};
  size_t length_ = 0;
};

// text must hold kMessageSize bytes.
void kernelMessage(uint32_t code, char* text) {
  char message[RZ_MESSAGE_TEXT_SIZE] = {};
  GetAPIMsg(&code, message, nullptr);
  copyText(text, kMessageSize, message);
}

uint16_t word(const uint8_t* status, size_t offset) { return loadLe16(status + offset); }

// Composite status: the condition in bits 16-31, the last operation code's low byte in bits
// 8-15, 1 in bits 0-7 when the condition came from the secondary field.
uint32_t databaseComposite(const uint8_t* status) {
  uint16_t condition = word(status, wire::kStatusCondition);
  uint32_t secondary = 0;
  // These two conditions are replaced by the secondary field. Condition 888 with secondary 17 and
  // operation byte 5 gives 17 * 65536 + 5 * 256 + 1 = 1115393.
  if (condition == 888 || condition == 999) {
    condition = word(status, wire::kStatusSecondary);
    secondary = 1;
  }
  return (uint32_t{condition} << 16) |
         (uint32_t{static_cast<uint8_t>(lastStatus().operation)} << 8) | secondary;
}

// The same layout and the same 888 and 999 rule as databaseComposite, applied to detail and
// secondary.
uint32_t relationalComposite(const RzQeStatus& status) {
  uint32_t condition = static_cast<uint16_t>(status.detail);
  uint32_t secondary = 0;
  if (status.detail == 888 || status.detail == 999) {
    condition = static_cast<uint16_t>(status.secondary);
    secondary = 1;
  }
  return (condition << 16) | (uint32_t{static_cast<uint8_t>(lastStatus().operation)} << 8) |
         secondary;
}

// qeerror's text of block, cut at the data length qeerror leaves in it.
void relationalText(RzQeStatus* block, char* text) {
  char message[RZ_QE_ERROR_TEXT_SIZE] = {};
  qeerror(block, "", message);
  size_t n = ::strnlen(message, sizeof message - 1);
  // A negative data length is ignored, and one beyond the text changes nothing: 40 characters with
  // a data length of 25 are cut to 25.
  if (block->dataLength >= 0 && static_cast<size_t>(block->dataLength) < n)
    n = static_cast<size_t>(block->dataLength);
  std::memcpy(text, message, n);
  text[n] = '\0';
}

void appendRelational(Text& out, RzQeStatus* block) {
  // Both numbers are read first, because qeerror is given the block to write to.
  const int32_t code = block->code;
  const int32_t detail = block->detail;
  char message[kMessageSize];
  relationalText(block, message);
  out.append("*QEERR [%ld,%ld]* %s\n", static_cast<long>(code), static_cast<long>(detail), message);
}

int32_t explain(uint32_t reg, uint32_t source, int32_t status, int32_t length, char* text,
                uint32_t* composite) {
  if (text == nullptr) return 0;
  // Without a composite nothing is explained: the result is the length of the text already in the
  // caller's buffer, looked at for at most length bytes.
  if (composite == nullptr)
    return static_cast<int32_t>(::strnlen(text, length > 0 ? static_cast<size_t>(length) : 0));
  Text out;
  char message[kMessageSize];
  kernelMessage(static_cast<uint32_t>(status), message);
  out.append("*DQERR [%ld]* %s\n", static_cast<long>(status), message);
  // Code 1 alone adds the server messages, each on its own line and only if it is not empty.
  if (status == 1) {
    char first[RZ_SERVER_MSG_SIZE] = {};
    char second[RZ_SERVER_MSG_SIZE] = {};
    na_GetServerMsg(-1, first, second);
    if (first[0] != '\0') out.append("*APIERR * %s\n", first);
    if (second[0] != '\0') out.append("*APIERR * %s\n", second);
  }
  uint32_t built = 0;
  if (status == static_cast<int32_t>(dq::kHostStatus)) {
    Slot* slot = nullptr;
    LastStatus& last = lastStatus();
    if (checkDataSource(reg, source, nullptr, &slot) != 0) {
      if (last.type == kTurboImage) {
        // Only the wording depends on this: a caller who passed kNoHandle asked for the last
        // error, any other pair that fails is called invalid.
        const bool none =
            static_cast<uint16_t>(reg) == kNoHandle || static_cast<uint16_t>(source) == kNoHandle;
        built = databaseComposite(last.dbStatus);
        char dbMessage[sizeof last.dbMessage];
        // The saved message is taken by its length, held to the buffer less one byte, and
        // terminated here.
        const size_t n = std::min<size_t>(last.dbMessageLength, sizeof dbMessage - 1);
        std::memcpy(dbMessage, last.dbMessage, n);
        dbMessage[n] = '\0';
        out.append("*DBERR [%u,%u]* %s error was '%s'\n",
                   word(last.dbStatus, wire::kStatusCondition),
                   word(last.dbStatus, wire::kStatusSecondary),
                   none ? "Last" : "Invalid handles, last", dbMessage);
      } else if (last.type == kQuennetics) {
        built = relationalComposite(last.qeStatus);
        appendRelational(out, &last.qeStatus);
      }
    } else if (slot->db.type == kTurboImage) {
      Database& db = slot->db;
      uint8_t bytes[wire::kStatusAreaSize];
      std::memcpy(bytes, db.status, sizeof bytes);
      // Built before ra_GetDBMsg, which is given db.status and may change it. The numbers in the
      // text line come from the copy made after that call.
      built = databaseComposite(bytes);
      int16_t messageLength = 0;
      uint32_t rc =
          ra_GetDBMsg(&slot->link, db.status, reinterpret_cast<char*>(replyWork), &messageLength);
      std::memcpy(bytes, db.status, sizeof bytes);
      if (rc != 0) {
        out.append("*DBERR [%u,%u]* API ERROR,%s\n", word(bytes, wire::kStatusCondition),
                   word(bytes, wire::kStatusSecondary), " unable to get DB error message.");
        // The failure to fetch the message gets a line of its own, with its own code.
        kernelMessage(rc, message);
        out.append("*DQERR [%ld]* %s\n", static_cast<long>(rc), message);
      } else {
        // The reply is taken by its length, not by a NUL, and cut to 255 characters.
        size_t n = messageLength > 0 ? static_cast<uint16_t>(messageLength) : 0;
        if (n > kMessageSize - 1) n = kMessageSize - 1;
        std::memcpy(message, replyWork, n);
        message[n] = '\0';
        out.append("*DBERR [%u,%u]* %s", word(bytes, wire::kStatusCondition),
                   word(bytes, wire::kStatusSecondary), message);
      }
    } else if (slot->db.type == kQuennetics) {
      built = relationalComposite(slot->db.qeStatus);
      appendRelational(out, &slot->db.qeStatus);
    }
  }
  // Stored before length is looked at, so a caller with no room for text still gets the composite.
  // If it cannot be written, the text is still delivered.
  if (core::callerCanWrite(composite, sizeof *composite)) *composite = built;
  if (length <= 0) return 0;
  const size_t room = static_cast<size_t>(length);
  // One byte is kept for the NUL: a length of 10 gives at most 9 characters. The result does not
  // count the NUL.
  const size_t n = ::strnlen(out.c_str(), room - 1);
  // Tests only the bytes about to be written, not the whole length the caller stated.
  if (!core::callerCanWrite(text, n + 1)) return 0;
  std::memcpy(text, out.c_str(), n);
  text[n] = '\0';
  return static_cast<int32_t>(n);
}

}  // namespace
}  // namespace razud::dataquery

using namespace razud::dataquery;

int32_t dqExplainStatus(uint32_t reg, uint32_t source, int32_t status, int32_t, int32_t length,
                        char* text, uint32_t* composite) {
  // An exception ends as 0, the same result as for an empty text.
  try {
    return explain(reg, source, status, length, text, composite);
  } catch (...) {
    return 0;
  }
}
