/*
 * Turns length and conversion options into request values and copies set and catalogue replies
 * into the caller's memory. Both unpackers read the count first, store it, and then size the copy
 * as count times the length word; a step that fails ends the unpacking. The catalogue form also
 * holds the copy to the caller's capacity.
 */
#include "database/record_options.h"
#include "wire/status_area.h"

namespace razud::database {

bool explicitLength(const CallOptions& options, size_t keyword, size_t field, size_t* length) {
  *length = kByNameRule;
  if (!options.has(keyword)) return true;
  int32_t value = options.number(keyword);
  // The sign is tested first, since -1 cast to size_t would equal kByNameRule.
  if (value < 0 || static_cast<size_t>(value) > field) return false;
  *length = static_cast<size_t>(value);
  return true;
}

int16_t conversionCode(bool ascii, bool asciiC) {
  if (ascii) return 2;
  if (asciiC) return 3;
  return 1;
}

void unpackRecordSet(DatabaseCall& call, size_t countWidth, void* count, void* buffer,
                     uint32_t* recordNumbers, bool signedCount) {
  uint16_t n = 0;
  if (!call.replyU16(wire::kReplyData, &n)) return;
  if (!call.store16(count, n)) return;
  if (signedCount && static_cast<int16_t>(n) < 0) return;
  if (n == 0) return;
  const size_t records = static_cast<size_t>(n) * call.lengthWord();
  const size_t first = wire::kReplyData + countWidth;
  if (!call.copyOut(buffer, first, records)) return;
  if (recordNumbers != nullptr) call.copyOut(recordNumbers, first + records, size_t{n} * 4);
}

void unpackCatalogue(DatabaseCall& call, uint16_t capacity, size_t entrySize, uint16_t* count,
                     void* buffer) {
  uint16_t n = 0;
  if (!call.replyU16(wire::kReplyData, &n) || !call.store16(count, n) || n == 0) return;
  const size_t bytes = size_t{n} * call.lengthWord();
  // The count is tested apart from the bytes, as many short entries could fit in the space of
  // fewer long ones. *count already holds the host's number when this refuses.
  if (n > capacity || bytes > size_t{capacity} * entrySize) {
    call.frame().fail(code::kNotWritable);
    return;
  }
  call.copyOut(buffer, wire::kReplyData + 2, bytes);
}

}  // namespace razud::database
