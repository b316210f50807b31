// Registration of a data source file and the enumeration of its data sources.
#include <cstddef>
#include <cstring>
#include <new>

#include "core/settings.h"
#include "core/writable.h"
#include "dataquery/family.h"
#include "dataquery/source_file.h"

namespace razud::dataquery {
namespace {

// registerSource and unregisterSources pass 1 as the number of entries and ask for entry 0 by its
// place in the table. A keyword added to either table needs a higher count in the parse call.
constexpr OptionKeyword kRegisterKeywords[] = {{"INI", 1, 1}};
constexpr OptionKeyword kUnregisterKeywords[] = {{"UNREGALL", 1, 0}};
constexpr size_t kFileNameMax = 128;

// Frees the list and marks the entry unused, but leaves path and slots alone. registerSource backs
// out with it, having already reset the slots through clearEntry.
void release(Registration& r) {
  r.list.reset();
  r.count = 0;
  r.position = 0;
  r.inUse = 0;
}

static_assert(sizeof(RzDqSourceInfo) == RZ_DQ_SOURCE_INFO_SIZE);
// readSourceList writes a name of up to 33 bytes and a description of up to 81, terminators
// included; 33 + 81 = 114, where type must start.
static_assert(offsetof(RzDqSourceInfo, type) == 114);

// Closes every open slot of the registration; *result receives each close's code.
void closeAll(size_t index, uint32_t* result) {
  Registration& r = registration(index);
  for (size_t s = 0; s < kSlotCount; ++s) {
    if (r.slots[s].inUse != 0)
      *result = dqCloseDataSource(static_cast<uint32_t>(index), static_cast<uint32_t>(s), "");
  }
}

// Resets the slots without closing them. Open slots must go through closeAll first, because it
// finds them by the inUse flag cleared here.
void clearEntry(Registration& r) {
  release(r);
  std::memset(r.path, 0, sizeof r.path);
  for (Slot& s : r.slots) {
    s.inUse = 0;
    s.serverOpened = 0;
    s.db.open = 0;
    s.db.catalogue.reset();
  }
}

uint32_t registerSource(const char* options, uint16_t* handle) {
  recordOperation(kOpRegister);
  if (handle == nullptr) return 57;
  *handle = kNoHandle;
  registerCleanup();
  size_t index = 0;
  while (index < kRegistrationCount && registration(index).inUse != 0) ++index;
  // The search stops at the first free entry, whose index becomes the handle: with 0 and 1 in use
  // it is 2. Reaching the end means none is free.
  if (index == kRegistrationCount) return dq::kNoFreeRegistration;
  Registration& r = registration(index);
  clearEntry(r);
  r.inUse = 1;

  char fileName[kFileNameMax + 1] = "DQ.INI";
  // Null or empty options keep DQ.INI; other text must parse and contain INI, or the claimed entry
  // is given back.
  if (options != nullptr && options[0] != '\0') {
    Options parsed;
    if (parsed.parse(options, kRegisterKeywords, 1) != 0 || !parsed.has(0)) {
      release(r);
      return 11;
    }
    copyText(fileName, sizeof fileName, parsed.value(0));
  }
  const std::string path = core::locateProfileFile(fileName);
  copyText(r.path, sizeof r.path, path.c_str());
  *handle = static_cast<uint16_t>(index);

  // The nothrow form yields null instead of an exception, so the entry can be released before
  // kNoMemory is returned.
  r.list.reset(new (std::nothrow) RzDqSourceInfo[kMaxSources]());
  if (!r.list) {
    release(r);
    return dq::kNoMemory;
  }
  uint32_t rc = readSourceList(r.path, r.list.get(), kMaxSources, &r.count);
  // An unknown type stops readSourceList after some entries are already counted, so the partial
  // list is dropped as a whole.
  if (rc != 0) release(r);
  return rc;
}

uint32_t unregisterSources(uint32_t handle, const char* options) {
  recordOperation(kOpUnregister);
  Options parsed;
  if (parsed.parse(options, kUnregisterKeywords, 1) != 0) return 11;
  uint32_t result = 0;
  // UNREGALL ignores the handle. Every registration in use has its slots closed before the second
  // loop clears all entries.
  if (parsed.has(0)) {
    for (size_t i = 0; i < kRegistrationCount; ++i) {
      if (registration(i).inUse != 0) closeAll(i, &result);
    }
    for (size_t i = 0; i < kRegistrationCount; ++i) clearEntry(registration(i));
    return result;
  }
  Registration* r = nullptr;
  if (uint32_t rc = checkRegistration(handle, &r)) return rc;
  closeAll(static_cast<uint16_t>(handle), &result);
  clearEntry(*r);
  return result;
}

}  // namespace
}  // namespace razud::dataquery

using namespace razud::dataquery;

RzStatus dqRegister(const char* options, uint16_t* handle) {
  return guarded([&] { return registerSource(options, handle); });
}

RzStatus dqUnregister(uint32_t registrationHandle, const char* options) {
  return guarded([&] { return unregisterSources(registrationHandle, options); });
}

RzStatus dqGetDataSourceCount(uint32_t registrationHandle, void*, int32_t* count) {
  recordOperation(kOpSourceCount);
  if (count == nullptr) return 57;
  Registration* r = nullptr;
  if (uint32_t rc = checkRegistration(registrationHandle, &r)) return rc;
  if (!razud::core::callerCanWrite(count, sizeof *count)) return 43;
  *count = r->count;
  return 0;
}

RzStatus dqGetDataSourceInfo(uint32_t registrationHandle, void*, uint32_t position,
                             RzDqSourceInfo* info) {
  recordOperation(kOpSourceInfo);
  if (info == nullptr) return 57;
  Registration* r = nullptr;
  if (uint32_t rc = checkRegistration(registrationHandle, &r)) return rc;
  // Position 0 asks for the source after the last one. With three sources, 2 gives the second, 0
  // then the third, and another 0 gives kNoMore and rewinds to the start.
  const uint16_t wanted = static_cast<uint16_t>(position);
  if (wanted != 0) {
    r->position = wanted;
    if (wanted > r->count) {
      r->position = 257;
      return dq::kPositionBeyond;
    }
  } else {
    ++r->position;
    if (r->position > r->count) {
      r->position = 0;
      return dq::kNoMore;
    }
  }
  if (!razud::core::callerCanWrite(info, sizeof *info)) return 43;
  // Positions count from 1, and both branches above have ensured that this one lies between 1 and
  // count.
  std::memcpy(info, &r->list[r->position - 1], sizeof *info);
  return 0;
}
