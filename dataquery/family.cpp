/*
 * Holds the state that the data query calls share: ten registrations with ten data source slots
 * apiece, and a single last-status record. A call resolves its two handles to a slot with the
 * checks here, runs its request on that slot, then hands the result to a recorder. The recorder
 * copies the slot's status into the shared record and turns a result of 0 with a host condition
 * into 2008. Option texts are parsed through Options, and the link of a relational source is asked
 * from its connection. The record and the work buffers exist once per process, so a later call
 * overwrites what an earlier one left.
 */
#include "dataquery/family.h"

#include <cstring>

#include "core/lifecycle.h"
#include "razud32/database.h"
#include "razud32/options.h"
#include "wire/byte_codec.h"

namespace razud::dataquery {
namespace {

Registration registrations[kRegistrationCount];
LastStatus last;
// ra_GetDBMsg writes as many bytes as the host's reply says: the text lands in a buffer as
// large as any reply, and only the part the family keeps is copied on.
char messageWork[65536];

void unregisterAll() { dqUnregister(kNoHandle, "UNREGALL"); }

}  // namespace

uint8_t replyWork[kReplyWorkSize];

Registration& registration(size_t index) { return registrations[index]; }
LastStatus& lastStatus() { return last; }
void recordOperation(uint16_t code) { last.operation = code; }

uint32_t checkRegistration(uint32_t handle, Registration** out) {
  recordOperation(kOpRegistrationCheck);
  // The low 16 bits are the table index: handle 3 selects registrations[3], while kNoHandle
  // (65535) fails the bound of 10 and gives 2002.
  const uint16_t index = static_cast<uint16_t>(handle);
  if (index >= kRegistrationCount || registrations[index].inUse == 0) return dq::kBadRegistration;
  *out = &registrations[index];
  return 0;
}

uint32_t checkDataSource(uint32_t registrationHandle, uint32_t sourceHandle, Registration** reg,
                         Slot** slot) {
  recordOperation(kOpDataSourceCheck);
  Registration* r = nullptr;
  if (uint32_t rc = checkRegistration(registrationHandle, &r)) return rc;
  const uint16_t index = static_cast<uint16_t>(sourceHandle);
  if (index >= kSlotCount || r->slots[index].inUse == 0) return dq::kBadDataSource;
  // A caller that needs just the slot passes null for reg. Neither output is written when a check
  // fails.
  if (reg != nullptr) *reg = r;
  *slot = &r->slots[index];
  return 0;
}

int16_t conditionWord(const int16_t* status) {
  return static_cast<int16_t>(
      loadLe16(reinterpret_cast<const uint8_t*>(status) + wire::kStatusCondition));
}

uint32_t recordDatabaseStatus(Slot& slot, uint32_t result) {
  std::memcpy(last.dbStatus, slot.db.status, sizeof last.dbStatus);
  const int16_t condition = conditionWord(slot.db.status);
  // Cleared first, so that a zero condition or a failed message request does not leave the text of
  // an earlier call.
  last.dbMessageLength = 0;
  last.dbMessage[0] = '\0';
  if (condition != 0) {
    // The message request replaces the status it is given: it works on a copy, so the
    // data source's status area keeps the status of the call.
    int16_t copy[wire::kStatusAreaSize / 2];
    std::memcpy(copy, slot.db.status, sizeof copy);
    int16_t length = 0;
    if (ra_GetDBMsg(&slot.link, copy, messageWork, &length) == 0 && length > 0) {
      size_t n = static_cast<uint16_t>(length);
      // One byte is kept for the terminator: a message of 300 bytes is stored as 255 characters
      // and a zero.
      if (n > sizeof last.dbMessage - 1) n = sizeof last.dbMessage - 1;
      std::memcpy(last.dbMessage, messageWork, n);
      last.dbMessage[n] = '\0';
      last.dbMessageLength = static_cast<uint16_t>(n);
    }
  }
  if (result == 0 && condition != 0) return dq::kHostStatus;
  return result;
}

uint32_t mapRelationalResult(int32_t result) {
  if (result == 0) return 0;
  // With the base of 17000, 17043 becomes 43, while 16999 and 18000 fall outside the range and
  // become 2008.
  if (result >= wire::kQeKernelErrorBase && result <= wire::kQeKernelErrorBase + 999) {
    return static_cast<uint32_t>(result - wire::kQeKernelErrorBase);
  }
  return dq::kHostStatus;
}

uint32_t recordRelationalStatus(Slot& slot, int32_t result) {
  uint32_t mapped = mapRelationalResult(result);
  last.qeStatus = slot.db.qeStatus;
  if (mapped == 0 && slot.db.qeStatus.code != 0) mapped = dq::kHostStatus;
  return mapped;
}

uint32_t sourceLink(Slot& slot, RzLink* link) {
  if (slot.db.type != kQuennetics) {
    *link = slot.link;
    return 0;
  }
  RzQeStatus status{};
  // The local status block keeps slot.db.qeStatus as the source's last call left it.
  int32_t rc =
      static_cast<int32_t>(qe_ExtractCircuitId(slot.db.relational.connection, &status, link));
  return mapRelationalResult(rc);
}

void registerCleanup() {
  static bool registered = false;
  if (!registered) {
    core::onKernelCleanup(core::CleanupStage::kDataQuery, &unregisterAll);
    registered = true;
  }
}

uint32_t Options::parse(const char* text, const OptionKeyword* keywords, size_t count) {
  count_ = count < kMaxKeywords ? count : kMaxKeywords;
  // Reset before the early return, so an object parsed again with an empty text reports no options
  // from the time before.
  for (size_t i = 0; i < count_; ++i) found_[i] = Found{};
  if (text == nullptr || text[0] == '\0') return 0;
  copyText(work_, sizeof work_, text);
  RzOptionDescriptor descriptors[kMaxKeywords]{};
  for (size_t i = 0; i < count_; ++i) {
    std::memcpy(descriptors[i].name, keywords[i].name,
                ::strnlen(keywords[i].name, sizeof descriptors[i].name));
    descriptors[i].nameLength = keywords[i].shortLength;
    descriptors[i].valueRule = keywords[i].valueRule;
  }
  RzOptionError error{};
  int32_t n = ParseOptions(work_, descriptors, static_cast<int32_t>(count_), &error);
  if (n < 1) return 11;
  for (size_t i = 0; i < count_; ++i) {
    found_[i].found = descriptors[i].found != 0;
    found_[i].value = descriptors[i].value;
  }
  return 0;
}

bool Options::has(size_t keyword) const { return keyword < count_ && found_[keyword].found; }

const char* Options::value(size_t keyword) const {
  return has(keyword) && found_[keyword].value != nullptr ? found_[keyword].value : "";
}

void copyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  // With size 5, "ABCDEFG" is stored as "ABCD" and a zero; a null text gives an empty string.
  size_t n = text == nullptr ? 0 : ::strnlen(text, size - 1);
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace razud::dataquery
